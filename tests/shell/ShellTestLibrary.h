#pragma once
// Generated music folders for the shell's tests (sleevery-mklibrary).

#include <QtCore/QProcess>
#include <QtCore/QString>

inline QString ShellTestBin()
{
    return qEnvironmentVariable("SLEEVERY_TEST_BIN");
}

// A library of nAlbums generated albums of two MP3 tracks in strPath.
inline bool MakeShellTestLibrary(const QString& strPath, int nAlbums)
{
    QProcess make;
    make.start(ShellTestBin() + "/sleevery-mklibrary", {strPath, "--albums", QString::number(nAlbums),
                                                         "--tracks-per-album", "2", "--formats", "mp3",
                                                         "--no-damaged", "--no-odd-names"});
    return make.waitForFinished(60000) && make.exitCode() == 0;
}
