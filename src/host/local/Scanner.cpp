#include "host/local/Scanner.h"

#include "host/local/TagReader.h"
#include "host/pictures/EmbeddedPictures.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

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
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <thread>
#include <utility>

namespace LocalScanner {

namespace {

using DirId = std::pair<dev_t, ino_t>;

// A folder named in a listing, with its identity (or why it has none).
struct SubdirEntry {
    std::string strName;
    DirId id{};
    int nError = 0;  // errno of the stat
};

struct FileEntry {
    std::string strName;
    std::int64_t nSize = 0;
    std::int64_t nMtime = 0;
};

// One folder's contents as a walker read them, by name.
struct DirListing {
    int nError = 0;  // errno when it could not be opened or read
    std::vector<FileEntry> vecFiles;
    std::vector<SubdirEntry> vecSubdirs;  // sorted by name
};

void ListDir(const std::string& strDir, bool bStamps, DirListing& d)
{
    const int fd = open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        d.nError = errno;
        return;
    }
    DIR* pDir = fdopendir(fd);
    if (!pDir) {
        d.nError = errno;
        close(fd);
        return;
    }
    while (dirent* p = readdir(pDir)) {
        const char* pszName = p->d_name;
        if (pszName[0] == '.')
            continue;
        const unsigned char nType = p->d_type;
        if (nType == DT_REG && !LocalTagReader::IsAudioName(pszName))
            continue;
        if (nType != DT_REG && nType != DT_DIR && nType != DT_LNK && nType != DT_UNKNOWN)
            continue;
        if (nType == DT_REG && !bStamps) {
            d.vecFiles.push_back({pszName, -1, 0});
            continue;
        }
        struct stat st {};
        if (fstatat(dirfd(pDir), pszName, &st, 0) != 0) {
            // A dangling link is nothing; a folder is reported when walked.
            if (nType == DT_DIR)
                d.vecSubdirs.push_back({pszName, {}, errno});
            continue;
        }
        if (S_ISDIR(st.st_mode))
            d.vecSubdirs.push_back({pszName, {st.st_dev, st.st_ino}, 0});
        else if (S_ISREG(st.st_mode) && LocalTagReader::IsAudioName(pszName))
            d.vecFiles.push_back({pszName, static_cast<std::int64_t>(st.st_size), FileSystem::ModifiedNs(st)});
    }
    closedir(pDir);
    std::sort(d.vecSubdirs.begin(), d.vecSubdirs.end(),
              [](const SubdirEntry& a, const SubdirEntry& b) { return a.strName < b.strName; });
}

struct DirIdHash {
    std::size_t operator()(const DirId& id) const
    {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.first) * 0x9E3779B97F4A7C15ull ^
                                          static_cast<std::uint64_t>(id.second));
    }
};

} // namespace

WalkResult Walk(const std::vector<std::string>& vecFolders, const std::function<void(int)>& onSeen, bool bStamps)
{
    // Walker threads read every folder once, by identity (device and
    // inode), through whichever path reached it first. The walk itself then
    // runs on this thread over those listings, depth first in name order,
    // so the paths, the order and what counts as seen first are those of a
    // walk on one thread.
    std::unordered_map<DirId, std::unique_ptr<DirListing>, DirIdHash> mapListings;
    std::mutex mtx;
    std::condition_variable cv, cvFinished;
    std::vector<std::pair<std::string, DirListing*>> vecWork;
    int nBusy = 0;
    std::atomic<int> nSeen{0};
    auto claim = [&](const DirId& id, std::string strPath) {
        // Under mtx.
        auto [it, bNew] = mapListings.try_emplace(id);
        if (!bNew)
            return;
        it->second = std::make_unique<DirListing>();
        vecWork.emplace_back(std::move(strPath), it->second.get());
    };
    auto walker = [&] {
        std::unique_lock lock(mtx);
        for (;;) {
            cv.wait(lock, [&] { return !vecWork.empty() || nBusy == 0; });
            if (vecWork.empty())
                return;
            auto [strDir, pListing] = std::move(vecWork.back());
            vecWork.pop_back();
            ++nBusy;
            lock.unlock();
            ListDir(strDir, bStamps, *pListing);
            if (onSeen)
                nSeen += static_cast<int>(pListing->vecFiles.size());
            lock.lock();
            const std::size_t nBefore = vecWork.size();
            for (const SubdirEntry& e : pListing->vecSubdirs)
                if (e.nError == 0)
                    claim(e.id, (strDir == "/" ? std::string() : strDir) + "/" + e.strName);
            --nBusy;
            const bool bFinished = nBusy == 0 && vecWork.empty();
            if (bFinished || vecWork.size() > nBefore + 1)
                cv.notify_all();
            else if (vecWork.size() > nBefore)
                cv.notify_one();
            if (bFinished)
                cvFinished.notify_all();
        }
    };

    // The folders themselves: their identities, or why they have none.
    std::vector<SubdirEntry> vecRoots;
    {
        std::lock_guard lock(mtx);
        for (const std::string& strFolder : vecFolders) {
            struct stat st {};
            if (stat(strFolder.c_str(), &st) != 0) {
                vecRoots.push_back({strFolder, {}, errno});
            } else if (!S_ISDIR(st.st_mode)) {
                vecRoots.push_back({strFolder, {}, ENOTDIR});
            } else {
                vecRoots.push_back({strFolder, {st.st_dev, st.st_ino}, 0});
                claim(vecRoots.back().id, strFolder);
            }
        }
    }
    std::vector<std::thread> vecThreads;
    const int nWalkers = std::clamp(Process::UsableCores(), 1, 8);
    for (int i = 0; i < nWalkers; ++i)
        vecThreads.emplace_back(walker);
    if (onSeen) {
        // Progress while they walk.
        std::unique_lock lock(mtx);
        while (!cvFinished.wait_for(lock, std::chrono::milliseconds(100),
                                    [&] { return vecWork.empty() && nBusy == 0; })) {
            lock.unlock();
            onSeen(nSeen.load());
            lock.lock();
        }
    }
    for (auto& th : vecThreads)
        th.join();

    WalkResult result;
    std::set<DirId> setVisited;
    // Paths to walk, last first: the folder's path and its entry.
    std::vector<std::pair<std::string, const SubdirEntry*>> vecStack;
    for (auto it = vecRoots.rbegin(); it != vecRoots.rend(); ++it)
        vecStack.emplace_back(it->strName, &*it);
    while (!vecStack.empty()) {
        auto [strDir, pEntry] = std::move(vecStack.back());
        vecStack.pop_back();
        const DirListing* pListing = nullptr;
        int nError = pEntry->nError;
        if (nError == 0) {
            pListing = mapListings.at(pEntry->id).get();
            nError = pListing->nError;
        }
        if (nError != 0) {
            result.vecUnreadable.push_back(strDir + ": " + std::strerror(nError));
            result.vecUnreadableDirs.push_back(strDir);
            continue;
        }
        if (!setVisited.insert(pEntry->id).second)
            continue;  // seen before: a link loop or a second way in
        const std::string strPrefix = strDir == "/" ? std::string() : strDir;
        for (const FileEntry& f : pListing->vecFiles)
            result.vecFiles.push_back({strPrefix + "/" + f.strName, f.nSize, f.nMtime});
        for (auto it = pListing->vecSubdirs.rbegin(); it != pListing->vecSubdirs.rend(); ++it)
            vecStack.emplace_back(strPrefix + "/" + it->strName, &*it);
    }
    std::sort(result.vecFiles.begin(), result.vecFiles.end(),
              [](const Found& a, const Found& b) { return a.strPath < b.strPath; });
    if (onSeen)
        onSeen(static_cast<int>(result.vecFiles.size()));
    return result;
}

int ReaderCount(int nWanted)
{
    // Readers wait now and then (the file system, the allocator, stdio's
    // own lock inside TagLib): on few cores more readers than cores keep
    // the cores busy.
    return std::clamp(nWanted > 0 ? nWanted : std::max(Process::UsableCores(), MIN_READERS), 1, MAX_READERS);
}

void ReadAll(std::vector<LocalTrack*>& vecTracks, int nReaders, const std::function<void(int)>& onDone,
             const std::function<void(std::size_t, std::size_t)>& onReadInOrder)
{
    EmbeddedPictures::PrepareThreads();
    const std::size_t nTracks = vecTracks.size();
    std::atomic<std::size_t> nNext{0};
    std::atomic<int> nDone{0};
    std::atomic<bool> bStop{false};
    std::unique_ptr<std::atomic<bool>[]> pbRead(new std::atomic<bool>[nTracks]);
    for (std::size_t i = 0; i < nTracks; ++i)
        pbRead[i] = false;
    std::mutex mtx;
    std::condition_variable cv;
    int nRunning = 0;
    // Set under mtx: the track whose reading wakes the caller. Readers
    // check it without the lock; the caller sets it before it looks at
    // that track, so one of the two sees the other.
    std::atomic<std::size_t> nWaitedFor{0};
    auto work = [&] {
        for (;;) {
            const std::size_t n = nNext.fetch_add(1);
            if (n >= nTracks || bStop)
                break;
            LocalTrack& t = *vecTracks[n];
            t.bAudio = LocalTagReader::Read(t.strPath, t.tags, t.nSize < 0 ? &t : nullptr);
            if (!t.bAudio)
                t.tags = LocalTags();
            pbRead[n] = true;
            nDone.fetch_add(1, std::memory_order_relaxed);
            if (n == nWaitedFor) {
                std::lock_guard lock(mtx);
                cv.notify_all();
            }
        }
        std::lock_guard lock(mtx);
        --nRunning;
        cv.notify_all();
    };
    const int nThreads = std::min<int>(ReaderCount(nReaders), static_cast<int>(std::max<std::size_t>(1, nTracks)));
    std::vector<std::thread> vecThreads;
    {
        std::lock_guard lock(mtx);
        nRunning = nThreads;
    }
    for (int k = 0; k < nThreads; ++k)
        vecThreads.emplace_back(work);
    // The tracks read so far from the first, handed on in runs of at least
    // READ_BATCH (the rest at the end) while the readers go on.
    constexpr std::size_t READ_BATCH = 512;
    std::size_t nHanded = 0;
    std::exception_ptr pError;
    auto handOn = [&](std::size_t nUpTo, bool bAll) {
        if (!onReadInOrder || pError || nUpTo == nHanded || (!bAll && nUpTo - nHanded < READ_BATCH))
            return;
        try {
            onReadInOrder(nHanded, nUpTo);
        } catch (...) {
            pError = std::current_exception();
            bStop = true;
        }
        nHanded = nUpTo;
    };
    auto lastProgress = std::chrono::steady_clock::now();
    {
        std::unique_lock lock(mtx);
        std::size_t nFirst = 0;  // tracks before it are read
        while (nRunning > 0) {
            // Woken once per run, not per track: by the last track of the
            // next whole run, or by the first one not read when that last
            // one already is.
            std::size_t nWait = std::max(nFirst, (onReadInOrder ? nHanded : nFirst) + READ_BATCH - 1);
            if (nWait >= nTracks || pbRead[nWait])
                nWait = nFirst;
            nWaitedFor = nWait;
            cv.wait_for(lock, std::chrono::milliseconds(100),
                        [&] { return nRunning == 0 || (nWait < nTracks && pbRead[nWait]); });
            while (nFirst < nTracks && pbRead[nFirst])
                ++nFirst;
            lock.unlock();
            handOn(nFirst, false);
            const auto tNow = std::chrono::steady_clock::now();
            if (onDone && tNow - lastProgress >= std::chrono::milliseconds(100)) {
                onDone(nDone.load());
                lastProgress = tNow;
            }
            lock.lock();
        }
    }
    for (auto& th : vecThreads)
        th.join();
    if (pError)
        std::rethrow_exception(pError);
    handOn(nTracks, true);
    if (pError)
        std::rethrow_exception(pError);
    if (onDone)
        onDone(nDone.load());
}

} // namespace LocalScanner
