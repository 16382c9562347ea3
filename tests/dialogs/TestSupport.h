#pragma once
// Shared helpers of the widget tests: a message box recorder, a temporary
// folder, picture files and albums.

#include "platform/MessageBox.h"

#include <QImage>

#include <functional>

#include <string>
#include <vector>

class CAlbum;

// Answers every message box with IDOK (or the given answer) and keeps them.
class CBoxRecorder {
public:
    CBoxRecorder();
    ~CBoxRecorder();
    std::vector<MessageBox::Request> m_vecMessages;
    int m_nAnswer = MessageBox::IDOK;

private:
    MessageBox::Handler m_prev;
};

// A fresh folder under the test's data folder, removed afterwards.
class CTempFolder {
public:
    CTempFolder();
    ~CTempFolder();
    std::string Path(const std::string& strName) const { return m_strPath + "/" + strName; }
    const std::string& Root() const { return m_strPath; }

private:
    std::string m_strPath;
};

// A picture w x h: left half red, right half blue (so placement shows).
QImage TwoColourPicture(int w, int h);
// Saves it in the format of the extension ("jpg", "png").
void SavePicture(const QImage& image, const std::string& strPath);

// Adds an album with the given id and picture path to g_mapAlbums.
CAlbum* AddTestAlbum(int nId, const std::string& strImagePath);
// Empties the album table (and the others).
void ClearTestTables();
// The loader fetches only what an album list shows; without lists, a test
// asks the artwork service for every album of the table, as a list showing
// them would, and waits until they are served (false when that took over
// nMs).
bool LoadEveryAlbumPicture(int nMs = 20000);

// Processes events until fnDone() holds or nMs passed.
bool PumpUntil(const std::function<bool()>& fnDone, int nMs = 20000);
