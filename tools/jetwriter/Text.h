// Text as Jet 4 stores it: UTF-16 little-endian, or the "compressed Unicode" form that keeps one
// byte for each character below U+0100.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jetwriter::text {

// Throws std::invalid_argument on malformed UTF-8 (the message names `what`).
std::u16string fromUtf8(std::string_view utf8, std::string_view what);

// Plain UTF-16LE bytes.
std::vector<std::uint8_t> utf16Bytes(const std::u16string &text);

// The compressed form when `compress` is set and it is shorter, else plain UTF-16LE.
// Compressed text starts with FF FE; a zero byte switches between one byte per character and
// two, so a character whose low byte is zero (U+0100, U+4E00...) can only be stored plainly.
std::vector<std::uint8_t> jetBytes(const std::u16string &text, bool compress);

// `name` with ASCII letters in lower case: Jet compares names without regard to case.
std::string foldCase(const std::string &name);

} // namespace jetwriter::text
