#pragma once
// Generated music folders for the shell's tests (sleevery-mklibrary).

#include <QtCore/QString>
#include <QtTest/QTest>

#include "app/shell/ShellHost.h"
#include "app/shell/ShellWindow.h"
#include "support/Spawn.h"

#include <memory>
#include <string>

inline QString ShellTestBin()
{
    return qEnvironmentVariable("SLEEVERY_TEST_BIN");
}

// A library of nAlbums generated albums of two MP3 tracks in strPath.
inline bool MakeShellTestLibrary(const QString& strPath, int nAlbums)
{
    const pid_t pid = SpawnProgram({(ShellTestBin() + "/sleevery-mklibrary").toStdString(), strPath.toStdString(),
                                    "--albums", std::to_string(nAlbums), "--tracks-per-album", "2", "--formats",
                                    "mp3", "--no-damaged", "--no-odd-names"});
    return pid != -1 && WaitSucceeded(pid);
}

// A shell window on the music folder strLibrary, not scanned yet.
inline std::unique_ptr<CShellWindow> ShellWindowOn(const std::string& strLibrary)
{
    ShellOptions options;
    options.vecLibraries = {strLibrary};
    return std::make_unique<CShellWindow>(CreateShellHost(options));
}

// Scans the window's library again; false when the scan does not end.
inline bool RescanAndWait(CShellWindow& window)
{
    bool bScanned = false;
    window.Rescan([&](bool) { bScanned = true; });
    return QTest::qWaitFor([&] { return bScanned; }, 30000);
}
