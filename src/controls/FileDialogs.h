#pragma once
// File and folder selection through one service, so tests can answer the
// dialogs. The default handler shows Qt's dialogs. Paths are bytes.

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QTreeView;
class QWidget;

struct FileDialogRequest {
    enum Kind { Open, Save, Folder };
    Kind nKind = Open;
    std::string strTitle;
    // "Database Files (*.sl2)|*.sl2|All Files (*.*)|*.*||" style.
    std::string strFilter;
    std::string strDefaultExt;   // without the dot; "" = none
    std::string strInitial;      // initial file (or folder) path
    std::string strLabel;        // text above a folder tree
    bool bMustExist = false;
    bool bOverwritePrompt = false;
    bool bCreatePrompt = false;
    QWidget* pOwner = nullptr;
};

// The chosen path, or nullopt when the user cancelled.
using FileDialogHandler = std::function<std::optional<std::string>(const FileDialogRequest&)>;

// Installs a handler (empty: Qt's dialogs); returns the previous one.
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);
std::optional<std::string> RunFileDialog(const FileDialogRequest& request);

// The folder selection dialog: a text above a folder tree rooted at the
// file system's top, an edit box with the chosen folder and a status line
// showing the selected folder's path. Resizable.
class CFolderDialog : public QDialog {
    Q_OBJECT
public:
    CFolderDialog(const std::string& strTitle, const std::string& strText, QWidget* pOwner);
    // Selects a folder in the tree (bytes); false when it is not there.
    bool SelectFolder(const std::string& strPath);
    // The folder chosen (bytes); "" when none.
    std::string SelectedFolder() const;
    QString StatusText() const;

    QTreeView* m_ptvwFolders = nullptr;
    QLineEdit* m_pedtFolder = nullptr;
    QLabel* m_plblStatus = nullptr;

private:
    void OnSelectionChanged();
    QFileSystemModel* m_pModel = nullptr;
};

// "Name (*.a)|*.a|All Files (*.*)|*.*||" to Qt's "Name (*.a);;All Files (*)".
std::string QtFilterFromPairs(const std::string& strFilter);

// An edit box showing a path: the bytes are kept beside the shown text and
// returned while the text is unchanged (so names that are not UTF-8 stay).
void SetEditPath(QLineEdit* pEdit, const std::string& strPath);
std::string GetEditPath(const QLineEdit* pEdit);

// Lets the user pick an existing file for a path edit: the dialog starts at
// the edit's path and the chosen file replaces it; cancelling changes nothing.
void BrowseExistingFile(QLineEdit* pEdit, const std::string& strTitle, const std::string& strFilter,
                        QWidget* pOwner);
