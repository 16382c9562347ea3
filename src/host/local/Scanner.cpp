/*
 * Finds the audio files below a set of folders and fills in their tags. Walk lists paths with size
 * and time on the calling thread, and ReadAll reads the tags of the tracks it is given on up to
 * eight threads while the calling thread reports progress. The two share no state, and neither
 * touches the catalogue. Folders that cannot be opened are returned in the result instead of
 * ending the walk.
 */
#include "host/local/Scanner.h"

#include "host/local/TagReader.h"
#include "host/pictures/EmbeddedPictures.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace LocalScanner {

namespace {

std::int64_t MtimeOf(const struct stat& st)
{
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

WalkResult Walk(const std::vector<std::string>& vecFolders, const std::function<void(int)>& onSeen)
{
    WalkResult result;
    // Folders are known by device and inode, not by path, so with "/music" and "/music/jazz" both
    // given, the second is walked once. Files are not checked this way: an audio file and a link
    // to it are both listed.
    std::set<std::pair<dev_t, ino_t>> setVisited;
    std::vector<std::string> vecStack;
    int nSeen = 0;
    auto unreadable = [&](const std::string& strDir, int nErr) {
        result.vecUnreadable.push_back(strDir + ": " + std::strerror(nErr));
        result.vecUnreadableDirs.push_back(strDir);
    };
    for (auto it = vecFolders.rbegin(); it != vecFolders.rend(); ++it)
        vecStack.push_back(*it);
    while (!vecStack.empty()) {
        const std::string strDir = std::move(vecStack.back());
        vecStack.pop_back();
        const int fd = open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            unreadable(strDir, errno);
            continue;
        }
        struct stat stDir {};
        if (fstat(fd, &stDir) != 0 || !setVisited.insert({stDir.st_dev, stDir.st_ino}).second) {
            close(fd);  // seen before: a link loop or a second way in
            continue;
        }
        DIR* pDir = fdopendir(fd);
        if (!pDir) {
            // errno is read before close can change it, and fd is still ours here; after success
            // closedir closes it.
            unreadable(strDir, errno);
            close(fd);
            continue;
        }
        std::vector<std::string> vecSubdirs;
        errno = 0;
        while (dirent* p = readdir(pDir)) {
            const char* pszName = p->d_name;
            if (pszName[0] == '.')
                continue;
            const unsigned char nType = p->d_type;
            if (nType == DT_REG && !LocalTagReader::IsAudioName(pszName))
                continue;
            if (nType != DT_REG && nType != DT_DIR && nType != DT_LNK && nType != DT_UNKNOWN)
                continue;
            const std::string strPath = (strDir == "/" ? std::string() : strDir) + "/" + pszName;
            if (nType == DT_DIR) {
                vecSubdirs.push_back(strPath);
                continue;
            }
            // Follows links, so a linked folder or file counts as what it points to; this also
            // settles DT_UNKNOWN.
            struct stat st {};
            if (fstatat(dirfd(pDir), pszName, &st, 0) != 0)
                continue;  // a dangling link
            if (S_ISDIR(st.st_mode)) {
                vecSubdirs.push_back(strPath);
            } else if (S_ISREG(st.st_mode) && LocalTagReader::IsAudioName(pszName)) {
                result.vecFiles.push_back({strPath, static_cast<std::int64_t>(st.st_size), MtimeOf(st)});
                // 600 files report 256, 512 and then 600 from the call after the sort.
                if (onSeen && (++nSeen % 256) == 0)
                    onSeen(nSeen);
            }
        }
        closedir(pDir);
        std::sort(vecSubdirs.begin(), vecSubdirs.end());
        for (auto it = vecSubdirs.rbegin(); it != vecSubdirs.rend(); ++it)
            vecStack.push_back(std::move(*it));
    }
    std::sort(result.vecFiles.begin(), result.vecFiles.end(),
              [](const Found& a, const Found& b) { return a.strPath < b.strPath; });
    if (onSeen)
        onSeen(static_cast<int>(result.vecFiles.size()));
    return result;
}

int ReaderCount(int nWanted)
{
    // hardware_concurrency may return 0, which the clamp turns into 1; 16 cores give 8.
    int n = nWanted > 0 ? nWanted : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(n, 1, 8);
}

void ReadAll(std::vector<LocalTrack*>& vecTracks, int nReaders, const std::function<void(int)>& onDone)
{
    EmbeddedPictures::PrepareThreads();
    std::atomic<std::size_t> nNext{0};
    std::atomic<int> nDone{0};
    std::mutex mtx;
    std::condition_variable cv;
    int nRunning = 0;
    auto work = [&] {
        for (;;) {
            // Each index is handed out once, so readers fill their tracks without a lock, provided
            // that no pointer appears twice.
            const std::size_t n = nNext.fetch_add(1);
            if (n >= vecTracks.size())
                break;
            LocalTrack& t = *vecTracks[n];
            t.bAudio = LocalTagReader::Read(t.strPath, t.tags);
            if (!t.bAudio)
                t.tags = LocalTags();
            ++nDone;
        }
        std::lock_guard lock(mtx);
        --nRunning;
        cv.notify_all();
    };
    // Three tracks get at most three threads; an empty list gets one, which ends at once.
    const int nThreads = std::min<int>(ReaderCount(nReaders), static_cast<int>(std::max<std::size_t>(1, vecTracks.size())));
    std::vector<std::thread> vecThreads;
    {
        std::lock_guard lock(mtx);
        // Set in full before the first thread starts, or an early finisher could bring the count
        // to 0 while others are still to come.
        nRunning = nThreads;
    }
    for (int k = 0; k < nThreads; ++k)
        vecThreads.emplace_back(work);
    {
        std::unique_lock lock(mtx);
        while (nRunning > 0) {
            cv.wait_for(lock, std::chrono::milliseconds(100));
            if (onDone) {
                // onDone runs unlocked, so that a slow callback does not hold up readers that are
                // finishing.
                lock.unlock();
                onDone(nDone.load());
                lock.lock();
            }
        }
    }
    for (auto& th : vecThreads)
        th.join();
    if (onDone)
        onDone(nDone.load());
}

} // namespace LocalScanner
