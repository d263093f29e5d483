#include "db/JetText.h"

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

std::u16string toUtf16(std::string_view s)
{
    std::u16string out(s.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), &length, s.data(),
                         int32_t(s.size()), 0xfffd, nullptr, &status);
    out.resize(U_SUCCESS(status) ? std::size_t(length) : 0);
    return out;
}

// Case-folded code points; one per character, so positions carry over.
std::vector<UChar32> folded(std::string_view s)
{
    std::vector<UChar32> out;
    out.reserve(s.size());
    int32_t i = 0;
    const int32_t n = int32_t(s.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t *>(s.data()), i, n, c);
        out.push_back(u_foldCase(c < 0 ? 0xfffd : c, U_FOLD_CASE_DEFAULT));
    }
    return out;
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

std::string sortKey(std::string_view s)
{
    UCollator *coll = collator();
    if (!coll)
        return std::string(s);
    const std::u16string u = toUtf16(s);
    std::string key(u.size() * 4 + 16, '\0');
    int32_t n = ucol_getSortKey(coll, reinterpret_cast<const UChar *>(u.data()), int32_t(u.size()),
                                reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
    if (n > int32_t(key.size())) {
        key.resize(std::size_t(n));
        n = ucol_getSortKey(coll, reinterpret_cast<const UChar *>(u.data()), int32_t(u.size()),
                            reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
    }
    key.resize(n > 0 ? std::size_t(n - 1) : 0); // without the terminating zero
    return key;
}

long inStr(std::string_view haystack, std::string_view needle, long start)
{
    if (start < 1)
        start = 1;
    const std::vector<UChar32> h = folded(haystack), n = folded(needle);
    if (std::size_t(start - 1) > h.size())
        return 0;
    if (n.empty())
        return start;
    for (std::size_t i = std::size_t(start - 1); i + n.size() <= h.size(); ++i) {
        std::size_t k = 0;
        while (k < n.size() && h[i + k] == n[k])
            ++k;
        if (k == n.size())
            return long(i + 1);
    }
    return 0;
}

} // namespace DatabaseAccess::jet
