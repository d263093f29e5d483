#include "db/JetText.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <vector>

namespace DatabaseAccess::jet {

namespace {

struct CollatorDeleter {
    void operator()(UCollator *c) const { ucol_close(c); }
};

// The root collation at secondary strength: letters in alphabetical order, accents counted,
// letter case not - as Jet's "General" order.
UCollator *collator()
{
    thread_local std::unique_ptr<UCollator, CollatorDeleter> coll = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UCollator, CollatorDeleter> c(ucol_open("", &status));
        if (U_SUCCESS(status))
            ucol_setStrength(c.get(), UCOL_SECONDARY);
        return c;
    }();
    return coll.get();
}

// s as UTF-16 into out (invalid UTF-8 as U+FFFD), reusing out's storage.
void toUtf16(std::string_view s, std::u16string &out)
{
    out.resize(s.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), &length, s.data(),
                         int32_t(s.size()), 0xfffd, nullptr, &status);
    out.resize(U_SUCCESS(status) ? std::size_t(length) : 0);
}

// The character of s at byte i, case-folded as u_foldCase() folds it (simple folding: one
// character to one, so positions carry over), and i moved past it. ASCII, most of what is
// searched, is folded here without ICU: only A-Z change.
inline UChar32 nextFolded(const uint8_t *s, int32_t &i, int32_t n)
{
    const uint8_t b = s[i];
    if (b < 0x80) {
        ++i;
        return b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b;
    }
    UChar32 c;
    U8_NEXT(s, i, n, c);
    return u_foldCase(c < 0 ? 0xfffd : c, U_FOLD_CASE_DEFAULT); // invalid UTF-8: one U+FFFD
}

// From byte i on, past the ASCII characters that cannot start a match of a needle whose first
// folded character is the ASCII `lower`, eight at a time while none is `lower`, `upper` (its
// capital, or lower again) or a byte of a longer character: each byte skipped is one character.
int32_t skipAscii(const uint8_t *s, int32_t i, int32_t n, uint8_t lower, uint8_t upper)
{
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    auto hasZeroByte = [](uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
    for (uint64_t w; i + 8 <= n; i += 8) {
        std::memcpy(&w, s + i, 8);
        if ((w & highs) || hasZeroByte(w ^ (ones * lower)) || hasZeroByte(w ^ (ones * upper)))
            break;
    }
    while (i < n && s[i] < 0x80 && s[i] != lower && s[i] != upper)
        ++i;
    return i;
}

} // namespace

int compareText(std::string_view a, std::string_view b)
{
    UCollator *coll = collator();
    if (!coll)
        return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r =
        ucol_strcollUTF8(coll, a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), &status);
    if (U_FAILURE(status))
        return a.compare(b);
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

void appendSortKey(std::string &out, std::string_view s)
{
    UCollator *coll = collator();
    if (!coll) {
        out += s;
        return;
    }
    thread_local std::u16string u;
    toUtf16(s, u);
    const std::size_t at = out.size();
    auto write = [&] {
        return ucol_getSortKey(coll, reinterpret_cast<const UChar *>(u.data()), int32_t(u.size()),
                               reinterpret_cast<uint8_t *>(out.data() + at), int32_t(out.size() - at));
    };
    out.resize(at + u.size() * 4 + 16);
    int32_t n = write();
    if (n > int32_t(out.size() - at)) {
        out.resize(at + std::size_t(n));
        n = write();
    }
    out.resize(at + (n > 0 ? std::size_t(n - 1) : 0)); // without the terminating zero
}

std::string sortKey(std::string_view s)
{
    std::string key;
    appendSortKey(key, s);
    return key;
}

long inStr(std::string_view haystack, std::string_view needle, long start)
{
    if (start < 1)
        start = 1;
    const auto *h = reinterpret_cast<const uint8_t *>(haystack.data());
    const int32_t hn = int32_t(haystack.size());
    int32_t i = 0;
    // Past the characters before start: there must be at least start - 1 of them.
    for (long skip = start - 1; skip > 0; --skip) {
        if (i == hn)
            return 0;
        nextFolded(h, i, hn);
    }

    std::vector<UChar32> n;
    const auto *np = reinterpret_cast<const uint8_t *>(needle.data());
    for (int32_t k = 0; k < int32_t(needle.size());)
        n.push_back(nextFolded(np, k, int32_t(needle.size())));
    if (n.empty())
        return start;

    // Folded as it goes, and done at the first match: a hit near the start of a long memo
    // never folds the rest of it.
    const bool asciiFirst = n[0] < 0x80;
    const uint8_t lower = uint8_t(n[0]), upper = lower >= 'a' && lower <= 'z' ? uint8_t(lower - ('a' - 'A')) : lower;
    for (long position = start; i < hn; ++position) {
        if (asciiFirst) {
            const int32_t skipped = skipAscii(h, i, hn, lower, upper);
            position += skipped - i;
            i = skipped;
            if (i == hn)
                return 0;
        }
        int32_t j = i;
        const bool firstMatches = nextFolded(h, j, hn) == n[0];
        const int32_t next = j;
        if (firstMatches) {
            std::size_t k = 1;
            while (k < n.size() && j < hn && nextFolded(h, j, hn) == n[k])
                ++k;
            if (k == n.size())
                return position;
            if (j == hn) // the haystack ran out before the needle: no later start fits either
                return 0;
        }
        i = next;
    }
    return 0;
}

bool asciiHolds(std::string_view haystack, std::string_view lowerNeedle)
{
    if (lowerNeedle.empty())
        return true;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; };
    const auto *h = reinterpret_cast<const uint8_t *>(haystack.data());
    const auto first = uint8_t(lowerNeedle[0]);
    const auto firstUpper = first >= 'a' && first <= 'z' ? uint8_t(first - ('a' - 'A')) : first;
    const auto last = int32_t(haystack.size() - std::min(haystack.size(), lowerNeedle.size() - 1));
    for (int32_t i = 0; (i = skipAscii(h, i, last, first, firstUpper)) < last; ++i) {
        std::size_t k = 1;
        while (k < lowerNeedle.size() && lower(haystack[i + k]) == lowerNeedle[k])
            ++k;
        if (k == lowerNeedle.size())
            return true;
    }
    return false;
}

bool foldsWithin(std::string_view text, std::string_view alphabet)
{
    const auto *p = reinterpret_cast<const uint8_t *>(text.data());
    for (int32_t k = 0; k < int32_t(text.size());) {
        const UChar32 c = nextFolded(p, k, int32_t(text.size()));
        if (c >= 0x80 || alphabet.find(char(c)) == std::string_view::npos)
            return false;
    }
    return true;
}

} // namespace DatabaseAccess::jet
