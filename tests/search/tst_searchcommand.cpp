// The search from the command line: `lumetra --search TEXT [--table NAME] [--password-stdin]
// FILE` run as a separate process: its lines, its escapes and its exit codes.
#include "search/SearchCommand.h"
#include "tests/search/SearchFixtures.h"
#include "tests/support/TestPaths.h"

#include <QProcess>
#include <QtTest>

#include <unistd.h>

namespace {

// The databases are written in initTestCase() and named again in run_data(), both through this
// function, so a file name changed in one place has to change in the other.
QString scratch(const QString &name)
{
    return QString::fromStdString(testpaths::scratchDir()) + "/" + name;
}

// The semicolon, the space and the double quotes have to come through standard input unchanged for
// the "password" row to open its database.
const char *const kPassword = "s3cr;et \"x\"";

// One hit a line, its columns split by tabs: running number, table, key, field, value. The number
// counts on across tables, so Beta starts at 5. In the literals \\n and \\t are a backslash and a
// letter in the output; a real tab or line break there would split a column or a line. The
// "password" row expects this same text.
const QString kRome = "1\tAlpha\tID=1\tCity\tRome\n"
                      "2\tAlpha\tID=3\tCity\tRomeo Street\n"
                      "3\tAlpha\tID=1\tNotes\tBob was born in ROME.\\nHe left.\n"
                      "4\tAlpha\tID=4\tNotes\trome\\tagain \\\\ end\n"
                      "5\tBeta\tCode=K1\tPlace\tRome\n"
                      "6\tBeta\tCode=K3\tPlace\trome's \"quoted\" [br] 50% _x\n";

} // namespace

// Two data-driven tests: escapes() calls the escaping function in this process, run() starts the
// built program and looks only at what a caller of the command sees. Qt Test runs each once for
// every row of the function with the same name and _data.
class TestSearchCommand : public QObject {
    Q_OBJECT

    QString program;
    QString searchDb;
    QString damagedDb;
    QString passwordDb;

private slots:
    // Qt Test calls this once before the other tests, so the databases are on disk when run()
    // starts the program on them.
    void initTestCase()
    {
        program = QString::fromStdString(testpaths::buildDir()) + "/lumetra";
        searchDb = QString::fromStdString(searchfixtures::searchDatabase(scratch("search.mdb").toStdString()));
        damagedDb = QString::fromStdString(searchfixtures::damagedDatabase(scratch("damaged.mdb").toStdString()));
        passwordDb = QString::fromStdString(
            searchfixtures::passwordDatabase(scratch("password.mdb").toStdString(), kPassword));
        searchfixtures::namesDatabase(scratch("names.mdb").toStdString());
    }

    void escapes_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "Rome" << "Rome";
        QTest::newRow("backslash") << "a\\b" << "a\\\\b";
        QTest::newRow("tab") << "a\tb" << "a\\tb";
        // A carriage return with a line feed after it counts as one break, so two characters of
        // the value become one \n.
        QTest::newRow("crlf_is_one_break") << "a\r\nb" << "a\\nb";
        QTest::newRow("lf") << "a\nb" << "a\\nb";
        QTest::newRow("cr") << "a\rb" << "a\\nb";
        // The other way round the two do not pair: the line feed is a break, and the carriage
        // return after it another.
        QTest::newRow("lf_cr_are_two") << "a\n\rb" << "a\\n\\nb";
        // Only the second carriage return has the line feed next to it. The first stands alone, so
        // three characters give two breaks.
        QTest::newRow("cr_crlf_are_two") << "a\r\r\nb" << "a\\n\\nb";
        // The value is a backslash and the letter n, not a line break. Doubling the backslash
        // keeps it apart from the \n written for a real break.
        QTest::newRow("written_escape_stays_text") << "\\n" << "\\\\n";
        // No character follows the carriage return here, so a look ahead for a line feed meets the
        // end of the value.
        QTest::newRow("break_at_end") << "a\r" << "a\\n";
        QTest::newRow("utf8") << "Città" << "Città";
    }

    void escapes()
    {
        QFETCH(QString, value);
        QFETCH(QString, written);
        QCOMPARE(QString::fromStdString(search::escapeColumn(value.toStdString())), written);
    }

    // The exit codes the rows expect: 0 for hits, 1 for none, 2 for an unusable text or table
    // name, 3 for a file that is missing or no database, 4 for a wrong or absent password, 5 for
    // damage met while reading. The database is the last argument in each row, because run() looks
    // for args.last() in the error.
    void run_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // exact standard output
        QTest::addColumn<bool>("errorLine"); // one line on standard error, or nothing

        const QString db = scratch("search.mdb");
        QTest::newRow("whole_database") << QStringList{"--search", "rome", db} << QByteArray() << 0 << kRome << false;
        // The same two Beta hits are 5 and 6 in kRome; with the search limited to one table the
        // numbers start at 1. The table is printed as "Beta" although "beta" was asked for.
        QTest::newRow("one_table_any_case") << QStringList{"--search", "rome", "--table", "beta", db} << QByteArray() << 0
                                            << "1\tBeta\tCode=K1\tPlace\tRome\n"
                                               "2\tBeta\tCode=K3\tPlace\trome's \"quoted\" [br] 50% _x\n"
                                            << false;
        // A break inside a value is printed as \n whichever character it is, so each hit stays on
        // one line.
        QTest::newRow("line_breaks") << QStringList{"--search", "brk", db} << QByteArray() << 0
                                     << "1\tGamma\tID=1\tWord\tbrk\\nLF\n2\tGamma\tID=2\tWord\tbrk\\nCR\n" << false;
        // Quotes, brackets and the percent sign in the search text have to match as typed, not act
        // as a pattern.
        QTest::newRow("quotes_and_brackets") << QStringList{"--search", "'s \"quoted\" [br] 50%", db} << QByteArray()
                                             << 0 << "1\tBeta\tCode=K3\tPlace\trome's \"quoted\" [br] 50% _x\n"
                                             << false;
        // Finding nothing has an exit code of its own but prints no error line.
        QTest::newRow("nothing_found") << QStringList{"--search", "nowhere at all", db} << QByteArray() << 1 << ""
                                       << false;
        QTest::newRow("nothing_in_that_table") << QStringList{"--search", "rome", "--table", "Gamma", db}
                                               << QByteArray() << 1 << "" << false;
        QTest::newRow("empty_text") << QStringList{"--search", "", db} << QByteArray() << 2 << "" << true;
        QTest::newRow("unknown_table") << QStringList{"--search", "rome", "--table", "Nope", db} << QByteArray() << 2
                                       << "" << true;
        QTest::newRow("missing_file") << QStringList{"--search", "rome", scratch("missing.mdb")} << QByteArray() << 3
                                      << "" << true;
        // This file exists, so the failure comes from its content; the exit code is the same as
        // for a missing file.
        QTest::newRow("not_a_database") << QStringList{"--search", "rome", QString(LUMETRA_SOURCE_DIR) + "/CMakeLists.txt"}
                                        << QByteArray() << 3 << "" << true;
        // The hits before the damaged field are printed; then the error.
        QTest::newRow("damaged_field") << QStringList{"--search", "rome", scratch("damaged.mdb")} << QByteArray() << 5
                                       << "1\tA_First\tID=1\tCity\tRome\n2\tB_Broken\tID=1\tName\tRome\n" << true;
        // The line feed ends the password and is not part of it.
        QTest::newRow("password") << QStringList{"--search", "rome", "--password-stdin", scratch("password.mdb")}
                                  << (QByteArray(kPassword) + "\n") << 0 << kRome << false;
        QTest::newRow("wrong_password") << QStringList{"--search", "rome", "--password-stdin", scratch("password.mdb")}
                                        << QByteArray("wrong\n") << 4 << "" << true;
        // Without --password-stdin and without a terminal there is nowhere to ask, so the run has
        // to end with the code of a wrong password.
        QTest::newRow("no_password") << QStringList{"--search", "rome", scratch("password.mdb")} << QByteArray() << 4
                                     << "" << true;
        // Table names are matched without regard to the case of any letter, as Jet matches them;
        // an accent still counts.
        const QString names = scratch("names.mdb");
        QTest::newRow("table_name_lower_umlaut") << QStringList{"--search", "rome", "--table", "\u00e4rger", names}
                                                 << QByteArray() << 0 << "1\t\u00c4rger\tID=1\tWord\tRome\n" << false;
        QTest::newRow("table_name_upper_umlaut") << QStringList{"--search", "rome", "--table", "\u00c4RGER", names}
                                                 << QByteArray() << 0 << "1\t\u00c4rger\tID=1\tWord\tRome\n" << false;
        // The database has both Arger and Ärger. Only the record of Arger may come back, which its
        // different text "rome too" shows.
        QTest::newRow("table_name_accent_counts") << QStringList{"--search", "rome", "--table", "ARGER", names}
                                                  << QByteArray() << 0 << "1\tArger\tID=1\tWord\trome too\n" << false;
    }

    void run()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(bool, errorLine);
        // Checked here and not in initTestCase(), so that the escapes() rows still run without the
        // program.
        if (!QFile::exists(program))
            QSKIP("the program is not built");

        QProcess process;
        // A session of its own has no controlling terminal: the program never waits at a prompt.
        process.setChildProcessModifier([] { setsid(); });
        // The arguments go to the program as a list with no shell between, so quotes, spaces and
        // an empty text arrive as the row has them.
        process.start(program, args);
        QVERIFY(process.waitForStarted());
        process.write(input);
        // The program sees the end of its input once the written bytes are delivered. With the
        // channel left open, a read up to the end of input would wait until the time limit.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(60000));
        const QString printed = QString::fromUtf8(process.readAllStandardOutput());
        const QString error = QString::fromUtf8(process.readAllStandardError());
        // After a crash the exit code means nothing, so the way the program ended is checked
        // before the code.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(printed, out);
        QCOMPARE(process.exitCode(), exitCode);
        if (errorLine) {
            QVERIFY2(error.startsWith("lumetra: ") && error.endsWith('\n') && error.count('\n') == 1,
                     qPrintable(error));
            QVERIFY(!error.contains(kPassword));
            // A file that cannot be opened or read is named by its whole path, wherever its
            // problem is found.
            if (exitCode >= 3)
                QVERIFY2(error.contains("\"" + args.last() + "\""), qPrintable(error));
        } else {
            // Any text on standard error fails these rows, even when the output and the exit code
            // are right.
            QCOMPARE(error, QString());
        }
    }
};

// No GUI application is created, so the test runs without a display.
QTEST_GUILESS_MAIN(TestSearchCommand)
#include "tst_searchcommand.moc"
