// The demo database ./run opens: what it must offer a user exploring the program, and that the
// build makes the same file every time.
#include "tests/support/TestPaths.h"
#include "tests/tools/MdbRead.h"
#include "tools/demo/Bookshop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

namespace {

std::string demoDatabase()
{
    return testpaths::buildDir() + "/demo/Bookshop.mdb";
}

std::vector<char> bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(DemoDatabase, TheBuildMakesTheBookshop)
{
    mdbread::File file(demoDatabase());
    const std::vector<std::string> expected = {"Publishers", "Authors", "Books", "Customers",
                                               "Orders", "Order Items"};
    ASSERT_EQ(file.userTables(), expected);

    std::size_t total = 0, largest = 0;
    bool comma = false, quote = false, lineBreak = false, nonAscii = false, yes = false, no = false;
    std::map<int, int> types; // column type -> columns
    int nulls = 0;
    for (const std::string &name : expected) {
        const auto table = file.read(name);
        total += table.rows.size();
        largest = std::max(largest, table.rows.size());
        for (const auto &c : table.columns)
            ++types[c.type];
        for (const auto &row : table.rows)
            for (std::size_t c = 0; c < row.size(); ++c) {
                const std::string &t = row[c].text;
                nulls += row[c].isNull;
                if (table.columns[c].type == 0x0A || table.columns[c].type == 0x0C) {
                    comma |= t.find(',') != std::string::npos;
                    quote |= t.find('"') != std::string::npos;
                    lineBreak |= t.find('\n') != std::string::npos;
                    for (unsigned char ch : t)
                        nonAscii |= ch >= 0x80;
                }
                if (table.columns[c].type == 0x01)
                    (t == "1" ? yes : no) = true;
            }
    }
    EXPECT_GE(total, 2000u) << "a few thousand rows";
    EXPECT_GT(largest, 400u) << "a table with pages to turn";
    EXPECT_TRUE(comma && quote && lineBreak) << "text an export must quote";
    EXPECT_TRUE(nonAscii);
    EXPECT_TRUE(yes && no);
    EXPECT_GT(nulls, 100);
    for (int type : {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x0A, 0x0C})
        EXPECT_GT(types[type], 0) << "no column of type " << type;

    const auto books = file.read("Books");
    EXPECT_TRUE(books.columns[0].autoLong);
    for (std::size_t i = 0; i < books.rows.size(); ++i)
        ASSERT_EQ(mdbread::rawInt(books.rows[i][0]), static_cast<std::int64_t>(i + 1));
}

TEST(DemoDatabase, SameFileOnEveryRun)
{
    const std::string first = testpaths::scratchDir() + "/demo-1.mdb";
    const std::string second = testpaths::scratchDir() + "/demo-2.mdb";
    demo::writeBookshop(first);
    demo::writeBookshop(second);
    EXPECT_EQ(bytes(first), bytes(second));
    EXPECT_EQ(bytes(first), bytes(demoDatabase()));
}
