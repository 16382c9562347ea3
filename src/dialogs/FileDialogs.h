#pragma once
// File and folder selection through one service, so tests can answer the
// dialogs. The default handler shows Qt's dialogs. Paths are bytes.

#include <functional>
#include <optional>
#include <string>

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

// "Name (*.a)|*.a|All Files (*.*)|*.*||" to Qt's "Name (*.a);;All Files (*)".
std::string QtFilterFromPairs(const std::string& strFilter);

class QLineEdit;
// An edit box showing a path: the bytes are kept beside the shown text and
// returned while the text is unchanged (so names that are not UTF-8 stay).
void SetEditPath(QLineEdit* pEdit, const std::string& strPath);
std::string GetEditPath(const QLineEdit* pEdit);
