// File and folder dialogs on Qt.

#include "controls/FileDialogs.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QVBoxLayout>
#include <QFileInfo>
#include <QMessageBox>

#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace {

// Runs file and folder selections through a replaceable handler, and shows Qt dialogs when none is
// installed. A request goes to RunFileDialog, which calls the handler or QtDialog and returns the
// chosen path as bytes, or nullopt on cancel. Folder requests open CFolderDialog, whose tree,
// status line and edit box follow one another through OnSelectionChanged. SetEditPath and
// GetEditPath keep a path's original bytes beside the text shown in an edit box, so the round trip
// through QString loses nothing. The mutex guards the handler variable, not the dialogs
// themselves.
std::mutex g_csHandler;
FileDialogHandler g_handler;

QString FromBytes(const std::string& s)
{
    return QFile::decodeName(QByteArray(s.data(), static_cast<qsizetype>(s.size())));
}

// Inverse of FromBytes: back to the file system's encoding. Text that came from undecodable bytes
// may not convert back to them, which is why the edit helpers store the bytes separately.
std::string ToBytes(const QString& s)
{
    QByteArray ba = QFile::encodeName(s);
    return std::string(ba.constData(), static_cast<std::size_t>(ba.size()));
}

// Blocks in a modal loop until the user answers. Titles, labels and filters are taken as UTF-8,
// while paths go through FromBytes and ToBytes.
std::optional<std::string> QtDialog(const FileDialogRequest& req)
{
    if (req.nKind == FileDialogRequest::Folder) {
        CFolderDialog dlg(req.strTitle, req.strLabel, req.pOwner);
        // Accepting without an existing folder in the edit box gives the same result as
        // cancelling, because SelectedFolder returns "" for it.
        if (dlg.exec() != QDialog::Accepted || dlg.SelectedFolder().empty())
            return std::nullopt;
        return dlg.SelectedFolder();
    }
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
            // The Qt option is the negative of the request flag: bOverwritePrompt = true must
            // clear DontConfirmOverwrite.
            dlg.setOption(QFileDialog::DontConfirmOverwrite, !req.bOverwritePrompt);
        } else {
            dlg.setAcceptMode(QFileDialog::AcceptOpen);
            dlg.setFileMode(req.bMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        }
        if (!req.strInitial.empty()) {
            // Splits the initial path so the dialog opens in its directory with the name filled
            // in: "/data/a.sl2" gives directory "/data" and file "a.sl2". A relative path is
            // resolved against the working directory.
            QFileInfo info(FromBytes(req.strInitial));
            dlg.setDirectory(info.absolutePath());
            dlg.selectFile(info.fileName());
        }
    }
    // Loops only for the create prompt: any answer but Yes shows the same dialog object again, and
    // cancelling it there ends with nullopt.
    for (;;) {
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return std::nullopt;
        QString strChosen = dlg.selectedFiles().first();
        if (req.nKind == FileDialogRequest::Save && req.bCreatePrompt && !QFileInfo::exists(strChosen)) {
            auto nAnswer = QMessageBox::question(&dlg, dlg.windowTitle(),
                                                 QStringLiteral("%1 does not exist.\nDo you want to create it?")
                                                     .arg(QFileInfo(strChosen).fileName()));
            if (nAnswer != QMessageBox::Yes)
                continue;
        }
        return ToBytes(strChosen);
    }
}

} // namespace

// The previous handler is returned so a caller can put it back afterwards; an empty one stands for
// Qt's dialogs.
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler)
{
    std::lock_guard<std::mutex> lock(g_csHandler);
    FileDialogHandler prev = std::move(g_handler);
    g_handler = std::move(handler);
    return prev;
}

std::optional<std::string> RunFileDialog(const FileDialogRequest& request)
{
    // The handler is copied under the lock and called after its release. The mutex is not
    // recursive, so a handler that itself called RunFileDialog or SetFileDialogHandler would
    // deadlock if the lock were still held.
    FileDialogHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_csHandler);
        handler = g_handler;
    }
    if (handler)
        return handler(request);
    return QtDialog(request);
}

// Splits at each '|' and joins the pieces pairwise. "Data (*.a;*.b)|*.a;*.b|All Files (*.*)|*.*||"
// yields the pieces "Data (*.a;*.b)", "*.a;*.b", "All Files (*.*)", "*.*" and "", and the result
// "Data (*.a *.b);;All Files (*)".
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
    // Keeps a last pattern that has no closing '|'.
    if (!strPiece.empty())
        vecPieces.push_back(strPiece);
    std::string strOut;
    // The i + 1 bound drops a description left without a pattern, including the empty piece that
    // "||" produces. An empty description ends the list early.
    for (std::size_t i = 0; i + 1 < vecPieces.size(); i += 2) {
        if (vecPieces[i].empty())
            break;
        std::string strName = vecPieces[i];
        std::string strPattern = vecPieces[i + 1];
        // "*.*" means every file here.
        if (strPattern == "*.*")
            strPattern = "*";
        // Cuts the pattern out of the description, since it is added again below in Qt's form;
        // otherwise it would appear twice.
        std::size_t nOpen = strName.find(" (");
        if (nOpen != std::string::npos)
            strName.erase(nOpen);
        if (!strOut.empty())
            strOut += ";;";
        // Qt separates patterns within one filter by spaces, and whole filters by ";;".
        for (char& c : strPattern)
            if (c == ';')
                c = ' ';
        strOut += strName + " (" + strPattern + ")";
    }
    return strOut;
}

#include <QLineEdit>

// The bytes and the text they were shown as are stored together as dynamic properties; GetEditPath
// compares against the second to decide whether the first still applies.
void SetEditPath(QLineEdit* pEdit, const std::string& strPath)
{
    QString strShown = FromBytes(strPath);
    pEdit->setText(strShown);
    pEdit->setProperty("pathBytes", QByteArray(strPath.data(), static_cast<qsizetype>(strPath.size())));
    pEdit->setProperty("pathShown", strShown);
}

std::string GetEditPath(const QLineEdit* pEdit)
{
    // Unchanged text returns the stored bytes; edited text is encoded afresh. On an edit box never
    // passed to SetEditPath both properties are unset, so empty text gives "" and typed text is
    // encoded.
    if (pEdit->text() == pEdit->property("pathShown").toString()) {
        QByteArray ba = pEdit->property("pathBytes").toByteArray();
        return std::string(ba.constData(), static_cast<std::size_t>(ba.size()));
    }
    return ToBytes(pEdit->text());
}

void BrowseExistingFile(QLineEdit* pEdit, const std::string& strTitle, const std::string& strFilter,
                        QWidget* pOwner)
{
    FileDialogRequest request;
    request.nKind = FileDialogRequest::Open;
    request.strTitle = strTitle;
    request.strFilter = strFilter;
    request.strInitial = GetEditPath(pEdit);
    request.bMustExist = true;
    request.pOwner = pOwner;
    if (std::optional<std::string> chosen = RunFileDialog(request))
        SetEditPath(pEdit, *chosen);
}

// ---------------------------------------------------------------------------
// CFolderDialog

CFolderDialog::CFolderDialog(const std::string& strTitle, const std::string& strText, QWidget* pOwner)
    : QDialog(pOwner)
{
    setObjectName(QStringLiteral("FolderDialog"));
    setWindowTitle(QString::fromUtf8(strTitle));
    setSizeGripEnabled(true);
    auto* pLayout = new QVBoxLayout(this);
    auto* plblText = new QLabel(QString::fromUtf8(strText), this);
    pLayout->addWidget(plblText);
    m_plblStatus = new QLabel(this);
    m_plblStatus->setObjectName(QStringLiteral("status"));
    pLayout->addWidget(m_plblStatus);
    m_pModel = new QFileSystemModel(this);
    // No file flag is set, so the tree lists directories only, without "." and "..".
    m_pModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_pModel->setRootPath(QStringLiteral("/"));
    m_ptvwFolders = new QTreeView(this);
    m_ptvwFolders->setModel(m_pModel);
    // Column 0 holds the name; the model's other columns are hidden.
    for (int i = 1; i < m_pModel->columnCount(); ++i)
        m_ptvwFolders->hideColumn(i);
    m_ptvwFolders->header()->hide();
    m_ptvwFolders->setRootIndex(m_pModel->index(QStringLiteral("/")));
    pLayout->addWidget(m_ptvwFolders, 1);
    m_pedtFolder = new QLineEdit(this);
    m_pedtFolder->setObjectName(QStringLiteral("folder"));
    pLayout->addWidget(m_pedtFolder);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pLayout->addWidget(pButtons);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Must come after setModel, which gives the view a new selection model; a connection made
    // earlier would be to the wrong object.
    connect(m_ptvwFolders->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CFolderDialog::OnSelectionChanged);
    resize(360, 420);
}

void CFolderDialog::OnSelectionChanged()
{
    QModelIndex index = m_ptvwFolders->currentIndex();
    // A folder with a path shows it; anything else shows its name.
    QString strPath = m_pModel->filePath(index);
    m_plblStatus->setText(strPath.isEmpty() ? index.data().toString() : strPath);
    m_pedtFolder->setText(strPath);
    // Stores the path's bytes with the text, so SelectedFolder reads them back through
    // GetEditPath.
    SetEditPath(m_pedtFolder, ToBytes(strPath));
}

bool CFolderDialog::SelectFolder(const std::string& strPath)
{
    QModelIndex index = m_pModel->index(FromBytes(strPath));
    if (!index.isValid())
        return false;
    // Changing the current index fires currentChanged, and OnSelectionChanged then fills the edit
    // box and the status line.
    m_ptvwFolders->setCurrentIndex(index);
    m_ptvwFolders->scrollTo(index);
    return true;
}

// Reads the edit box, not the tree, so a typed path counts as well. The path is checked at the
// time of the call.
std::string CFolderDialog::SelectedFolder() const
{
    std::string strPath = GetEditPath(m_pedtFolder);
    if (strPath.empty())
        return strPath;
    // Only folders with a file-system path can be chosen.
    struct stat st;
    // stat follows symbolic links, so a link to a directory is accepted; a missing path or a plain
    // file gives "".
    if (::stat(strPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::string();
    return strPath;
}

QString CFolderDialog::StatusText() const
{
    return m_plblStatus->text();
}
