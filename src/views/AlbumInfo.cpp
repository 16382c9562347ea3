/*
 * Shows one album's display texts as rows of a two-column tree and applies menu commands to the
 * attributes of many albums. The two functions meet in the cached display texts: a command changes
 * the fields and then invalidates the texts, and filling the tree calls FillDisplayTexts before
 * any text is read. A tree already filled keeps its old rows until it is filled again.
 */
#include "views/AlbumInfo.h"

#include "database/Records.h"
#include "views/AlbumListCtrl.h"

#include <QtWidgets/QTreeWidget>


void FillAlbumInfo(CAlbum& album, const CAlbumListCtrl& list, QTreeWidget& lvwInfo)
{
    lvwInfo.setUpdatesEnabled(false);
    lvwInfo.clear();
    FillDisplayTexts(album);
    const QStringList lstHeadings = list.ColumnHeadings();
    QList<QTreeWidgetItem*> lstRows;
    // Bounded by both the headings and ALBUM_COLUMNS, so neither the heading list nor
    // m_astrDisplay is read past its end.
    for (int i = 0; i < lstHeadings.size() && i < ALBUM_COLUMNS; ++i) {
        auto* pItem = new QTreeWidgetItem;
        pItem->setText(0, lstHeadings[i].left(255) + QLatin1Char(':'));
        pItem->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        const std::string_view strValue = (i == 0 && list.GetView() == LVV_ICON)
                                              ? std::string_view(album.m_strName)
                                              : album.m_astrDisplay[static_cast<std::size_t>(i)];
        pItem->setText(1, QString::fromUtf8(strValue.data(), static_cast<qsizetype>(strValue.size())));
        lstRows.push_back(pItem);
    }
    lvwInfo.addTopLevelItems(lstRows);
    lvwInfo.setUpdatesEnabled(true);
}

bool ApplyAttributeCommand(int nCommand, const std::deque<CAlbum*>& dqAlbums, std::int32_t lNewDate)
{
    bool bTrees = false;
    for (CAlbum* pAlbum : dqAlbums) {
        if (!pAlbum)
            continue;
        switch (nCommand) {
        case ID_NEW_TODAY:
        case ID_NEW_DATE:
            pAlbum->m_dwFlags |= AF_NEW;
            pAlbum->m_lNewDate = lNewDate;
            bTrees = true;
            break;
        case ID_NEW_NO:
            pAlbum->m_dwFlags &= ~AF_NEW;
            bTrees = true;
            break;
        case ID_FAVOURITE_YES:
            pAlbum->m_dwFlags |= AF_FAVOURITE;
            bTrees = true;
            break;
        case ID_FAVOURITE_NO:
            pAlbum->m_dwFlags &= ~AF_FAVOURITE;
            bTrees = true;
            break;
        default:
            // The rank is the distance from ID_RANK_NONE: 10100 gives 0 and 10103 gives 3. Ids
            // outside the range change no field, and bTrees stays false.
            if (nCommand >= ID_RANK_NONE && nCommand <= ID_RANK_LAST)
                pAlbum->m_lRank = nCommand - ID_RANK_NONE;
            break;
        }
        InvalidateDisplayTexts(*pAlbum);
    }
    return bTrees;
}
