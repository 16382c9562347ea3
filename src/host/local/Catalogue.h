#pragma once
// The SQLite catalogue: tracks with their user fields, the library folders,
// the playing list and its position.

#include "host/local/Track.h"

#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

class CCatalogue {
public:
    // Opens or creates the catalogue and brings its schema up to date.
    // Throws HostError when that fails.
    explicit CCatalogue(const std::string& strPath);
    ~CCatalogue();
    CCatalogue(const CCatalogue&) = delete;
    CCatalogue& operator=(const CCatalogue&) = delete;

    static constexpr int kSchemaVersion = 2;

    const std::string& Path() const { return m_strPath; }

    // Hands each track over as it is read, so the catalogue is never held
    // twice.
    void LoadTracks(const std::function<void(LocalTrack&&)>& onTrack);
    // Writes new and re-read tracks (tag columns only; user fields stay)
    // and drops the vanished ones, in one transaction.
    void ApplyScan(const std::vector<const LocalTrack*>& vecUpserts, const std::vector<std::string>& vecRemoved);

    // Around the many write transactions of a scan. SQLite's automatic
    // checkpoint would copy the write-ahead log back into the database (and
    // sync both) in the transaction that passes its threshold, on the
    // scanning thread and again and again for the same pages; between these
    // two calls there is none, and EndBulkWrites has the log copied back once
    // on a thread of its own (through a connection of its own, so the
    // catalogue's own connection is never held up by it).
    void BeginBulkWrites();
    void EndBulkWrites();

    // What a scan changed: files added, re-read and removed, at nTimeNs
    // (nanoseconds since the epoch). The last 64 such scans are kept.
    struct ScanChanges {
        int nAdded = 0;
        int nChanged = 0;
        int nRemoved = 0;
    };
    void AddScanChanges(std::int64_t nTimeNs, const ScanChanges& changes);
    // The sum of the changes of the scans after nTimeNs.
    ScanChanges ScanChangesSince(std::int64_t nTimeNs);

    void UpdatePlayed(const std::string& strPath, std::int32_t nPlayCount, std::int64_t nLastPlayed);
    void UpdateUserFields(const LocalTrack& track);

    std::vector<std::string> LoadFolders();
    void SaveFolders(const std::vector<std::string>& vecFolders);

    std::vector<std::string> LoadPlaylist();
    void PlaylistClear();
    // Replaces the whole list and its position.
    void SavePlaylist(const std::vector<std::string>& vecPaths, std::int32_t nPosition);
    void PlaylistInsert(std::int32_t nIndex, std::int32_t nCount, const std::string& strPath);
    std::int32_t LoadPosition();
    void SavePosition(std::int32_t nPosition);

private:
    class CStatement;
    void Exec(const char* pszSql);
    [[noreturn]] void Fail(const std::string& strWhat);
    void Migrate();

    // The checkpoint after a scan's writes runs on a detached thread with a
    // connection of its own; a close or the next scan's end waits for it. A
    // process that ends without closing (sleevery-db build) leaves no thread
    // to join.
    struct Checkpoint {
        std::mutex mtx;
        std::condition_variable cv;
        bool bDone = false;
    };
    void WaitCheckpoint();

    std::string m_strPath;
    sqlite3* m_pDb = nullptr;
    std::shared_ptr<Checkpoint> m_pCheckpoint;
};
