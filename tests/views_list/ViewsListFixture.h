/*
 * Gives each test a small set of linked artist, album and track records without scanning any music
 * files. SetUp prepares the artwork and general settings, the test calls AddAlbum as often as it
 * needs, and TearDown stops the loading threads before it clears the records and frees the
 * artwork. The record tables are global, so tests in one process rely on TearDown to leave them
 * empty.
 */
#pragma once
// A small album database in the record tables, and the artwork lists at
// 100 by 100, for the list and overview tests.

#include "database/Records.h"
#include "artwork/ArtworkLists.h"
#include "plugin/SleeveryMain.h"
#include "support/TempConfig.h"
#include "tokens/TokenParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Tests fill this by position: {"Blue", "River", "Rock", 1991, 3} is a 1991 album with three
// tracks. A new field therefore belongs at the end.
struct AlbumSpec {
    std::string strName;
    std::string strArtist;
    std::string strGenre;
    std::int32_t lYear = 2000;
    std::int32_t lTracks = 1;
    std::uint32_t dwFlags = 0;
    std::int32_t lNewDate = 0;
};

// A derived fixture that overrides SetUp or TearDown must call these too: SetUp first, TearDown
// last.
class ViewsListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ArtworkSettings().SetDefaults();
        ArtworkSettings().m_nImageSizeIndex = 1;  // 100x100
        InitArtwork();
        Core().SetGeneralDefaults();
        Core().m_strIconViewTokens = DEFAULT_ICON_VIEW_TOKENS;
        Core().m_strTileViewTokens = DEFAULT_TILE_VIEW_TOKENS;
    }
    void TearDown() override
    {
        // The service's threads may still be serving the albums' requests.
        StopBackgroundLoading();
        ClearRecords();
        FreeArtwork();
        SetArtworkDevicePixelRatio(0.0);  // back to the screen's
    }

    // The maps own the records, so album pointers kept by a test dangle after this.
    static void ClearRecords()
    {
        g_mapAlbums.clear();
        g_mapArtists.clear();
        g_mapTracks.clear();
    }

    CAlbum* AddAlbum(const AlbumSpec& spec)
    {
        CArtist* pArtist = nullptr;
        // The match is on the displayed name and minds letter case: "River" and "river" become two
        // artists.
        for (auto& [lId, p] : g_mapArtists)
            if (p->m_strName == DisplayedName(spec.strArtist))
                pArtist = p.get();
        if (!pArtist) {
            auto p = std::make_unique<CArtist>();
            p->m_lId = static_cast<std::int32_t>(g_mapArtists.size()) + 1;
            p->m_strRawName = spec.strArtist;
            p->m_strName = DisplayedName(spec.strArtist);
            pArtist = p.get();
            g_mapArtists[p->m_lId] = std::move(p);
        }
        auto p = std::make_unique<CAlbum>();
        // Ids run 1, 2, 3 as the table grows, which holds only while a test erases no entries.
        p->m_lId = static_cast<std::int32_t>(g_mapAlbums.size()) + 1;
        p->m_strRawName = spec.strName;
        p->m_strName = DisplayedName(spec.strName);
        p->m_strGenre = spec.strGenre;
        p->m_strType = "MP3";
        p->m_lYear = spec.lYear;
        p->m_lMinBitrate = p->m_lMaxBitrate = 192;
        p->m_dwFlags = spec.dwFlags;
        p->m_lNewDate = spec.lNewDate;
        p->m_strAlbumPath = "/music/" + spec.strArtist + "/" + spec.strName;
        p->m_pArtist = pArtist;
        for (std::int32_t i = 0; i < spec.lTracks; ++i) {
            auto t = std::make_unique<CTrack>();
            t->m_lId = static_cast<std::int32_t>(g_mapTracks.size()) + 1;
            t->m_strFilename = p->m_strAlbumPath + "/" + std::to_string(i + 1) + ".mp3";
            t->m_pAlbum = p.get();
            p->m_mapTracks[t->m_lId] = t.get();
            g_mapTracks[t->m_lId] = std::move(t);
        }
        pArtist->m_mapAlbums[p->m_lId] = p.get();
        // Taken before the move below, which leaves p null.
        CAlbum* pAlbum = p.get();
        g_mapAlbums[p->m_lId] = std::move(p);
        return pAlbum;
    }

    // Settings written by one test never reach the next.
    CTempConfig m_config;

    std::vector<CAlbum*> AllAlbums() const
    {
        std::vector<CAlbum*> vec;
        for (auto& [lId, p] : g_mapAlbums)
            vec.push_back(p.get());
        return vec;
    }
};
