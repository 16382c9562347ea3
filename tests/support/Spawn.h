#pragma once
// Child programs of the tests, started with posix_spawn rather than QProcess:
// under ThreadSanitizer (g++ 12) a thread that has started a process through
// QProcess has its later locks and atomics overlooked, so the test's thread
// would seem to race with every thread it hands work to.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

// Starts vecArgs[0] (a path, or a name looked up on PATH) with the test's
// environment; the child's id, or -1 when it could not be started.
inline pid_t SpawnProgram(std::vector<std::string> vecArgs)
{
    std::vector<char*> vecArgv;
    for (std::string& s : vecArgs)
        vecArgv.push_back(s.data());
    vecArgv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, vecArgv[0], nullptr, nullptr, vecArgv.data(), environ) == 0 ? pid : -1;
}

// Waits for the child; true when it ended by itself with status 0.
inline bool WaitSucceeded(pid_t pid)
{
    int nStatus = 0;
    return waitpid(pid, &nStatus, 0) == pid && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}
