#pragma once
// Generated music folders for the shell's tests (sleevery-mklibrary).

#include <QtCore/QString>

#include "support/Spawn.h"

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
