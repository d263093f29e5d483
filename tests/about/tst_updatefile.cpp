// The update file's grammar: the integer conversion, the split into its parts, the comparison,
// the download addresses that may be opened and the update server's address.
#include "about/UpdateFile.h"
#include "product/ProductInfo.h"

#include <QtTest>
#include <climits>
#include <stdexcept>

namespace {
// Runs fn and gives the text of the std::runtime_error it throws, or "" when it throws nothing.
template <typename Fn>
QString errorOf(Fn fn)
{
    // Only std::runtime_error becomes text. An exception of another type passes through to the
    // caller, so it cannot be mistaken for an expected message.
    try {
        fn();
    } catch (const std::runtime_error &e) {
        return QString::fromUtf8(e.what());
    }
    // This is a null QString, while the tables hold "" as an empty one. QString's == treats the
    // two as equal, so comparing the result with "" works.
    return {};
}
} // namespace

// Qt Test pairs each slot with the _data slot of the same name: the _data slot fills a table, and
// the test slot then runs once per row, reading the row with QFETCH. The rows need no shared
// state; only url() touches something outside itself, the process environment.
class TestUpdateFile : public QObject {
    Q_OBJECT
private slots:
    // Valid rows carry the expected number. Rows added through bad() carry a 0 that only fills the
    // column, because toInteger() checks the error message for them instead.
    void toInteger_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        auto ok = [](const char *name, const QString &text, int value) { QTest::newRow(name) << text << true << value; };
        auto bad = [](const char *name, const QString &text) { QTest::newRow(name) << text << false << 0; };

        ok("zero", "0", 0);
        ok("plain", "1", 1);
        ok("negative", "-1", -1);
        ok("plus_sign", "+7", 7);
        ok("leading_spaces", "   12", 12);
        ok("leading_zeros", "007", 7);
        ok("int_max", "2147483647", INT_MAX);
        ok("int_min", "-2147483648", INT_MIN);
        ok("many_leading_zeros", "000000000000000042", 42);
        // One past either end of the int range must be refused, not wrapped: 2147483647 is
        // accepted above and 2147483648 is an error here.
        bad("int_max_plus_one", "2147483648");
        bad("int_min_minus_one", "-2147483649");
        bad("huge", "99999999999999999999999");
        bad("empty", "");
        bad("only_spaces", "   ");
        // Blanks are treated unevenly: spaces before the number are skipped, as in "   12", but
        // one after it makes the text invalid. Tabs and line ends are refused on both sides.
        bad("trailing_space", "1 ");
        bad("trailing_line_end", "1\r\n");
        bad("leading_tab", "\t1");
        bad("leading_line_end", "\n1");
        bad("letters_after", "1a");
        bad("lone_plus", "+");
        bad("lone_minus", "-");
        bad("double_sign", "--1");
        bad("space_after_sign", "- 1");
        bad("decimal_point", "1.5");
        // Both characters are digits to Unicode, so a test such as QChar::isDigit would let them
        // in. The grammar takes only the ASCII digits.
        bad("arabic_indic_digit", QString(QChar(0x0661)));
        bad("fullwidth_digit", QString(QChar(0xFF11)));

        ok("hex_dollar", "$1F", 31);
        ok("hex_lower_case", "$ff", 255);
        ok("hex_x", "x10", 16);
        ok("hex_capital_x", "X10", 16);
        ok("hex_0x", "0x10", 16);
        ok("hex_0X_mixed_case", "0X1f", 31);
        ok("hex_after_spaces", "  $10", 16);
        ok("hex_int_max", "$7FFFFFFF", INT_MAX);
        // Eight hexadecimal digits are a 32-bit pattern, wrapped into the signed range.
        ok("hex_high_bit_is_int_min", "$80000000", INT_MIN);
        // All 32 bits set read as a signed int is -1. The decimal form differs: 2147483648 is
        // refused above, though the same value written $80000000 gives INT_MIN.
        ok("hex_all_ones_is_minus_one", "$FFFFFFFF", -1);
        ok("hex_leading_zeros_beyond_eight_digits", "$0000000000FF", 255);
        // Nine significant digits need more than 32 bits. The previous row shows that leading
        // zeros do not count towards the limit of eight.
        bad("hex_nine_digits", "$100000000");
        bad("hex_no_digits_dollar", "$");
        bad("hex_no_digits_0x", "0x");
        bad("hex_no_digits_x", "x");
        bad("hex_bad_digit", "$1G");
        bad("hex_trailing_space", "$1F ");
        bad("sign_before_hex", "-$10");
        // The prefix is exactly one zero and an x. A second zero makes this a decimal number
        // followed by a stray letter.
        bad("double_zero_x", "00x1");
    }

    void toInteger()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        if (valid) {
            QCOMPARE(UpdateFile::ToInteger(text), value);
        } else {
            // The message must quote the text exactly as passed in, blanks and line ends included,
            // since parse() relies on it to tell which part was bad.
            QCOMPARE(errorOf([&] { UpdateFile::ToInteger(text); }),
                     QString("'%1' is not a valid integer value").arg(text));
        }
    }

    // An empty error column means the body must parse. Where an error is given, the numbers and
    // the address only fill their columns and are not compared.
    void parse_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("error");

        QTest::newRow("own_version") << "1.0|http://x/" << 1 << 0 << "http://x/" << "";
        QTest::newRow("older") << "0.9|.." << 0 << 9 << ".." << "";
        QTest::newRow("negative_minor") << "1.-1|.." << 1 << -1 << ".." << "";
        QTest::newRow("leading_zeros") << "01.05|a" << 1 << 5 << "a" << "";
        QTest::newRow("space_at_start") << " 1.1|a" << 1 << 1 << "a" << "";
        // Parsing leaves the address untouched, line end included. Trimming belongs to
        // DownloadAddress, whose rows cover it.
        QTest::newRow("line_end_kept_in_address") << "1.1|http://x/\r\n" << 1 << 1 << "http://x/\r\n" << "";
        // Only the first dot and the first bar after it separate parts, so later ones stay in the
        // address: "1.1|a|b.c" gives 1, 1 and "a|b.c".
        QTest::newRow("address_holds_separators") << "1.1|a|b.c" << 1 << 1 << "a|b.c" << "";
        QTest::newRow("empty_address") << "1.1|" << 1 << 1 << "" << "";
        QTest::newRow("hex_parts") << "$2.x0A|a" << 2 << 10 << "a" << "";

        QTest::newRow("space_before_dot") << "1 .1|.." << 0 << 0 << "" << "'1 ' is not a valid integer value";
        // Without a bar the minor part comes out as empty text, even though a "1" follows the dot.
        // In the next row the missing dot leaves the major part empty in the same way.
        QTest::newRow("no_bar") << "1.1" << 0 << 0 << "" << "'' is not a valid integer value";
        QTest::newRow("no_dot") << "abc" << 0 << 0 << "" << "'' is not a valid integer value";
        QTest::newRow("empty_body") << "" << 0 << 0 << "" << "'' is not a valid integer value";
        QTest::newRow("bar_right_after_dot") << "1.|x" << 0 << 0 << "" << "'' is not a valid integer value";
        QTest::newRow("bad_minor") << "1.y1|x" << 0 << 0 << "" << "'y1' is not a valid integer value";
        QTest::newRow("hex_minor") << "1.x1|x" << 1 << 1 << "x" << "";
        // Both parts are bad here and the message names 'a', which fixes the order: major is
        // converted before minor.
        QTest::newRow("bad_major_named_first") << "a.b|x" << 0 << 0 << "" << "'a' is not a valid integer value";
        QTest::newRow("minor_with_blanks") << "1. 1 |x" << 0 << 0 << "" << "' 1 ' is not a valid integer value";
        // The minor part runs up to the bar and not to the next dot, so '1.2' is converted as one
        // piece and fails.
        QTest::newRow("three_numbers") << "1.1.2|x" << 0 << 0 << "" << "'1.2' is not a valid integer value";
        // The dot is looked for first, so a bar ahead of it falls into the major part.
        QTest::newRow("bar_before_dot") << "1|x.2" << 0 << 0 << "" << "'1|x' is not a valid integer value";
        QTest::newRow("markup_around") << "<p>1.1|x</p>" << 0 << 0 << "" << "'<p>1' is not a valid integer value";
    }

    void parse()
    {
        QFETCH(QString, body);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(QString, address);
        QFETCH(QString, error);
        UpdateFile::Latest latest;
        // When Parse throws, the assignment inside the lambda never happens and latest holds
        // nothing to check. That is why the fields are compared only in rows without an error.
        QCOMPARE(errorOf([&] { latest = UpdateFile::Parse(body); }), error);
        if (error.isEmpty()) {
            QCOMPARE(latest.major, major);
            QCOMPARE(latest.minor, minor);
            QCOMPARE(latest.address, address);
        }
    }

    // The rows are measured against the version in ProductInfo. The "same" row expects 1.0 not to
    // be newer and "newer_minor" expects 1.1 to be, so a change of product version means going
    // through these rows again.
    void isNewer_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("newer");
        QTest::newRow("same") << 1 << 0 << false;
        QTest::newRow("older_major") << 0 << 9 << false;
        QTest::newRow("older_major_big_minor") << 0 << 99 << false;
        QTest::newRow("negative_minor") << 1 << -1 << false;
        QTest::newRow("newer_minor") << 1 << 1 << true;
        QTest::newRow("newer_major") << 2 << 0 << true;
        // The major number decides before the minor is looked at: 2.-5 is newer than 1.0, while
        // 0.99 is not.
        QTest::newRow("newer_major_low_minor") << 2 << -5 << true;
        QTest::newRow("minor_as_number_not_text") << 1 << 10 << true;
    }

    void isNewer()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(bool, newer);
        QCOMPARE(UpdateFile::IsNewer({major, minor, {}}, ProductInfo::VersionMajor, ProductInfo::VersionMinor), newer);
    }

    void downloadAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("opened"); // "" when nothing may be opened

        QTest::newRow("http") << "http://x/" << "http://x/";
        QTest::newRow("https_with_query") << "https://lumetra.example.org/get?v=1.1" << "https://lumetra.example.org/get?v=1.1";
        QTest::newRow("blanks_and_line_end_trimmed") << "  https://x.org/a \r\n" << "https://x.org/a";
        QTest::newRow("tab_and_lf_trimmed") << "\thttp://x.org/\n" << "http://x.org/";
        // The scheme is matched without regard to case, and the address comes back as written, not
        // in lower case.
        QTest::newRow("scheme_in_capitals") << "HTTP://X.ORG/" << "HTTP://X.ORG/";
        QTest::newRow("file_url") << "file:///etc/passwd" << "";
        QTest::newRow("local_program") << "/usr/bin/xterm" << "";
        QTest::newRow("relative_path") << "setup.exe" << "";
        QTest::newRow("ftp") << "ftp://x.org/lumetra.zip" << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        QTest::newRow("mailto") << "mailto:a@x.org" << "";
        QTest::newRow("no_slashes") << "http:x.org" << "";
        QTest::newRow("no_host") << "http:///etc/passwd" << "";
        // Blanks and line ends are trimmed at the ends only. One left inside the address rejects
        // it as a whole.
        QTest::newRow("blank_inside") << "http://x.org/a b" << "";
        QTest::newRow("line_end_inside") << "http://x.org/\nrm -rf" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("only_line_end") << "\r\n" << "";
    }

    void downloadAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, opened);
        const std::optional<QString> result = UpdateFile::DownloadAddress(address);
        // An absent result is turned into an empty string so that it can be compared with the ""
        // of the refused rows.
        QCOMPARE(result.value_or(QString()), opened);
    }

    void url_data()
    {
        QTest::addColumn<QByteArray>("server"); // the environment variable; empty: unset
        QTest::addColumn<QString>("url");       // "" for an invalid address

        QTest::newRow("default") << QByteArray() << "http://updates.lumetra.example.org/aggiornamenti/lumetra.txt";
        // This value is blank but not null, so url() really sets the variable to two spaces. The
        // row above leaves it unset; both must lead to the default server.
        QTest::newRow("blank_is_default") << QByteArray("  ") << "http://updates.lumetra.example.org/aggiornamenti/lumetra.txt";
        QTest::newRow("mirror_host") << QByteArray("mirror.example.net") << "http://mirror.example.net/aggiornamenti/lumetra.txt";
        QTest::newRow("host_and_port") << QByteArray("127.0.0.1:8080") << "http://127.0.0.1:8080/aggiornamenti/lumetra.txt";
        QTest::newRow("ipv6_and_port") << QByteArray("[::1]:81") << "http://[::1]:81/aggiornamenti/lumetra.txt";
        QTest::newRow("blanks_around") << QByteArray("  mirror.example.net ") << "http://mirror.example.net/aggiornamenti/lumetra.txt";
        // The variable may name a host and an optional port. Text that would bring in a path, a
        // query, user details or a fragment must make the address invalid.
        QTest::newRow("path_and_query") << QByteArray("evil.example/x?") << "";
        QTest::newRow("user_details") << QByteArray("user:pw@host") << "";
        QTest::newRow("fragment") << QByteArray("host#") << "";
        // Port numbers end at 65535.
        QTest::newRow("port_too_large") << QByteArray("host:99999") << "";
        QTest::newRow("port_not_number") << QByteArray("host:abc") << "";
        QTest::newRow("blank_inside") << QByteArray("a b") << "";
        QTest::newRow("backslash") << QByteArray("host\\x") << "";
    }

    void url()
    {
        QFETCH(QByteArray, server);
        QFETCH(QString, url);
        const char *name = ProductInfo::UpdateServerVariable;
        const QByteArray saved = qgetenv(name);
        // qgetenv gives an empty array both for an unset variable and for an empty one, so whether
        // it was set has to be remembered separately to restore it correctly.
        const bool wasSet = qEnvironmentVariableIsSet(name);
        // isNull, not isEmpty, picks out the row that wants the variable unset.
        if (server.isNull())
            qunsetenv(name);
        else
            qputenv(name, server);
        const QUrl result = UpdateFile::Url();
        // The environment is put back before QCOMPARE, because a failing QCOMPARE returns from the
        // slot at once and would leave the changed value to later rows.
        if (wasSet)
            qputenv(name, saved);
        else
            qunsetenv(name);
        QCOMPARE(result.isValid() ? result.toString() : QString(), url);
    }
};

// The guiless main creates a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TestUpdateFile)
#include "tst_updatefile.moc"
