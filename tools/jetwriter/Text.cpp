/*
 * Turns UTF-8 into UTF-16 and then into little-endian bytes, plain or in a shorter mixed one-byte
 * and two-byte form. Decoding is strict: a bad sequence throws std::invalid_argument, so no
 * partial text is returned. The functions share no state. Case folding is separate and works
 * directly on the UTF-8 bytes.
 */
#include "tools/jetwriter/Text.h"

#include <stdexcept>

namespace jetwriter::text {

namespace {

[[noreturn]] void malformed(std::string_view what)
{
    throw std::invalid_argument("malformed UTF-8 in " + std::string(what));
}

// Decodes the code point starting at `i` and advances past it.
char32_t nextCodePoint(std::string_view s, std::size_t &i, std::string_view what)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    int extra;
    char32_t cp;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        malformed(what);
    }
    // Checked before any continuation byte is read, so the loop below can't index past the end.
    if (i + extra >= s.size())
        malformed(what); // truncated sequence
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            malformed(what);
        cp = cp << 6 | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // Indexed by the number of extra bytes: C0 80 decodes to 0, below the 0x80 minimum for two
    // bytes, and is rejected.
    if (cp < kSmallest[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        malformed(what);
    i += extra + 1;
    return cp;
}

bool oneByte(char16_t c) { return c != 0 && c < 0x100; }

} // namespace

std::u16string fromUtf8(std::string_view utf8, std::string_view what)
{
    std::u16string out;
    // Enough for any input, since no UTF-8 sequence yields more UTF-16 units than it has bytes.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = nextCodePoint(utf8, i, what);
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // Surrogate pair: U+1F600 gives v = 0xF600, hence D83D DE00.
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
    return out;
}

std::vector<std::uint8_t> utf16Bytes(const std::u16string &text)
{
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

// Falls back to plain UTF-16 whenever the compressed form can't hold the text or isn't strictly
// shorter. "abc" takes 5 bytes with the marker instead of 6 and is compressed; "ab" would take 4
// either way and stays plain.
std::vector<std::uint8_t> jetBytes(const std::u16string &text, bool compress)
{
    if (!compress || text.empty())
        return utf16Bytes(text);
    std::vector<std::uint8_t> out{0xFF, 0xFE};
    out.reserve(text.size() + 2);
    bool compressed = true; // the form starts in one-byte mode
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (!oneByte(c) && (c & 0xFF) == 0)
            return utf16Bytes(text); // its first byte would read as the mode switch
        bool wantCompressed = oneByte(c);
        // Leaving two-byte mode for fewer than three one-byte characters costs more than it saves.
        if (wantCompressed && !compressed) {
            // Counting stops at three, which is all the decision needs, so long runs aren't
            // rescanned.
            std::size_t run = 0;
            while (i + run < text.size() && oneByte(text[i + run]) && run < 3)
                ++run;
            wantCompressed = run >= 3;
        }
        if (wantCompressed != compressed) {
            out.push_back(0);
            compressed = wantCompressed;
        }
        out.push_back(static_cast<std::uint8_t>(c));
        if (!compressed)
            out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    if (out.size() >= text.size() * 2)
        return utf16Bytes(text);
    return out;
}

std::string foldCase(const std::string &name)
{
    std::string out = name;
    // Bytes of multi-byte UTF-8 characters fall outside A-Z, so accented letters keep their case
    // and the length never changes.
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace jetwriter::text
