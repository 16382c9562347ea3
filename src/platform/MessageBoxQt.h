#pragma once
// The message box handler of the program: a modal QMessageBox owned by the
// plug-in's control window.

class QWidget;

namespace MessageBoxQt {

// Installs the handler; boxes are owned by pOwner (may be null, or set later).
void Install(QWidget* pOwner);
// Changes the owner of the boxes that follow (null: no owner).
void SetOwner(QWidget* pOwner);
// Puts back the handler that was there before Install.
void Uninstall();

} // namespace MessageBoxQt
