#pragma once
// Generated music folders for the shell's tests (sleevery-mklibrary).

#include <QtCore/QString>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

inline QString ShellTestBin()
{
    return qEnvironmentVariable("SLEEVERY_TEST_BIN");
}

// A library of nAlbums generated albums of two MP3 tracks in strPath. The
// generator is started with posix_spawn, not QProcess: under
// ThreadSanitizer (g++ 12) a thread that has started a process through
// QProcess has its later locks and atomics overlooked, so the test's GUI
// thread would seem to race with every thread it hands work to.
inline bool MakeShellTestLibrary(const QString& strPath, int nAlbums)
{
    std::vector<std::string> vecArgs = {(ShellTestBin() + "/sleevery-mklibrary").toStdString(),
                                        strPath.toStdString(), "--albums", std::to_string(nAlbums),
                                        "--tracks-per-album", "2", "--formats", "mp3", "--no-damaged",
                                        "--no-odd-names"};
    std::vector<char*> vecArgv;
    for (std::string& s : vecArgs)
        vecArgv.push_back(s.data());
    vecArgv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, vecArgv[0], nullptr, nullptr, vecArgv.data(), environ) != 0)
        return false;
    int nStatus = 0;
    return waitpid(pid, &nStatus, 0) == pid && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}
