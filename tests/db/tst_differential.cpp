// Jet 4 text decoding, InStr and sort keys against the plain algorithms they replaced: the fast
// paths (runs of ASCII copied as they are, ASCII folded without ICU, the search stopping at its
// first match, ASCII sort keys written from a table) must give the very same bytes and positions
// for every input, damaged ones included.
#include "db/JetFile.h"
#include "db/JetText.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace DatabaseAccess::jet;

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- the reference algorithms ----------------------------------------------------------------

void referenceAppendUtf8(std::string &out, std::uint32_t c)
{
    // The size of the code point picks the length: up to 0x7f one byte, up to 0x7ff two, up to
    // 0xffff three, beyond that four. U+00E4 takes the second branch: 0xe4 >> 6 is 3, giving 0xc3,
    // and 0xe4 & 0x3f is 0x24, giving 0xa4. Surrogates aren't tested for here; referenceDecode
    // turns lone ones into U+FFFD before it calls.
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

// All code units first (toggles and a half unit at the end decided there), then pairs joined
// over the whole string; a lone surrogate becomes U+FFFD.
std::string referenceDecode(const Bytes &bytes)
{
    const std::uint8_t *p = bytes.data();
    const std::size_t n = bytes.size();
    std::u16string units;
    // The mark FF FE at the front selects the compressed form. The length is tested first, so an
    // empty or one-byte value goes to the plain branch without a read past its end, and that
    // branch yields nothing for it.
    if (n >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        bool compressed = true;
        std::size_t i = 2;
        while (i < n) {
            // The zero test comes before the mode test, so a zero where a unit would start flips
            // the mode in both kinds of run and adds no unit. After the mark, 00 00 01 therefore
            // means: into two-byte mode, back out of it, then the one-byte unit U+0001, not the
            // unit 0x0100.
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                units += char16_t(p[i++]);
            } else if (i + 1 < n) {
                // Moving by two keeps i on the first byte of a unit. In 41 00 42 00 the zeros are
                // high bytes and are stepped over; moving by one would take them for toggles.
                units += char16_t(u16(p + i));
                i += 2;
            } else {
                // A single byte is left in a two-byte run. It is dropped, and the loop has to be
                // left here because i no longer moves.
                break;
            }
        }
    } else {
        // i + 1 < n keeps the second byte inside the buffer and drops the last byte of an odd
        // count: three bytes give one unit.
        for (std::size_t i = 0; i + 1 < n; i += 2)
            units += char16_t(u16(p + i));
    }
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t c = units[i];
        // A high surrogate is joined only when the next unit is a low one. In D800 D801 DC01 the
        // first unit fails this test and becomes U+FFFD, and the second still pairs with the
        // third.
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < units.size() && units[i + 1] >= 0xdc00 && units[i + 1] < 0xe000) {
            // For D83D DE00, 0x3d << 10 is 0xf400, the low half adds 0x200, and with 0x10000 the
            // sum is U+1F600.
            c = 0x10000 + ((c - 0xd800) << 10) + (units[i + 1] - 0xdc00);
            // The low half has been used up; left in place, it would be seen next as a lone
            // surrogate and add a U+FFFD.
            ++i;
        } else if (c >= 0xd800 && c < 0xe000) {
            c = 0xfffd;
        }
        referenceAppendUtf8(out, c);
    }
    return out;
}

// The whole value folded character by character with ICU, then a naive search.
std::vector<UChar32> referenceFolded(const std::string &s)
{
    // One entry per character, so an index into the result is a character position whatever the
    // number of bytes before it. referenceInStr builds on that.
    std::vector<UChar32> out;
    int32_t i = 0;
    const int32_t n = int32_t(s.size());
    while (i < n) {
        UChar32 c;
        // U8_NEXT moves i past one character, or past one ill-formed sequence with c negative, so
        // the loop advances on damaged input too. 61 E6 97 62 gives three entries: a, U+FFFD for
        // the cut-off sequence, and b.
        U8_NEXT(reinterpret_cast<const uint8_t *>(s.data()), i, n, c);
        // u_foldCase maps one character to one character, which keeps positions intact: sharp s
        // stays a single entry and does not become ss.
        out.push_back(u_foldCase(c < 0 ? 0xfffd : c, U_FOLD_CASE_DEFAULT));
    }
    return out;
}

// Returns the 1-based character position of the first match at or after start, or 0 when there is
// none.
long referenceInStr(const std::string &haystack, const std::string &needle, long start)
{
    // Starts below 1 count as 1; otherwise start - 1 would turn into a huge unsigned index below.
    if (start < 1)
        start = 1;
    const std::vector<UChar32> h = referenceFolded(haystack), n = referenceFolded(needle);
    // This has to come before the empty needle's answer. start - 1 may equal the length: an empty
    // needle in "abc" is found at 4, just past the end, but from 5 the answer is 0.
    if (std::size_t(start - 1) > h.size())
        return 0;
    if (n.empty())
        return start;
    // Written as a sum, since h.size() - n.size() would wrap round for a needle longer than the
    // haystack. The bound also keeps h[i + k] inside the haystack in the inner loop.
    for (std::size_t i = std::size_t(start - 1); i + n.size() <= h.size(); ++i) {
        std::size_t k = 0;
        while (k < n.size() && h[i + k] == n[k])
            ++k;
        if (k == n.size())
            return long(i + 1);
    }
    return 0;
}

// ---- helpers ---------------------------------------------------------------------------------

// UCS-2 little-endian bytes of the given code units.
Bytes ucs2(std::initializer_list<std::uint16_t> units)
{
    Bytes out;
    for (std::uint16_t u : units) {
        // Low byte first: 0x65e5 is stored as e5 65.
        out.push_back(std::uint8_t(u & 0xff));
        out.push_back(std::uint8_t(u >> 8));
    }
    return out;
}

Bytes bytes(std::initializer_list<int> list)
{
    Bytes out;
    for (int b : list)
        out.push_back(std::uint8_t(b));
    return out;
}

// The first operand is taken by value, so appending changes a copy, and the shared mark ff in the
// case table can be used again and again.
Bytes concat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Two digits and a space per byte, for failure messages: the bytes 0x41 and 0x00 print as "41 00
// ".
std::string hex(const Bytes &b)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

// For an empty vector data() may be null, so the decoder has to accept a null pointer with length
// 0.
std::string decode(const Bytes &b) { return decodeJet4Text(b.data(), b.size()); }

} // namespace

// ---- decoding --------------------------------------------------------------------------------

TEST(Jet4TextDecoding, SameBytesAsTheReferenceOnEveryKindOfInput)
{
    const Bytes ff = bytes({0xff, 0xfe});
    struct Case {
        const char *what;
        Bytes stored;
        std::string text; // what it must decode to, besides agreeing with the reference
    };
    // Some expected texts are split into two literals before a letter such as b or e: a hex escape
    // takes in the hex digits that follow it, so an unsplit b would become part of the escape.
    const Case cases[] = {
        {"empty", {}, ""},
        {"one byte", bytes({'A'}), ""},
        {"ASCII", ucs2({'H', 'e', 'l', 'l', 'o'}), "Hello"},
        {"odd byte count: the half unit dropped", concat(ucs2({'a', 'b'}), bytes({'c'})), "ab"},
        {"Latin-1", ucs2({0xe4, 0xdf, 'x'}), "\xc3\xa4\xc3\x9fx"},
        {"ASCII's edges", ucs2({0x7f, 0x80, 'a', 0x7f}), "\x7f\xc2\x80" "a\x7f"},
        {"BMP", ucs2({0x65e5, 0x672c, 0x20ac}), "\xe6\x97\xa5\xe6\x9c\xac\xe2\x82\xac"},
        {"U+0000 kept", ucs2({'a', 0, 'b'}), std::string("a\0b", 3)},
        {"surrogate pair", ucs2({0xd83d, 0xde00}), "\xf0\x9f\x98\x80"},
        {"pair between ASCII", ucs2({'<', 0xd83d, 0xde00, '>'}), "<\xf0\x9f\x98\x80>"},
        {"two pairs", ucs2({0xd800, 0xdc00, 0xdbff, 0xdfff}), "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        {"high alone at the start", ucs2({0xd800, 'x'}), "\xef\xbf\xbdx"},
        {"high alone in the middle", ucs2({'a', 0xd800, 'b'}), "a\xef\xbf\xbd" "b"},
        {"high alone at the end", ucs2({'a', 0xdbff}), "a\xef\xbf\xbd"},
        {"low alone at the start", ucs2({0xdc00, 'x'}), "\xef\xbf\xbdx"},
        {"low alone in the middle", ucs2({'a', 0xdfff, 'b'}), "a\xef\xbf\xbd" "b"},
        {"low alone at the end", ucs2({'a', 0xdc00}), "a\xef\xbf\xbd"},
        {"low then high", ucs2({0xdc00, 0xd800}), "\xef\xbf\xbd\xef\xbf\xbd"},
        {"two highs then a low", ucs2({0xd800, 0xd801, 0xdc01}), "\xef\xbf\xbd\xf0\x90\x90\x81"},
        {"high then half a unit", concat(ucs2({0xd800}), bytes({0x00})), "\xef\xbf\xbd"},
        {"not compressed: FE FF", concat(bytes({0xfe, 0xff}), ucs2({'a'})), "\xef\xbf\xbe" "a"},
        {"compressed, nothing after the mark", ff, ""},
        {"compressed ASCII", concat(ff, bytes({'H', 'i'})), "Hi"},
        {"compressed Latin-1", concat(ff, bytes({0xe4, 'x', 0xff})), "\xc3\xa4x\xc3\xbf"},
        {"compressed, a UCS-2 run inside", concat(ff, bytes({'a', 0, 0xa9, 0x03, 0, 'b'})), "a\xce\xa9" "b"},
        {"compressed, ends inside a UCS-2 run", concat(ff, bytes({'a', 0, 0x41, 0x00})), "aA"},
        {"compressed, half a unit at the end", concat(ff, bytes({'a', 0, 0x41, 0x00, 0x42})), "aA"},
        {"compressed, a toggle at the very end", concat(ff, bytes({'a', 0})), "a"},
        {"compressed, two toggles: an empty run", concat(ff, bytes({'a', 0, 0, 'b'})), "ab"},
        {"compressed, a pair in a UCS-2 run", concat(ff, bytes({0, 0x3d, 0xd8, 0x01, 0xde, 0, 'z'})),
         "\xf0\x9f\x98\x81z"},
        // The units are joined over the whole value: a pair split by an empty run still pairs.
        {"compressed, a pair split by toggles", concat(ff, bytes({0, 0x3d, 0xd8, 0, 0, 0x01, 0xde})),
         "\xf0\x9f\x98\x81"},
        {"compressed, a high then a one-byte run", concat(ff, bytes({0, 0x3d, 0xd8, 0, 'x'})), "\xef\xbf\xbdx"},
        {"compressed, a low alone", concat(ff, bytes({0, 0x05, 0xdc, 0, 'x'})), "\xef\xbf\xbdx"},
        {"compressed, a high at the end", concat(ff, bytes({'a', 0, 0x01, 0xd8})), "a\xef\xbf\xbd"},
        {"compressed, a unit whose low byte is 0 is a toggle", concat(ff, bytes({0, 0x00, 0x01})), "\x01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + hex(c.stored));
        // The hand-written text is checked as well as the reference, so a mistake shared by the
        // decoder and the reference would still show.
        EXPECT_EQ(decode(c.stored), c.text);
        EXPECT_EQ(decode(c.stored), referenceDecode(c.stored));
    }
}

TEST(Jet4TextDecoding, SameBytesAsTheReferenceOnRandomInput)
{
    // A fixed seed makes each run draw the same values, so a failure can be repeated.
    std::mt19937 rng(20261215);
    // Units drawn from each range that takes its own path, surrogates and zero bytes often.
    const std::uint16_t samples[] = {'a', 'Z', ' ', 0x7f, 0x80, 0xe9, 0xff, 0x100, 0x3a9, 0x7ff, 0x800, 0x65e5,
                                     0xd800, 0xd83d, 0xdbff, 0xdc00, 0xde00, 0xdfff, 0xe000, 0xfffd, 0xffff, 0x0000};
    // One draw in four takes a sample, one takes printable ASCII (0x20 plus 0 to 94, thus 0x20 to
    // 0x7e), and the other two take any 16-bit value.
    auto unit = [&]() -> std::uint16_t {
        switch (rng() % 4) {
        case 0: return samples[rng() % std::size(samples)];
        case 1: return std::uint16_t(0x20 + rng() % 0x5f);
        default: return std::uint16_t(rng());
        }
    };
    for (int round = 0; round < 20000; ++round) {
        Bytes b;
        const bool compressed = rng() % 2;
        if (compressed)
            b = {0xff, 0xfe};
        const int length = int(rng() % 40);
        for (int k = 0; k < length; ++k) {
            // The kind of piece is drawn without following the current mode: about one in five is
            // a toggle, two in five a single byte, two in five a whole unit. Single bytes thus
            // land in two-byte runs and units in one-byte runs, which gives shifted units and
            // stray surrogates.
            if (compressed && rng() % 5 == 0) {
                b.push_back(0); // a toggle
            } else if (compressed && rng() % 2) {
                b.push_back(std::uint8_t(rng() % 2 ? 0x20 + rng() % 0x5f : rng())); // as stored in a one-byte run
            } else {
                const std::uint16_t u = unit();
                b.push_back(std::uint8_t(u & 0xff));
                b.push_back(std::uint8_t(u >> 8));
            }
        }
        // With no units drawn, this can also cut the mark itself down to a lone FF, which must
        // then be read as plain text of one byte and give nothing.
        if (!b.empty() && rng() % 4 == 0)
            b.pop_back(); // an odd count
        ASSERT_EQ(decode(b), referenceDecode(b)) << hex(b);
    }
}

TEST(Jet4TextDecoding, LongValuesAsOneRunEach)
{
    // A long ASCII memo, and one with a character of each width at both ends of the runs.
    std::vector<std::uint16_t> units;
    // The % 1000 test has to come first: 999 is also a multiple of 333 and must give the
    // three-byte character. ASCII runs between the wider characters reach 332 units, and the
    // surrogate pair added below ends the value with a four-byte one.
    for (int i = 0; i < 20000; ++i)
        units.push_back(std::uint16_t(i % 1000 == 999 ? 0x65e5 : i % 333 == 0 ? 0xe9 : 'a' + i % 26));
    units.push_back(0xd83d);
    units.push_back(0xde00);
    Bytes plain;
    for (std::uint16_t u : units) {
        plain.push_back(std::uint8_t(u & 0xff));
        plain.push_back(std::uint8_t(u >> 8));
    }
    EXPECT_EQ(decode(plain), referenceDecode(plain));
    Bytes compressed = {0xff, 0xfe};
    for (int i = 0; i < 20000; ++i)
        compressed.push_back(std::uint8_t(i % 500 == 0 ? 0xe9 : 'a' + i % 26));
    EXPECT_EQ(decode(compressed), referenceDecode(compressed));
    // The 40 multiples of 500 below 20000 hold 0xe9, which takes two bytes in UTF-8; the other
    // characters take one.
    EXPECT_EQ(decode(compressed).size(), 20000u + 40u);
}

// ---- InStr -----------------------------------------------------------------------------------

TEST(InStrFastPaths, SamePositionsAsTheReference)
{
    struct Case {
        const char *what, *hay, *needle;
        long start, position;
    };
    // Positions count characters, not bytes: in the case of the two accented words the second word
    // starts at byte 8 but at position 7, since the first letter takes two bytes. The row with 1L
    // << 40 relies on a 64-bit long.
    const Case cases[] = {
        {"ASCII, other case", "Hello World", "WORLD", 1, 7},
        {"only A-Z fold: @ is not `", "a`b", "@", 1, 0},
        {"only A-Z fold: [ is not {", "a{b[", "[", 1, 4},
        {"first of several", "abcabcabc", "CA", 1, 3},
        {"from a start", "abcabcabc", "abc", 2, 4},
        {"at the start position itself", "abcabc", "abc", 4, 4},
        {"match at the very end", "xxxxab", "AB", 1, 5},
        {"one short of the end", "xxxxa", "AB", 1, 0},
        {"needle longer than haystack", "ab", "abc", 1, 0},
        {"empty haystack", "", "a", 1, 0},
        {"empty needle", "abc", "", 1, 1},
        {"empty needle from a start", "abc", "", 3, 3},
        {"empty needle just past the end", "abc", "", 4, 4},
        {"empty needle beyond the end", "abc", "", 5, 0},
        {"both empty", "", "", 1, 1},
        {"start below 1", "abc", "a", -5, 1},
        {"start 0", "abc", "c", 0, 3},
        {"start beyond the end", "abc", "a", 9, 0},
        {"start far beyond", "abc", "a", 1L << 40, 0},
        {"partial match then a real one", "aab", "ab", 1, 2},
        {"accented, positions in characters", "\xc3\x84rger \xc3\xa4rger", "\xc3\xa4R", 2, 7},
        {"accented capital folds", "stra\xc3\x9f" "e \xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9", 1, 8},
        {"BMP", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xe8\xaa\x9e", 1, 3},
        {"beyond the BMP counts as one", "\xf0\x9f\x98\x80x", "X", 1, 2},
        // Simple folding, one character to one: ß does not match "ss", nor ﬁ "fi".
        {"sharp s is not ss", "strasse", "\xc3\x9f", 1, 0},
        {"ss is not sharp s", "stra\xc3\x9f" "e", "ss", 1, 0},
        {"capital sharp s folds to sharp s", "stra\xc3\x9f" "e", "\xe1\xba\x9e", 1, 5},
        {"ligature is not fi", "file", "\xef\xac\x81", 1, 0},
        {"ligature finds itself", "a\xef\xac\x81le", "\xef\xac\x81", 1, 2},
        {"final sigma matches sigma", "\xce\xbb\xce\xbf\xce\xb3\xce\xbf\xcf\x82", "\xce\xa3", 1, 5},
        {"capital sigma matches sigma", "\xce\xa3\xce\xb9", "\xcf\x83", 1, 1},
        {"dotted capital I is not i", "istanbul", "\xc4\xb0", 1, 0},
        {"dotless i is not I", "Istanbul", "\xc4\xb1", 1, 0},
        {"I matches i (no Turkish rules)", "DIYARBAKIR", "diyar", 1, 1},
        {"Kelvin sign matches k", "ok", "\xe2\x84\xaa", 1, 2},
        {"k matches Kelvin sign", "o\xe2\x84\xaa", "K", 1, 2},
        {"long s matches s", "\xc5\xbfun", "SUN", 1, 1},
        {"micro sign matches mu", "5 \xc2\xb5m", "\xce\x9c", 1, 3},
        {"invalid byte is one character", "a\xff" "b", "B", 1, 3},
        {"invalid byte matches U+FFFD", "a\xff" "b", "\xef\xbf\xbd", 1, 2},
        {"truncated sequence", "a\xe6\x97" "b", "b", 1, 3},
        {"truncated sequence at the end", "ab\xe6\x97", "\xef\xbf\xbd", 1, 3},
        {"encoded surrogate: three characters", "a\xed\xa0\x80" "b", "b", 1, 5},
        {"ASCII needle after multibyte", "\xc3\xa4\xc3\xa4\xc3\xa4x", "X", 2, 4},
        {"ASCII needle before start", "xaaa", "x", 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The reference is held to the hand-written position too, since the random tests below use
        // it as their yardstick.
        EXPECT_EQ(referenceInStr(c.hay, c.needle, c.start), c.position);
        EXPECT_EQ(inStr(c.hay, c.needle, c.start), c.position);
    }
}

TEST(InStrFastPaths, SamePositionsAsTheReferenceOnRandomStrings)
{
    std::mt19937 rng(9);
    // Besides letters and characters that fold to them, the list holds broken UTF-8 pieces.
    // Neighbours can complete each other: c3 followed by 80 is a valid accented letter, so what is
    // damaged depends on the whole string.
    const char *pieces[] = {"a", "A", "b", "B", "k", "K", "s", "S", "i", "I", " ", "@", "`", "[", "{", "\x7f", "\xc3\xa4", "\xc3\x84",
                            "\xc3\x9f", "\xe1\xba\x9e", "\xef\xac\x81", "\xce\xa3", "\xcf\x83", "\xcf\x82",
                            "\xc4\xb0", "\xc4\xb1", "\xe2\x84\xaa", "\xc5\xbf", "\xe6\x97\xa5", "\xf0\x9f\x98\x80",
                            "\xff", "\xc3", "\xe6\x97", "\xed\xa0\x80", "\x80"};
    auto text = [&](int maxPieces) {
        std::string s;
        // maxPieces + 1 makes both ends possible, from an empty text to maxPieces pieces.
        const int count = int(rng() % std::uint32_t(maxPieces + 1));
        for (int k = 0; k < count; ++k)
            s += pieces[rng() % std::size(pieces)];
        return s;
    };
    for (int round = 0; round < 50000; ++round) {
        const std::string hay = text(24);
        std::string needle;
        if (!hay.empty() && rng() % 2) { // a part of the haystack, with its case changed at random
            // from and the length count bytes, so the needle may begin or end inside a multibyte
            // character. substr cuts it at the haystack's end, and a drawn length of 0 gives an
            // empty needle. The hay.empty() test above keeps the modulus from being 0.
            const std::size_t from = rng() % hay.size();
            needle = hay.substr(from, rng() % 6);
            for (char &ch : needle)
                if (rng() % 2 && ch >= 'a' && ch <= 'z')
                    ch = char(ch - 32);
        } else {
            needle = text(3);
        }
        // From -2 to 27, which covers starts below 1 and starts beyond the end of short haystacks.
        const long start = long(rng() % 30) - 2;
        ASSERT_EQ(inStr(hay, needle, start), referenceInStr(hay, needle, start))
            << "\"" << hay << "\" / \"" << needle << "\" from " << start;
    }
}

TEST(InStrFastPaths, LongAsciiHaystacksAtEveryOffset)
{
    // Needles whose first character is ASCII skip ASCII eight bytes at a time: the match, a
    // near miss or a character that folds to ASCII (the Kelvin sign to k) is placed at every
    // offset from such a block's start, with ASCII or accents around it.
    struct Case {
        const char *what, *inside, *needle;
    };
    const Case cases[] = {
        {"the needle itself", "quokka", "quokka"},
        {"in capitals", "QUOKKA", "quokka"},
        {"capital needle", "quokka", "QUOKKA"},
        {"a near miss first", "quokk quokka", "quokka"},
        {"Kelvin sign first", "\xe2\x84\xaaiwi", "kiwi"},
        {"long s first", "\xc5\xbfun", "sun"},
        {"@ is not `", "`ab@ab", "@AB"},
        {"not there", "quok", "quokka"},
        {"accent first", "\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"},
    };
    // Up to 19 characters in front put the inserted text at each offset within an eight-byte block
    // and beyond two whole blocks. With after = 0 the haystack ends right behind it, and 9 leaves
    // more than one block to read.
    for (const Case &c : cases)
        for (const char *around : {"x", "\xc3\xa4"})
            for (int before = 0; before < 20; ++before)
                for (int after : {0, 1, 9}) {
                    std::string hay;
                    // With accents, characters 0, 3, 6 and so on take two bytes, so byte offsets
                    // and positions drift apart: before = 4 gives 6 bytes for 4 characters.
                    for (int k = 0; k < before; ++k)
                        hay += k % 3 ? "x" : around;
                    hay += c.inside;
                    hay += std::string(std::size_t(after), 'y');
                    // Start 9 lies behind the match for small values of before, and even past the
                    // end of the shortest haystacks, where the answer has to be 0.
                    for (long start : {1L, 2L, 9L})
                        ASSERT_EQ(inStr(hay, c.needle, start), referenceInStr(hay, c.needle, start))
                            << c.what << ": \"" << hay << "\" from " << start;
                }
}

// ---- sort keys ---------------------------------------------------------------------------------

namespace {

// ICU's own sort key, built as the collation is defined (the root order, case not counted), of
// the text as UTF-16, without its terminating zero.
std::string referenceSortKey(std::string_view s)
{
    // Opened on the first call and used again by the later ones, which come by the thousand in the
    // random test.
    static UCollator *coll = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator *c = ucol_open("", &status);
        // Secondary strength compares letters and accents but leaves out case, so a and A have the
        // same key.
        ucol_setStrength(c, UCOL_SECONDARY);
        return c;
    }();
    // UTF-16 needs no more units than UTF-8 has bytes: a four-byte character becomes two units,
    // and an ill-formed byte at most one U+FFFD. The extra unit leaves room for a terminating
    // zero.
    std::u16string u(s.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Ill-formed input is replaced by U+FFFD instead of making the call fail, so damaged texts get
    // a key as well.
    u_strFromUTF8WithSub(reinterpret_cast<UChar *>(u.data()), int32_t(u.size()), &length, s.data(), int32_t(s.size()),
                         0xfffd, nullptr, &status);
    // The buffer must hold the whole key, since ucol_getSortKey returns the length it needs even
    // when that is more than it was given. A text of 3 units gets 40 bytes.
    std::string key(std::size_t(length) * 8 + 16, '\0');
    const int32_t n = ucol_getSortKey(coll, reinterpret_cast<const UChar *>(u.data()), length,
                                      reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
    // n counts the terminating zero, which is taken off here.
    key.resize(std::size_t(n - 1));
    return key;
}

} // namespace

TEST(SortKeyFastPath, SameBytesAsIcu)
{
    // ASCII texts have their keys written from a table; the rest are ICU's. Both must be ICU's
    // very bytes, or texts of the two kinds would be ordered against each other wrongly.
    const std::string cases[] = {
        "", "a", "A", "Customer 12 order", "customer 12 ORDER", "\t\n\x0b\x0c\r", std::string("a\0b", 3),
        "\x01\x02\x7f", "\x7f" "a", "-", "--", "-a-", "a-b", "a,b", ", ,", "!\"#$%&'()*+,-./", ":;<=>?@[\\]^_`{|}~",
        "0123456789", "9-8-7", "~!~!", "a~a!a", std::string(32, 'x'), std::string(33, 'x'), std::string(34, 'x'),
        std::string(66, 'x'), std::string(67, 'x'), std::string(100, '-'), std::string(40, '\x01') + "b",
        "\xc3\xa4pple", "apple \xc3\xa4", "l\xc2\xb7l", "L\xc2\xb7", "stra\xc3\x9f" "e", "\xe6\x97\xa5\xe6\x9c\xac",
        "a\xff" "b", "\xc3", "\xf0\x9f\x98\x80x",
    };
    // The x texts of 32 to 34 and of 66 and 67 characters lie around one and two full groups of 33
    // equal weights, where the way the secondary level counts them changes.
    for (const std::string &s : cases)
        EXPECT_EQ(sortKey(s), referenceSortKey(s)) << "\"" << s << "\"";
}

TEST(SortKeyFastPath, SameBytesAsIcuOnRandomAsciiTexts)
{
    // Every ASCII character, with runs of punctuation (two-byte weights whose first byte is written
    // once per run) and of the same letter, and lengths past the 33 weights a secondary byte counts.
    std::mt19937 rng(11);
    const std::string alike[] = {"--", ",,", "((", "<=>", "~~~", "aaaa", "  ", "00", "'", "Customer "};
    for (int round = 0; round < 20000; ++round) {
        std::string s;
        const int length = int(rng() % 90);
        // Whole pieces are added until length is reached, so the text may run over by up to eight
        // characters ("Customer " has nine). A length of 0 tests the empty text.
        while (int(s.size()) < length) {
            if (rng() % 4 == 0)
                s += alike[rng() % std::size(alike)];
            else
                s += char(rng() % 0x80);
        }
        ASSERT_EQ(sortKey(s), referenceSortKey(s)) << "\"" << s << "\"";
    }
}
