/*
 * Gives the details tests their common ground. SetUp puts a scripted host into the shared Main()
 * object, Add creates an album and ties its tracks to files of that host, and MakePane opens the
 * pane over whatever the database holds at that moment. A test that adds albums later therefore
 * has to call MakePane again. The tree helpers find and read items by their visible text, so tests
 * compare what a user would see.
 */
#pragma once
// A small album database with host files behind every track, and the
// album details pane over it.

#include "views_list/ViewsListFixture.h"

#include "support/ScriptedHost.h"
#include "views/AlbumListCtrl.h"
#include "views/PaneAlbumDetails.h"

#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeWidget>

#include <memory>
#include <string>
#include <vector>

class DetailsTest : public ViewsListTest {
protected:
    void SetUp() override
    {
        ViewsListTest::SetUp();
        m_pHost = CScriptedHost::Create();
        Main().m_pMJHost = m_pHost;
        Core().m_setFirstNames.clear();
    }
    void TearDown() override
    {
        // The runner is static, so one left set would carry over into the next test, with its
        // lambda still referring to locals of a finished one.
        CPaneAlbumDetails::SetMenuRunner(nullptr);
        m_pPane.reset();
        Main().m_pMJHost.reset();
        Core().m_setFirstNames.clear();
        ViewsListTest::TearDown();
    }

    // An album whose tracks have host files (track numbers 1..n).
    CAlbum* Add(const AlbumSpec& spec, std::int32_t lRank = 0)
    {
        CAlbum* pAlbum = AddAlbum(spec);
        pAlbum->m_lRank = lRank;
        int n = 1;
        for (auto& [lId, pTrack] : pAlbum->m_mapTracks) {
            CScriptedFileData data;
            data.strFilename = pTrack->m_strFilename;
            data.strArtist = spec.strArtist;
            data.strAlbum = spec.strName;
            data.strName = spec.strName + " " + std::to_string(n);
            data.nTrackNumber = n;
            // Reads as minutes and seconds for up to nine tracks; track 2 gives 3:02.
            data.strDurationText = "3:0" + std::to_string(n);
            pTrack->m_pMJFile = m_pHost->AddFile(data);
            ++n;
        }
        return pAlbum;
    }

    void MakePane()
    {
        // Without this, make_unique would build the new pane while the old one was still alive.
        m_pPane.reset();
        m_pPane = std::make_unique<CPaneAlbumDetails>(nullptr);
        // The splitter tests count on this size: 30 percent of the width is x 300.
        m_pPane->resize(1000, 700);
        m_pPane->show();
        m_pPane->FillTrees(false);
    }

    // The texts of an item's children.
    static std::vector<std::string> Children(const QTreeWidgetItem* pItem)
    {
        std::vector<std::string> vec;
        for (int i = 0; pItem && i < pItem->childCount(); ++i)
            vec.push_back(pItem->child(i)->text(0).toStdString());
        return vec;
    }
    static QTreeWidgetItem* Child(QTreeWidgetItem* pItem, const std::string& strText)
    {
        for (int i = 0; pItem && i < pItem->childCount(); ++i)
            if (pItem->child(i)->text(0).toStdString() == strText)
                return pItem->child(i);
        return nullptr;
    }

    // Makes an item of the visible tree current, as a click does.
    void Click(QTreeWidgetItem* pItem) { m_pPane->CurrentTree().m_pTVW->setCurrentItem(pItem); }

    std::vector<std::string> ListedNames() const
    {
        std::vector<std::string> vec;
        for (CAlbum* p : m_pPane->m_plvwDetails->m_dqAlbums)
            vec.push_back(p->m_strName);
        return vec;
    }

    CScriptedHostPtr m_pHost;
    std::unique_ptr<CPaneAlbumDetails> m_pPane;
};
