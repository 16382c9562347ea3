/*
 * Turns the rows of an item model into tab-separated text and writes that to a file chosen in a
 * dialog. The view and album list overloads of ExportList only find the model and pass it on; the
 * model overload asks for the path, builds the whole text in memory through ExportLines and
 * ExportLine, writes it in one go and reports the result.
 */
#include "views/ExportList.h"

#include "controls/FileDialogs.h"
#include "core/SkinColoursQt.h"
#include "controls/Widgets.h"
#include "core/Services.h"
#include "views/PaneHost.h"
#include "core/SleeveryCore.h"
#include "database/DatabaseViews.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "views/AlbumListCtrl.h"

#include <QtCore/QAbstractItemModel>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QWidget>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* FILTER = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||";
constexpr const char* TITLE = "Enter the name of the file to export to";

void InvalidateHost()
{
    if (g_hwndMain)
        g_hwndMain->update();
}

} // namespace

std::string ExportLine(const QAbstractItemModel* pList, int nRow)
{
    std::string strLine;
    const int nColumns = pList->columnCount();
    for (int c = 0; c < nColumns; ++c) {
        const QModelIndex index = pList->index(nRow, c);
        // Album lists give their texts as bytes, the file names as the file
        // system has them; the export makes each field valid UTF-8.
        const QVariant varBytes = pList->data(index, CAlbumListModel::BytesRole);
        // A model that has no byte form for a cell takes the other branch and gives its display
        // text.
        if (varBytes.typeId() == QMetaType::QByteArray) {
            const QByteArray ba = varBytes.toByteArray();
            strLine += Text::ExportField(std::string_view(ba.constData(), static_cast<std::size_t>(ba.size())));
        } else {
            strLine += Text::ExportField(pList->data(index, Qt::DisplayRole).toString().toStdString());
        }
        strLine += '\t';
    }
    // Trims the tab added after the last column along with empty trailing cells: "A", "B", ""
    // becomes "A\tB". A row holding nothing but blanks becomes an empty line, because npos is
    // mapped to 0.
    const std::size_t nEnd = strLine.find_last_not_of(" \t");
    strLine.erase(nEnd == std::string::npos ? 0 : nEnd + 1);
    return strLine;
}

std::string ExportLines(const QAbstractItemModel* pList, int* pnRows)
{
    std::string strText;
    int nRow = 0;
    // The count is read again after each row.
    for (; pList && nRow < pList->rowCount(); ++nRow) {
        strText += ExportLine(pList, nRow);
        strText += '\n';
    }
    if (pnRows)
        *pnRows = nRow;
    return strText;
}

int ExportList(const std::string& strDefaultName, const QAbstractItemModel* pList)
{
    FileDialogRequest request;
    request.nKind = FileDialogRequest::Save;
    request.strTitle = TITLE;
    request.strFilter = FILTER;
    // The limit applies to name and extension together and counts bytes, not characters.
    request.strInitial = (strDefaultName + ".txt").substr(0, 259);
    request.bOverwritePrompt = true;
    request.bCreatePrompt = true;
    request.pOwner = g_hwndMain;
    const std::optional<std::string> strChosen = RunFileDialog(request);
    if (!strChosen || strChosen->empty())
        return -1;
    const std::string& strPath = *strChosen;

    InvalidateHost();
    const auto tStart = std::chrono::steady_clock::now();
    // The busy flag is set before UpdateBusyCursor in both places, so the cursor follows the new
    // state.
    g_bListBusy = true;
    UpdateBusyCursor();
    int nRows = 0;
    const std::string strText = ExportLines(pList, &nRows);
    const bool bOk = FileSystem::WriteFileAtomic(strPath, strText);
    // errno is saved at once, because the cursor update and repaint that follow may overwrite it
    // before the message is made.
    const int nErr = errno;
    g_bListBusy = false;
    UpdateBusyCursor();
    InvalidateHost();
    if (!bOk) {
        ShowMessage(MessageBox::MB_ICONSTOP, "Unable to write to %s\n\n%s", strPath.c_str(), std::strerror(nErr));
        return -1;
    }
    const double dSeconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart).count() /
        1000.0;
    ShowMessage(MessageBox::MB_OK | MessageBox::MB_ICONNONE,
                "Finished writing to %s\n\n%d records written in %.3f seconds.", strPath.c_str(), nRows, dSeconds);
    return nRows;
}

int ExportList(const std::string& strDefaultName, const QAbstractItemView* pList)
{
    return ExportList(strDefaultName, pList ? pList->model() : nullptr);
}

int ExportList(const std::string& strDefaultName, const CAlbumListCtrl* pList)
{
    return ExportList(strDefaultName, pList ? static_cast<const QAbstractItemModel*>(pList->Model()) : nullptr);
}
