/*
 * Builds texts in fixed buffers for message boxes, formats durations and loads the first-names
 * list. Both message functions repair a text that the buffer cut in the middle of a UTF-8
 * character before they show it. The list loader reports an unreadable file through ShowMessage.
 */
#include "core/Services.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

std::string ProgramPath()
{
    char sz[4096];
    const ssize_t n = readlink("/proc/self/exe", sz, sizeof sz - 1);
    if (n <= 0)
        return {};
    // readlink adds no terminator, so the length has to come from its return value.
    return std::string(sz, static_cast<std::size_t>(n));
}

// Drops an incomplete UTF-8 sequence that a cut left at the end.
void TrimPartialUtf8(std::string& str)
{
    const std::size_t nSize = str.size();
    // Walks back over continuation bytes to the lead byte and compares the length it announces
    // with the bytes present: E2 82 needs 3 but has 2, so both go. Three continuation bytes in a
    // row end the loop without a change, since their lead byte can only belong to a complete
    // four-byte character.
    for (std::size_t k = 1; k <= 3 && k <= nSize; ++k) {
        const auto c = static_cast<unsigned char>(str[nSize - k]);
        if ((c & 0xC0) == 0x80)
            continue;
        const std::size_t nNeed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (nNeed > k)
            str.erase(nSize - k);
        return;
    }
}

} // namespace

void AssertReport(const char* szModule, unsigned long nLine, const char* szExpression)
{
    char sz[8192];
    std::snprintf(sz, sizeof sz,
                  "Assertion Failed!\n\n\n%s\n\n\nProgram: %s\nFile: %s\nLine: %lu\n\n\n"
                  "Press YES to abort the application or NO to continue",
                  szExpression ? szExpression : "", ProgramPath().c_str(), szModule ? szModule : "", nLine);
    std::string strText(sz);
    // A full buffer means the report may have been cut; a text that just fits passes through the
    // trim unchanged.
    if (strText.size() == sizeof sz - 1)
        TrimPartialUtf8(strText);
    if (MessageBox::Show(strText, MessageBox::MB_YESNO | MessageBox::MB_ICONSTOP) == MessageBox::IDYES) {
        // At once: no clean-up runs on state that has just proved wrong.
        std::fflush(nullptr);
        std::_Exit(0);
    }
}

int ShowMessage(MessageBox::Type nType, const char* szFormat, ...)
{
    char sz[512];
    va_list args;
    va_start(args, szFormat);
    const int n = std::vsnprintf(sz, sizeof sz, szFormat, args);
    va_end(args);
    // A negative result is a formatting error, after which the buffer's content cannot be relied
    // on.
    std::string strText(n < 0 ? "" : sz);
    if (n >= static_cast<int>(sizeof sz))
        TrimPartialUtf8(strText);
    return MessageBox::Show(strText, nType);
}

void FormatDuration(unsigned long nSeconds, std::string& strOut, int nStyle)
{
    const unsigned long h = nSeconds / 3600;
    const unsigned long m = (nSeconds % 3600) / 60;
    const unsigned long s = nSeconds % 60;
    char sz[64];
    // Parts that are zero are left out here, so 3605 gives "1h 5s " and 0 gives an empty string.
    if (nStyle == 1) {
        strOut.clear();
        if (h > 0) {
            std::snprintf(sz, sizeof sz, "%luh ", h);
            strOut += sz;
        }
        if (m > 0) {
            std::snprintf(sz, sizeof sz, "%lum ", m);
            strOut += sz;
        }
        if (s > 0) {
            std::snprintf(sz, sizeof sz, "%lus ", s);
            strOut += sz;
        }
        return;
    }
    std::snprintf(sz, sizeof sz, "%02lu:%02lu:%02lu", h, m, s);
    strOut = sz;
}

void LoadArtistFirstNames(const std::string& strPath, std::set<std::string>& setFirstNames)
{
    setFirstNames.clear();
    if (strPath.empty())
        return;
    std::string strWhy;
    const std::optional<std::string> text = FileSystem::ReadFile(strPath, FileSystem::kMaxTextListBytes, &strWhy);
    if (!text) {
        ShowMessage(MessageBox::MB_ICONEXCLAMATION, "Could not open the artist first names file '%s'! (%s)",
                    strPath.c_str(), strWhy.c_str());
        return;
    }
    std::size_t pos = 0;
    while (pos < text->size()) {
        std::size_t nEnd = text->find('\n', pos);
        if (nEnd == std::string::npos)
            nEnd = text->size();
        std::string_view line(text->data() + pos, nEnd - pos);
        // For a last line without a newline this steps past the end and finishes the loop.
        pos = nEnd + 1;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' ||
                                 line.back() == '\v' || line.back() == '\f'))
            line.remove_suffix(1);
        // Blanks are trimmed at the end only, so an indented ';' or '#' does not start a comment.
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        setFirstNames.insert(Text::ToUpper(line));
    }
}
