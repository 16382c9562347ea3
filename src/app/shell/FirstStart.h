#pragma once
// The first-start page: shown in the main window in place of the album
// browser when there is no music folder yet. The user chooses a music
// folder or an MPD server; the window then builds the first database.

#include <QtWidgets/QWidget>

#include <functional>
#include <string>

class CMpdFields;
class QLabel;
class QPushButton;
struct LibraryChoice;

class CFirstStartPage : public QWidget {
    Q_OBJECT
public:
    // fnChosen gets the library the user chose.
    CFirstStartPage(std::function<void(const LibraryChoice&)> fnChosen, QWidget* pParent = nullptr);

    // Chooses a folder (a folder dialog); tests replace it. "" = cancelled.
    std::function<std::string()> m_fnChooseFolder;

    QPushButton* m_pbtnFolder = nullptr;
    QPushButton* m_pbtnMpd = nullptr;
    CMpdFields* m_pMpd = nullptr;
    QPushButton* m_pbtnConnect = nullptr;

private:
    std::function<void(const LibraryChoice&)> m_fnChosen;
};
