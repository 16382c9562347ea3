// File and folder dialogs on Qt.

#include "dialogs/FileDialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <mutex>
#include <vector>

namespace {

// Guards g_handler, which is replaced and copied only while this is held.
std::mutex g_csHandler;
FileDialogHandler g_handler;

// Paths are converted with Qt's file name encoding, whereas titles, labels and filters in a
// request are UTF-8. ToBytes is the way back.
QString FromBytes(const std::string& s)
{
    return QFile::decodeName(QByteArray(s.data(), static_cast<qsizetype>(s.size())));
}

std::string ToBytes(const QString& s)
{
    QByteArray ba = QFile::encodeName(s);
    return std::string(ba.constData(), static_cast<std::size_t>(ba.size()));
}

// Builds the dialog from the request and runs it until there is a usable choice or the user
// cancels, which gives nullopt. Folder requests ignore the filter, the default extension and the
// initial path.
std::optional<std::string> QtDialog(const FileDialogRequest& req)
{
    QFileDialog dlg(req.pOwner, QString::fromUtf8(req.strTitle));
    dlg.setOption(QFileDialog::DontUseNativeDialog, false);
    if (req.nKind == FileDialogRequest::Folder) {
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly, true);
        if (!req.strLabel.empty())
            dlg.setLabelText(QFileDialog::LookIn, QString::fromUtf8(req.strLabel).trimmed());
    } else {
        dlg.setNameFilter(QString::fromUtf8(QtFilterFromPairs(req.strFilter)));
        if (!req.strDefaultExt.empty())
            dlg.setDefaultSuffix(QString::fromUtf8(req.strDefaultExt));
        if (req.nKind == FileDialogRequest::Save) {
            dlg.setAcceptMode(QFileDialog::AcceptSave);
            dlg.setFileMode(QFileDialog::AnyFile);
            dlg.setOption(QFileDialog::DontConfirmOverwrite, !req.bOverwritePrompt);
        } else {
            dlg.setAcceptMode(QFileDialog::AcceptOpen);
            dlg.setFileMode(req.bMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        }
        // Folder and name are set separately, so a name that does not exist yet can still be
        // proposed. A relative path is resolved against the working directory.
        if (!req.strInitial.empty()) {
            QFileInfo info(FromBytes(req.strInitial));
            dlg.setDirectory(info.absolutePath());
            dlg.selectFile(info.fileName());
        }
    }
    for (;;) {
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return std::nullopt;
        QString strChosen = dlg.selectedFiles().first();
        if (req.nKind == FileDialogRequest::Save && req.bCreatePrompt && !QFileInfo::exists(strChosen)) {
            auto nAnswer = QMessageBox::question(&dlg, dlg.windowTitle(),
                                                 QStringLiteral("%1 does not exist.\nDo you want to create it?")
                                                     .arg(QFileInfo(strChosen).fileName()));
            // Any answer but Yes shows the same dialog again, with its settings kept.
            if (nAnswer != QMessageBox::Yes)
                continue;
        }
        return ToBytes(strChosen);
    }
}

} // namespace

// Returns the handler it replaces, so that a caller can put it back afterwards.
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler)
{
    std::lock_guard<std::mutex> lock(g_csHandler);
    FileDialogHandler prev = std::move(g_handler);
    g_handler = std::move(handler);
    return prev;
}

std::optional<std::string> RunFileDialog(const FileDialogRequest& request)
{
    FileDialogHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_csHandler);
        // Copied under the lock but called outside it: the mutex is not recursive, so a handler
        // that itself opens a dialog or sets a handler would otherwise deadlock.
        handler = g_handler;
    }
    if (handler)
        return handler(request);
    return QtDialog(request);
}

// Turns "Music (*.mp3;*.ogg)|*.mp3;*.ogg||" into "Music (*.mp3 *.ogg)". The pieces are the
// description, the pattern and an empty one from the closing bars, which ends the list.
std::string QtFilterFromPairs(const std::string& strFilter)
{
    // Pieces alternate: description, pattern; the end is marked by "||".
    std::vector<std::string> vecPieces;
    std::string strPiece;
    for (char c : strFilter) {
        if (c == '|') {
            vecPieces.push_back(strPiece);
            strPiece.clear();
        } else {
            strPiece += c;
        }
    }
    // Keeps a last pattern that has no closing bar.
    if (!strPiece.empty())
        vecPieces.push_back(strPiece);
    std::string strOut;
    // Advances by pairs; a description left without a pattern is dropped.
    for (std::size_t i = 0; i + 1 < vecPieces.size(); i += 2) {
        if (vecPieces[i].empty())
            break;
        std::string strName = vecPieces[i];
        std::string strPattern = vecPieces[i + 1];
        // "*.*" means every file here.
        if (strPattern == "*.*")
            strPattern = "*";
        // Cuts the pattern out of the description, since it is appended again below in Qt's form.
        std::size_t nOpen = strName.find(" (");
        if (nOpen != std::string::npos)
            strName.erase(nOpen);
        if (!strOut.empty())
            strOut += ";;";
        // Qt separates patterns within a filter by spaces and the filters themselves by ";;".
        for (char& c : strPattern)
            if (c == ';')
                c = ' ';
        strOut += strName + " (" + strPattern + ")";
    }
    return strOut;
}

#include <QLineEdit>

// Stores the original bytes next to the shown text, because a name that is invalid in the file
// name encoding may not survive decoding and encoding.
void SetEditPath(QLineEdit* pEdit, const std::string& strPath)
{
    QString strShown = FromBytes(strPath);
    pEdit->setText(strShown);
    pEdit->setProperty("pathBytes", QByteArray(strPath.data(), static_cast<qsizetype>(strPath.size())));
    pEdit->setProperty("pathShown", strShown);
}

std::string GetEditPath(const QLineEdit* pEdit)
{
    // Unedited text returns the stored bytes exactly; after an edit the shown text is encoded
    // instead. Typing the original text back counts as unedited.
    if (pEdit->text() == pEdit->property("pathShown").toString()) {
        QByteArray ba = pEdit->property("pathBytes").toByteArray();
        return std::string(ba.constData(), static_cast<std::size_t>(ba.size()));
    }
    return ToBytes(pEdit->text());
}
