// The exclusions file: any text gives artist/album pattern pairs, upper
// case, and every pattern of a line matches itself.

#include "FuzzSupport.h"

#include "database/Database.h"
#include "database/Filters.h"
#include "platform/Text.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

// The patterns of a line, split where MatchPatternList splits.
std::vector<std::string_view> Patterns(std::string_view strLine)
{
    // Leading separators are skipped before a pattern starts, so runs of them give no empty
    // pattern: "A, B;" gives "A" and "B", and a line of separators alone gives nothing.
    std::vector<std::string_view> vec;
    std::size_t i = 0;
    while (i < strLine.size()) {
        const std::size_t nStart = strLine.find_first_not_of(", ;", i);
        if (nStart == std::string_view::npos)
            break;
        std::size_t nEnd = strLine.find_first_of(", ;", nStart);
        if (nEnd == std::string_view::npos)
            nEnd = strLine.size();
        vec.push_back(strLine.substr(nStart, nEnd - nStart));
        i = nEnd;
    }
    return vec;
}

void CheckLine(const std::string& strLine)
{
    // Upper-casing text that is already upper case changes nothing, so equality shows that
    // ReadExclusions folded the line.
    FUZZ_CHECK(Text::ToUpper(strLine) == strLine);
    for (std::string_view strPattern : Patterns(strLine)) {
        // The wildcards in a pattern must accept themselves too, first with the pattern alone and
        // then as one entry of its whole line.
        FUZZ_CHECK(WildcardMatch(strPattern, strPattern));
        FUZZ_CHECK(MatchPatternList(strLine, strPattern));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzQuietMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    CDatabaseSettings settings;
    settings.m_strExclusionList = FuzzDir() + "/exclusions.txt";
    FuzzWriteFile(settings.m_strExclusionList, pData, nSize);
    ReadExclusions(settings);
    // Both vectors are read by the same index below; unequal lengths would break the pairs and run
    // past the shorter one.
    FUZZ_CHECK(g_vecExcludeArtists.size() == g_vecExcludeAlbums.size());
    for (std::size_t i = 0; i < g_vecExcludeArtists.size(); ++i) {
        CheckLine(g_vecExcludeArtists[i]);
        CheckLine(g_vecExcludeAlbums[i]);
    }
    return 0;
}
