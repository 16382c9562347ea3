#pragma once
// The one place for text rules. Texts are UTF-8 std::string; invalid UTF-8
// bytes pass through unchanged (each compares as its own byte value).

#include <string>
#include <string_view>

namespace Text {

// Unicode-aware case mapping of UTF-8 text.
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);

// Case-folded form for comparing and searching without regard to case.
// Computing it once per item and comparing folded keys with plain byte
// comparison orders exactly like CompareNoCase.
std::string Fold(std::string_view s);

// <0, 0, >0 like strcmp, ignoring case.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Position of needle in haystack ignoring case, or std::string::npos.
std::size_t FindNoCase(std::string_view haystack, std::string_view needle);
inline bool ContainsNoCase(std::string_view haystack, std::string_view needle)
{
    return FindNoCase(haystack, needle) != std::string::npos;
}

bool IsValidUtf8(std::string_view s);

// The value of a hex digit in either letter case, or -1.
inline int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace Text
