#pragma once
// The one place for text rules. Texts are UTF-8 std::string; invalid UTF-8
// bytes pass through unchanged (each compares as its own byte value).

#include <string>
#include <string_view>

namespace Text {

// Unicode-aware case mapping of UTF-8 text.
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);
// s with only A-Z mapped to a-z; every other byte unchanged. For names
// matched by ASCII rules (file extensions, tag keys).
std::string AsciiLower(std::string_view s);

// Case-folded form for comparing and searching without regard to case.
// Computing it once per item and comparing folded keys with plain byte
// comparison orders exactly like CompareNoCase.
std::string Fold(std::string_view s);
// Fold(s) appended to out, for keys kept side by side in one buffer.
void AppendFold(std::string& out, std::string_view s);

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
// Whether every byte of s is below 0x80.
bool IsAscii(std::string_view s);

// Whether s holds a control character: C0 (tab and line breaks among them),
// DEL or C1.
bool HasControl(std::string_view s);
// s as it is shown: every control character as a space; everything else,
// bytes that are not UTF-8 among it, unchanged. For display only: the
// stored value keeps its characters.
std::string Shown(std::string_view s);
// s as valid UTF-8: each byte that is not part of a valid sequence becomes
// U+FFFD.
std::string ValidUtf8(std::string_view s);
// A field of an exported text file: valid UTF-8 with control characters
// as spaces, so that a field never ends its row or column.
std::string ExportField(std::string_view s);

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
