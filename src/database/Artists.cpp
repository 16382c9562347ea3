/*
 * Looks artists up in the table g_mapArtists, by id through the map or by a case-blind scan on
 * displayed names, and returns borrowed pointers, null when none fits.
 */
#include "database/Records.h"

#include "platform/Text.h"

CArtistTable g_mapArtists;

CArtist* FindArtist(std::int32_t lId)
{
    auto it = g_mapArtists.find(lId);
    return it == g_mapArtists.end() ? nullptr : it->second.get();
}

CArtist* FindArtistByName(const std::string& strName)
{
    const std::string strDisplayed = DisplayedName(strName);
    for (auto& [lId, pArtist] : g_mapArtists) {
        if (Text::EqualsNoCase(pArtist->m_strName, strDisplayed))
            return pArtist.get();
    }
    return nullptr;
}
