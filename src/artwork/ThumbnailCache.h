#pragma once
// The thumbnail cache: for each picture source (a file, or picture bytes)
// the shrunk images at the sizes in use, kept on disk under
// $XDG_CACHE_HOME/sleevery/thumbnails/ so a cover is decoded once, not on
// every open.
//
// One entry per source holds its images, each tagged with the size class
// it was made for. Entries are appended to pack files of many entries,
// each pack with an index of where its entries lie, so small entries do
// not each take whole disk blocks of their own. An entry records its key
// and a hash over its bytes: a torn or damaged one is a miss, never another
// picture, and is made again. Writers of every process take the folder's
// lock in turn. The folder is bounded: past the limit the packs least
// recently written go, and an entry used while the next trims would take
// it is written again at the end. Deleting the folder loses nothing
// but time.

#include <QImage>
#include <QSize>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The size class of a thumbnail: the list picture it is made for (logical
// size, with or without the edge) at a device pixel ratio.
struct ThumbnailSize {
    QSize m_sizeBox;
    bool m_bEdge = false;
    qreal m_dRatio = 1.0;
    bool operator==(const ThumbnailSize& o) const
    {
        return m_sizeBox == o.m_sizeBox && m_bEdge == o.m_bEdge && qRound(m_dRatio * 100) == qRound(o.m_dRatio * 100);
    }
};

struct Thumbnail {
    ThumbnailSize m_size;
    QImage m_image;
};

class CThumbnailCache {
public:
    // strFolder "" = DefaultFolder(). nLimitBytes 0 = DEFAULT_LIMIT.
    explicit CThumbnailCache(std::string strFolder = std::string(), std::uint64_t nLimitBytes = 0);
    ~CThumbnailCache();
    CThumbnailCache(const CThumbnailCache&) = delete;
    CThumbnailCache& operator=(const CThumbnailCache&) = delete;

    static constexpr std::uint64_t DEFAULT_LIMIT = 1024ull * 1024 * 1024;
    // $XDG_CACHE_HOME/sleevery/thumbnails (~/.cache when unset, the home
    // from the password database when HOME is unset).
    static std::string DefaultFolder();

    // The key of a picture file: its path, size, modification and change
    // times and inode, so a changed or replaced file gets a new key (the
    // change time cannot be set back). "" when the file cannot be looked at.
    static std::string KeyForFile(const std::string& strPath);
    // The key of the picture embedded in an audio file, by the audio file's
    // path, size, times and inode, so it is found without reading the
    // file's tags. "" when the file cannot be looked at.
    static std::string KeyForEmbedded(const std::string& strAudioPath);
    // The key of picture bytes (embedded or host pictures): their hash.
    static std::string KeyForBytes(const void* pData, std::size_t nSize);

    const std::string& Folder() const { return m_strFolder; }
    // Whether the folder may be used: it and the folders above it are the
    // user's and no one else can write them. Otherwise the cache is off
    // (every lookup a miss, every store refused), said once on stderr.
    bool Usable() const;
    std::uint64_t Limit() const { return m_nLimit; }
    void SetLimit(std::uint64_t nLimitBytes);

    // The automatic limit for a database of nAlbums albums: the larger of
    // DEFAULT_LIMIT and 1.25 times what their entries take (at this
    // folder's mean entry size once it holds enough entries to tell, else
    // ENTRY_ESTIMATE), at most what the folder holds now plus the disk's
    // free space (never below the smallest limit the settings allow).
    std::uint64_t AutomaticLimit(std::uint64_t nAlbums) const;
    static std::uint64_t AutomaticLimit(std::uint64_t nAlbums, std::uint64_t nEntryBytes, std::uint64_t nHeld,
                                        std::uint64_t nFree);
    static constexpr std::uint64_t ENTRY_ESTIMATE = 16 * 1024;

    // The source's thumbnails of every size asked for, in that order; none
    // when one is missing or the entry is damaged or records another key
    // (such an entry is not read again). A hit on an entry that the next
    // trims would take writes it again at the end.
    std::optional<std::vector<QImage>> Find(const std::string& strKey, const std::vector<ThumbnailSize>& vecSizes);
    // Writes the source's thumbnails; images of other sizes already stored
    // for it are kept (up to a few). False when the entry could not be
    // written. Keeps a running total of the folder's bytes (counted from
    // the folder once) and trims it when the total is over the limit; once
    // a trim could not get under the limit (kept entries), no store of
    // the same pass walks the folder again (see NewPass).
    bool Store(const std::string& strKey, const std::vector<Thumbnail>& vecThumbnails);
    // Removes the packs least recently written until the folder holds at
    // most nTarget bytes (default: 90% of the limit); of a pack removed,
    // the entries this process keeps (see Keep) move to the newest pack,
    // and so do its most recent entries where removing it all would leave
    // less than nTarget. Entry files of the one-file-each layout go.
    void Trim();
    void TrimTo(std::uint64_t nTarget);
    // Removes every entry now, kept ones too, and forgets which are kept;
    // true when none is left. The remembered size classes stay, so a build
    // still makes the thumbnails the lists use.
    bool Clear();
    // The entry of a picture in this process's lists that it could not make
    // again (no file to decode: embedded or database bytes) once its
    // thumbnails are paged out of memory; trimming leaves it, so the limit
    // may be passed by what is in use. ForgetKept when the lists go.
    void Keep(const std::string& strKey);
    void ForgetKept();

    // The size classes the program's lists use now, remembered in the
    // folder so a build made by another process makes the same thumbnails.
    void RememberSizes(const std::vector<ThumbnailSize>& vecSizes);
    std::vector<ThumbnailSize> SizesInUse() const;

    // A database is opened: the folder may be trimmed once more.
    void NewPass();
    // A build begins (and is a new pass): one walk removes the temporary
    // files of writers that died, counts the folder and trims it.
    void StartBuild();

    // The pack file that holds a key's entry, "" when none does (tests
    // damage it).
    std::string EntryPath(const std::string& strKey) const;
    // Disk bytes (allocated blocks) of the packs and their indexes now,
    // counted from the folder.
    std::uint64_t CountBytes() const;
    // How often the folder was walked (counted or trimmed) so far.
    std::uint64_t Walks() const { return m_nWalks.load(); }

private:
    // Where an entry lies: its pack's number, offset and length.
    struct Where {
        std::uint32_t nPack = 0;
        std::uint32_t nLength = 0;
        std::uint64_t nOffset = 0;
        bool operator==(const Where&) const = default;
    };
    struct Pack {
        std::uint64_t nDisk = 0;       // blocks of the pack and its index, in bytes
        std::uint64_t nSize = 0;       // the pack's length
        std::uint64_t nIndexRead = 0;  // index bytes read so far
    };

    // The entry's images, only those of pvecWanted's sizes when given (the
    // others are checked by the entry's hash but not unpacked). pstrBytes
    // and pWhere receive the entry's bytes and place.
    // bLookAgain: on a miss, read what other processes appended since.
    std::vector<Thumbnail> ReadEntry(const std::string& strKey, const std::vector<ThumbnailSize>* pvecWanted = nullptr,
                                     std::string* pstrBytes = nullptr, Where* pWhere = nullptr, bool bLookAgain = true);
    bool EnsureFolder(const std::string& strSub);

    // Reads what the indexes say that this process has not read yet: of
    // every pack in the folder (bFull), else of the newest and any after
    // it. m_cs held.
    void RefreshIndex(bool bFull) const;
    std::optional<Where> Lookup(const std::string& strKey, bool bLookAgain = true) const;
    // Appends an entry's bytes to the newest pack (a new one when it is
    // full or bNewPack) and its place to the pack's index. m_csWrite and
    // the folder's lock held.
    bool AppendHeld(const std::string& strKey, const std::string& strBytes, bool bNewPack = false);
    bool Append(const std::string& strKey, const std::string& strBytes);
    // The pack appended to, kept open with its index while it has room.
    // m_csWrite held.
    bool OpenPack(std::uint32_t nPack, bool bCreate);
    void CloseOpenPack();
    // After an append: counts or trims the folder when due.
    void AfterAppend();
    bool LockFolder();
    void UnlockFolder();
    // Whether an entry in that pack is in the part of the folder that the
    // next trims take, so a use should write it again.
    bool InOlderPart(std::uint32_t nPack) const;
    std::uint64_t PackLimit() const;

    void RemoveEntries(std::uint64_t nTarget, bool bPassKept);

    std::string m_strFolder;
    std::uint64_t m_nLimit;
    mutable std::mutex m_cs;    // guards the counters and the index below
    std::mutex m_csWrite;       // one writer of this process at a time
    int m_fdLock = -1;          // the folder's lock file, once opened
    int m_fdPack = -1, m_fdIndex = -1;  // the pack appended to and its index
    std::uint32_t m_nOpenPack = 0;      // its number
    bool m_bOldLayoutGone = false;  // entries of the one-file-per-entry layout removed
    mutable std::optional<bool> m_optUsable;  // the folder was looked at
    bool m_bCounted = false;    // m_nBytes was counted from the folder
    bool m_bOverAfterTrim = false;  // this pass's last walk left it over the limit
    std::uint64_t m_nBytes = 0; // an estimate between counts
    std::uint64_t m_nEntries = 0;  // likewise
    mutable std::atomic<std::uint64_t> m_nWalks{0};
    std::unordered_set<std::string> m_setKept;  // keys
    mutable bool m_bIndexRead = false;  // every index was read once
    mutable std::uint32_t m_nHighestPack = 0;  // the highest pack number seen
    mutable std::map<std::uint32_t, Pack> m_mapPacks;
    mutable std::unordered_map<std::string, Where> m_mapWhere;
    mutable std::chrono::steady_clock::time_point m_tLookedAgain;  // a miss last read the others' appends
};

// The process's cache (DefaultFolder(), DEFAULT_LIMIT until set).
CThumbnailCache& ThumbnailCache();
// Points the process's cache elsewhere (tests, the tools' options); ""
// gives the default folder again.
void SetThumbnailCacheFolder(const std::string& strFolder, std::uint64_t nLimitBytes = 0);
