// How an export holds and writes its files: lines held in blocks that are never moved, written
// block by block with events between them, and the engine's UTF-8 taken as bytes.
#include "export/CsvExport.h"
#include "export/ExportFiles.h"
#include "export/HtmlExport.h"
#include "tests/export/ExportTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include <unistd.h>

using namespace exporttest;
using ExportFiles::ExportError;
using ExportFiles::Lines;

namespace {

std::string bytesOf(const QByteArray &a)
{
    return std::string(a.constData(), std::size_t(a.size()));
}

// What Qt's decoder makes of bytes, encoded again; a leading U+FEFF kept, which
// QString::fromUtf8 would drop as a byte-order mark.
std::string throughQt(std::string_view bytes)
{
    const std::string_view bom = "\xef\xbb\xbf";
    if (bytes.substr(0, 3) == bom)
        return std::string(bom) + throughQt(bytes.substr(3));
    return bytesOf(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toUtf8());
}

std::string hex(std::string_view bytes)
{
    return bytesOf(QByteArray(bytes.data(), qsizetype(bytes.size())).toHex(' '));
}

// A disk with diskRoom bytes left: writes fill it, then fail as on a full disk.
std::size_t diskRoom = 0;
ssize_t writeWithinRoom(int fd, const void *data, std::size_t size)
{
    const std::size_t n = std::min(size, diskRoom);
    if (n == 0) {
        errno = ENOSPC;
        return -1;
    }
    diskRoom -= n;
    return ::write(fd, data, n);
}

} // namespace

// ---- Lines --------------------------------------------------------------------------------

TEST(ExportLines, BlocksAreFilledInOrderAndWhatTheyHoldIsNeverMoved)
{
    Lines lines(8);
    lines.add("ab");
    ASSERT_EQ(lines.blockCount(), 1u);
    const char *first = lines.block(0).data();

    std::string expected = "ab\r\n";
    // Lines shorter than a block, exactly a block with its CR LF, and longer than two blocks.
    for (const std::string &line : {std::string("cdefg"), std::string("hijklm"), std::string(19, 'x'),
                                     std::string(), std::string("\xc3\xa9\xe2\x82\xac")}) {
        lines.add(line);
        expected += line + "\r\n";
    }
    lines.add(QString::fromUtf8("caf\xc3\xa9"));
    expected += "caf\xc3\xa9\r\n";

    EXPECT_EQ(lines.block(0).data(), first);
    EXPECT_EQ(bytesOf(lines.bytes()), expected);
    EXPECT_EQ(lines.size(), qint64(expected.size()));
    ASSERT_GT(lines.blockCount(), 4u);
    for (std::size_t i = 0; i + 1 < lines.blockCount(); ++i)
        EXPECT_EQ(lines.block(i).size(), 8u) << "block " << i;
    EXPECT_LE(lines.block(lines.blockCount() - 1).size(), 8u);

    lines.clear();
    EXPECT_EQ(lines.size(), 0);
    EXPECT_TRUE(lines.bytes().isEmpty());
}

TEST(ExportLines, SavedBlockByBlockWithEventsBetweenThem)
{
    const QString folder = freshFolder("lines-save");
    const QString path = folder + "/page.htm";
    Lines lines(1000);
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        const std::string line = "line " + std::to_string(i) + " \xc3\xa9";
        lines.add(line);
        expected += line + "\r\n";
    }
    ASSERT_GT(lines.blockCount(), 5u);

    int pumped = 0;
    qint64 writtenWhenPumped = -1;
    ExportFiles::Events events;
    events.pump = [&](bool force) {
        EXPECT_FALSE(force) << "a write lets events through within time slices";
        ++pumped;
        // Nothing is at the target before the whole file is written.
        if (QFileInfo::exists(path))
            writtenWhenPumped = QFileInfo(path).size();
    };
    ExportFiles::SaveFile(path, lines, events);
    EXPECT_GE(pumped, int(lines.blockCount()));
    EXPECT_EQ(writtenWhenPumped, -1);
    EXPECT_EQ(bytesOf(readFile(path)), expected);
    EXPECT_EQ(folderEntries(folder), QStringList({"page.htm"}));

    // Nothing at all: an empty file.
    ExportFiles::SaveFile(path, Lines(), {});
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST(ExportLines, AFailedSaveLeavesTheTargetAsItWasAndNoTemporaryFile)
{
    const QString folder = freshFolder("lines-fail");
    Lines lines(16);
    for (int i = 0; i < 10; ++i)
        lines.add("some line");

    // A folder stands where the file should go: the rename at the end fails.
    ASSERT_TRUE(QDir(folder).mkdir("taken.htm"));
    ASSERT_TRUE(QFile(folder + "/taken.htm/inside").open(QIODevice::WriteOnly));
    try {
        ExportFiles::SaveFile(folder + "/taken.htm", lines, {});
        ADD_FAILURE() << "a folder was replaced by a file";
    } catch (const ExportError &e) {
        EXPECT_TRUE(e.message().contains("taken.htm")) << e.what();
    }
    EXPECT_TRUE(QFileInfo(folder + "/taken.htm/inside").exists());
    EXPECT_EQ(folderEntries(folder), QStringList({"taken.htm"}));

    // No folder to write in: nothing is made.
    EXPECT_THROW(ExportFiles::SaveFile(folder + "/missing/page.htm", lines, {}), ExportError);
    EXPECT_EQ(folderEntries(folder), QStringList({"taken.htm"}));
}

// ---- nothing written outside the folder -----------------------------------------------------

namespace {

// A folder to export into, with a neighbour outside it that links planted in it point to.
struct Planted {
    QString folder, outside;
    explicit Planted(const QString &name)
        : folder(freshFolder(name + "/export")), outside(freshFolder(name + "/outside"))
    {
    }
    void link(const QString &entry, const QString &target) const
    {
        ASSERT_TRUE(QFile::link(target, folder + "/" + entry)) << entry.toStdString();
    }
    bool isLink(const QString &entry) const { return QFileInfo(folder + "/" + entry).isSymLink(); }
};

ssize_t fullDisk(int, const void *, std::size_t)
{
    errno = ENOSPC;
    return -1;
}

} // namespace

// A symbolic link planted in the export folder - to a file elsewhere, dangling, to a folder - is
// an entry like any other: it counts as existing, and writing the name replaces the link itself,
// never what it points to. Nothing is created or changed outside the folder.
TEST(ExportFolder, ALinkInTheFolderIsReplacedNeverWrittenThrough)
{
    const Planted p("links");
    QFile victim(p.outside + "/victim.txt");
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("precious");
    victim.close();
    const struct {
        const char *entry;
        QString target;
    } cases[] = {
        {"db.mdb.htm", p.outside + "/victim.txt"},         // a file elsewhere
        {"default.css", p.outside + "/created.css"},       // dangling: would create a file outside
        {"db.mdb - T.csv", p.outside + "/created.csv"},    // dangling too
        {"page.htm", p.outside},                           // a folder elsewhere
        {"relative.htm", "../outside/victim.txt"},         // relative to the folder
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        p.link(c.entry, c.target);
        EXPECT_TRUE(ExportFiles::Exists(p.folder + "/" + c.entry));
        ExportFiles::SaveFile(p.folder + "/" + c.entry, QByteArray("written"));
        EXPECT_FALSE(p.isLink(c.entry));
        EXPECT_EQ(readFile(p.folder + "/" + c.entry), QByteArray("written"));
    }
    EXPECT_EQ(readFile(p.outside + "/victim.txt"), QByteArray("precious"));
    EXPECT_EQ(folderEntries(p.outside), QStringList({"victim.txt"}));
    EXPECT_EQ(folderEntries(p.folder),
              QStringList({"db.mdb - T.csv", "db.mdb.htm", "default.css", "page.htm", "relative.htm"}));
    EXPECT_FALSE(ExportFiles::Exists(p.folder + "/none.htm"));

    // Block by block the same way.
    p.link("lines.htm", p.outside + "/victim.txt");
    Lines lines(4);
    lines.add("one line");
    ExportFiles::SaveFile(p.folder + "/lines.htm", lines, {});
    EXPECT_FALSE(p.isLink("lines.htm"));
    EXPECT_EQ(readFile(p.outside + "/victim.txt"), QByteArray("precious"));
}

// The folder itself may be a link (the user chose it): the files go where it points.
TEST(ExportFolder, AFolderThatIsALinkIsWrittenInto)
{
    const Planted p("folder-link");
    const QString viaLink = p.outside + "/link-to-export";
    ASSERT_TRUE(QFile::link(p.folder, viaLink));
    ExportFiles::SaveFile(viaLink + "/page.htm", QByteArray("written"));
    EXPECT_EQ(readFile(p.folder + "/page.htm"), QByteArray("written"));
    EXPECT_EQ(folderEntries(p.folder), QStringList({"page.htm"}));
}

// A write that fails says why in the system's words (a full disk was "Unknown error"), leaves
// the file it would have replaced as it was, and no temporary file.
TEST(ExportFolder, AFullDiskIsReportedWithItsReasonAndChangesNothing)
{
    const QString folder = freshFolder("full-disk");
    const QString path = folder + "/page.htm";
    ExportFiles::SaveFile(path, QByteArray("old"));
    ExportFiles::SetWriteFunctionForTests(fullDisk);
    Lines lines;
    lines.add("new");
    for (const bool inBlocks : {false, true}) {
        try {
            if (inBlocks)
                ExportFiles::SaveFile(path, lines, {});
            else
                ExportFiles::SaveFile(path, QByteArray("new"));
            ADD_FAILURE() << "written on a full disk";
        } catch (const ExportError &e) {
            EXPECT_EQ(e.message(), "Cannot write file \"" + path + "\": No space left on device");
        }
    }
    ExportFiles::SetWriteFunctionForTests(nullptr);
    EXPECT_EQ(readFile(path), QByteArray("old"));
    EXPECT_EQ(folderEntries(folder), QStringList({"page.htm"}));
}

// A file written as it is made: a disk that fills part way, or work that ends without commit()
// (a stop, an engine error), leaves the file it would have replaced as it was and no part of
// itself; a committed one holds every byte in order.
TEST(ExportFolder, AStreamedFileReplacesTheOldOneOnlyWhenCommitted)
{
    const QString folder = freshFolder("stream");
    const QString path = folder + "/table.csv";
    ExportFiles::SaveFile(path, QByteArray("old"));
    const std::string line(1000, 'x');
    const int lineCount = int(3 * ExportFiles::StreamFile::kBufferSize / line.size());

    diskRoom = ExportFiles::StreamFile::kBufferSize + 10; // the second buffer does not fit
    ExportFiles::SetWriteFunctionForTests(writeWithinRoom);
    int linesAdded = 0;
    try {
        ExportFiles::StreamFile file(path);
        for (; linesAdded < lineCount; ++linesAdded)
            file.add(line);
        file.commit();
        ADD_FAILURE() << "written on a full disk";
    } catch (const ExportError &e) {
        EXPECT_EQ(e.message(), "Cannot write file \"" + path + "\": No space left on device");
    }
    ExportFiles::SetWriteFunctionForTests(nullptr);
    EXPECT_LT(linesAdded, lineCount) << "the failure came while the lines were added";
    EXPECT_EQ(readFile(path), QByteArray("old"));
    EXPECT_EQ(folderEntries(folder), QStringList({"table.csv"}));

    {
        ExportFiles::StreamFile dropped(path);
        for (int i = 0; i < lineCount; ++i)
            dropped.add(line);
        EXPECT_EQ(folderEntries(folder).size(), 2); // its part is on the disk beside the old file
    }
    EXPECT_EQ(readFile(path), QByteArray("old"));
    EXPECT_EQ(folderEntries(folder), QStringList({"table.csv"}));

    ExportFiles::StreamFile file(path);
    QByteArray expected;
    for (int i = 0; i < lineCount; ++i) {
        const std::string numbered = std::to_string(i) + line;
        file.add(numbered);
        expected += QByteArray::fromStdString(numbered) + "\r\n";
    }
    EXPECT_EQ(file.size(), expected.size());
    file.commit();
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(folderEntries(folder), QStringList({"table.csv"}));
}

// ---- the engine's UTF-8 -------------------------------------------------------------------

// The pages of an HTML export go through one writer, which puts each in place while the next is
// made: every committed file lands whole and in order; a failure in one's last block surfaces at
// the next hand-over (naming that file, which stays as it was) or at finish(); and a writer
// that ends early still completes the file it was asked to commit.
TEST(ExportFolder, AWriterCommitsASeriesOfFilesAndReportsEachFailure)
{
    const QString folder = freshFolder("series");
    const auto pathOf = [&folder](const char *name) { return folder + "/" + name; };
    const std::string line(1000, 'y');
    const int lineCount = int(2 * ExportFiles::StreamFile::kBufferSize / line.size()); // past a buffer
    const auto fill = [&](ExportFiles::StreamFile &file, char mark) {
        QByteArray expected;
        for (int i = 0; i < lineCount; ++i) {
            const std::string text = mark + std::to_string(i) + line;
            file.add(text);
            expected += QByteArray::fromStdString(text) + "\r\n";
        }
        return expected;
    };

    {
        ExportFiles::FileWriter writer;
        QByteArray expected[3];
        for (int i = 0; i < 3; ++i) {
            ExportFiles::StreamFile file(pathOf(i == 0 ? "a" : i == 1 ? "b" : "c"), writer);
            expected[i] = fill(file, char('a' + i));
            file.commit();
        }
        writer.finish();
        EXPECT_EQ(readFile(pathOf("a")), expected[0]);
        EXPECT_EQ(readFile(pathOf("b")), expected[1]);
        EXPECT_EQ(readFile(pathOf("c")), expected[2]);
        EXPECT_EQ(folderEntries(folder), QStringList({"a", "b", "c"}));
    }

    // The disk fills in the last block of b, written after commit() returned.
    ExportFiles::SaveFile(pathOf("b"), QByteArray("old b"));
    ExportFiles::SetWriteFunctionForTests(writeWithinRoom);
    const QString bFull = "Cannot write file \"" + pathOf("b") + "\": No space left on device";
    for (const bool nextFile : {true, false}) {
        SCOPED_TRACE(nextFile ? "thrown by the next file" : "thrown by finish()");
        diskRoom = std::size_t(-1);
        ExportFiles::FileWriter writer;
        try {
            {
                ExportFiles::StreamFile a(pathOf("a"), writer);
                a.add("new a");
                a.commit();
            }
            ExportFiles::StreamFile b(pathOf("b"), writer);
            b.add("new b");
            writer.finish();
            diskRoom = 0;
            b.commit();
            if (nextFile) {
                ExportFiles::StreamFile c(pathOf("c"), writer);
                fill(c, 'c');
                c.commit();
            }
            writer.finish();
            ADD_FAILURE() << "a failed file was reported as written";
        } catch (const ExportError &e) {
            EXPECT_EQ(e.message(), bFull);
        }
        EXPECT_EQ(readFile(pathOf("a")), QByteArray("new a\r\n"));
        EXPECT_EQ(readFile(pathOf("b")), QByteArray("old b"));
        EXPECT_EQ(folderEntries(folder), QStringList({"a", "b", "c"})) << "no temporary file is left";
    }
    ExportFiles::SetWriteFunctionForTests(nullptr);

    // A stop between files: the writer's end completes the commit it was given.
    {
        ExportFiles::FileWriter writer;
        ExportFiles::StreamFile c(pathOf("c"), writer);
        c.add("last c");
        c.commit();
        ExportFiles::StreamFile d(pathOf("d"), writer);
        fill(d, 'd'); // never committed
    }
    EXPECT_EQ(readFile(pathOf("c")), QByteArray("last c\r\n"));
    EXPECT_EQ(folderEntries(folder), QStringList({"a", "b", "c"}));
}

TEST(ExportText, ValidUtf8IsKeptAndInvalidRepairedAsQtDecodes)
{
    const struct {
        const char *name;
        std::string in;
        std::string out;
    } cases[] = {
        {"ascii", "plain, text", "plain, text"},
        {"empty", "", ""},
        {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"two-byte", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"three-byte", "\xe2\x82\xac 5", "\xe2\x82\xac 5"},
        {"four-byte", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"highest", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"noncharacters", "\xef\xbf\xbe\xef\xbf\xbf", "\xef\xbf\xbe\xef\xbf\xbf"},
        // QString::fromUtf8 drops a leading U+FEFF; it is a character of the value here.
        {"leading U+FEFF", "\xef\xbb\xbfx", "\xef\xbb\xbfx"},
        {"truncated", "\xc3", "\xef\xbf\xbd"},
        {"bad byte after a good one", "\xc3\xa9\xff", "\xc3\xa9\xef\xbf\xbd"},
        {"overlong nul", "\xc0\x80", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"lone continuation", "a\x80z", "a\xef\xbf\xbdz"},
    };
    for (const auto &c : cases) {
        std::string repaired;
        EXPECT_EQ(hex(ExportFiles::ValidUtf8(c.in, repaired)), hex(c.out)) << c.name;
        EXPECT_EQ(hex(c.out), hex(throughQt(c.in))) << c.name << ": not what Qt's decoder gives";
    }
}

TEST(ExportText, AnyBytesComeOutAsQtDecodesThem)
{
    // Bytes drawn mostly from the ones that start or continue sequences, so that valid and
    // broken sequences of every length turn up.
    const unsigned char alphabet[] = {'a', ',', '"', 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc2, 0xdf,
                                      0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff, 0xbb};
    std::mt19937 random(20261215);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
    std::uniform_int_distribution<int> length(0, 12);
    int valid = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string in;
        for (int n = length(random); n > 0; --n)
            in += char(alphabet[pick(random)]);
        std::string repaired;
        const std::string_view out = ExportFiles::ValidUtf8(in, repaired);
        valid += out.data() == in.data();
        ASSERT_EQ(hex(out), hex(throughQt(in))) << "input " << hex(in);
    }
    EXPECT_GT(valid, 1000) << "too few valid inputs to show that valid text is kept";
}

TEST(ExportText, FieldsAndEscapesWorkOnBytesAndAppend)
{
    const struct {
        const char *name;
        std::string value;
        std::string field;
        std::string escaped;
    } cases[] = {
        {"plain", "x", "x", "x"},
        {"non-ascii with comma", "caf\xc3\xa9, th\xc3\xa9", "\"caf\xc3\xa9, th\xc3\xa9\"", "caf\xc3\xa9, th\xc3\xa9"},
        {"quotes", "\"\xe2\x82\xac\"", "\"\"\"\xe2\x82\xac\"\"\"", "&quot;\xe2\x82\xac&quot;"},
        {"markup at both ends", "<\xc3\xa9&>", "<\xc3\xa9&>", "&lt;\xc3\xa9&amp;&gt;"},
        {"invalid byte quoted", "a,\xff", "\"a,\xef\xbf\xbd\"", "a,\xef\xbf\xbd"},
        {"line break", "1\r\n2", "\"1\r\n2\"", "1\r\n2"},
    };
    for (const auto &c : cases) {
        std::string line = "before,";
        CsvExport::AppendField(line, c.value);
        EXPECT_EQ(line, "before," + c.field) << c.name;
        std::string page = "   ";
        HtmlExport::AppendEscaped(page, c.value);
        EXPECT_EQ(page, "   " + c.escaped) << c.name;
    }
}
