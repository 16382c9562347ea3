// Template expansion: any template over any record values expands; an
// artwork pattern marks each byte of its result as the template's own or a
// value's, and the template's own bytes are the template's, in order.
//
// Input: the template, then optionally a zero byte and the text every
// record value is set to.

#include "FuzzSupport.h"

#include "database/Records.h"
#include "tokens/TokenParser.h"

#include <QtCore/QCoreApplication>

#include <string>
#include <string_view>
#include <vector>

namespace {

// True when every byte of strResult marked as the template's appears in
// strTemplate in the same order.
bool TemplateBytesInOrder(std::string_view strTemplate, const std::string& strResult,
                          const std::vector<bool>& vecFromTemplate)
{
    std::size_t j = 0;
    for (std::size_t i = 0; i < strResult.size(); ++i) {
        if (!vecFromTemplate[i])
            continue;
        while (j < strTemplate.size() && strTemplate[j] != strResult[i])
            ++j;
        if (j == strTemplate.size())
            return false;
        ++j;
    }
    return true;
}

void CheckArtwork(std::string_view strTemplate, const CAlbum& album)
{
    std::vector<bool> vecFromTemplate;
    const std::string str = ExpandArtworkTokens(strTemplate, album, "/covers/", &vecFromTemplate);
    FUZZ_CHECK(vecFromTemplate.size() == str.size());
    FUZZ_CHECK(TemplateBytesInOrder(strTemplate, str, vecFromTemplate));
    if (strTemplate.find('<') == std::string_view::npos)
        FUZZ_CHECK(str == strTemplate);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv)
{
    static QCoreApplication s_app(*pArgc, *pArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string_view strInput(reinterpret_cast<const char*>(pData), nSize);
    const std::size_t nZero = strInput.find('\0');
    const std::string_view strTemplate = strInput.substr(0, nZero);
    const std::string strValue(nZero == std::string_view::npos ? std::string_view() : strInput.substr(nZero + 1));

    CArtist artist;
    artist.m_lId = 1;
    artist.m_strRawName = strValue;
    artist.m_strName = DisplayedName(strValue);
    CAlbum album;
    album.m_lId = 1;
    album.m_strRawName = strValue;
    album.m_strName = DisplayedName(strValue);
    album.m_strType = strValue;
    album.m_strGenre = strValue;
    album.m_strAlbumPath = strValue;
    album.m_strImagePath = strValue;
    album.m_lYear = static_cast<std::int32_t>(strValue.size());
    album.m_pArtist = &artist;

    for (const CAlbum* pAlbum : {&g_SampleAlbum, static_cast<const CAlbum*>(&album)}) {
        (void)ExpandAlbumTokens(strTemplate, *pAlbum);
        CheckArtwork(strTemplate, *pAlbum);
    }
    (void)ExpandTrackTokens(strTemplate, g_SampleTrack1, TPF_SAMPLE);
    (void)ExpandTrackTokens(strTemplate, g_SampleTrack2, TPF_SAMPLE | TPF_HOSTNAMES);
    return 0;
}
