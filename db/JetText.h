// Jet's rules for text: the collation that orders and compares it (case-insensitive, by the
// Unicode Collation Algorithm) and InStr's case-insensitive search.
#pragma once

#include <string>
#include <string_view>

namespace DatabaseAccess::jet {

// <0, 0, >0: a before, equal to, after b, without regard to case.
int compareText(std::string_view a, std::string_view b);
// Bytes whose memcmp order is compareText's order.
std::string sortKey(std::string_view s);
// Appends sortKey(s) to out: many keys in one buffer, without a string each.
void appendSortKey(std::string &out, std::string_view s);
// The 1-based position (in characters) of the first needle in haystack at or after character
// `start` (1-based), without regard to case; 0 when there is none. An empty needle is found
// at `start`.
long inStr(std::string_view haystack, std::string_view needle, long start = 1);
// inStr(haystack, needle) > 0 where both are ASCII, the needle in small letters: a plain
// comparison of bytes, which is what folding does to ASCII.
bool asciiHolds(std::string_view haystack, std::string_view lowerNeedle);
// Whether every character of text, case folded as inStr folds it, is one of alphabet's (ASCII,
// small letters): when it is not, inStr finds text in no haystack made of those characters.
bool foldsWithin(std::string_view text, std::string_view alphabet);

} // namespace DatabaseAccess::jet
