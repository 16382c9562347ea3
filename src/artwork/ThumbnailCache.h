#pragma once
// The thumbnail cache: for each picture source (a file, or picture bytes)
// the shrunk images at the sizes in use, kept on disk under
// $XDG_CACHE_HOME/sleevery/thumbnails/ so a cover is decoded once, not on
// every open.
//
// One entry file per source holds its images, each tagged with the size
// class it was made for. Entries are written to a temporary file and
// renamed into place, so a reader (or a second instance) sees a whole entry
// or none; an entry that fails its checks is removed and made again. The
// folder is bounded: past the limit the least recently used entries go.
// Deleting the folder loses nothing but time.

#include <QImage>
#include <QSize>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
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

    static constexpr std::uint64_t DEFAULT_LIMIT = 1024ull * 1024 * 1024;
    // $XDG_CACHE_HOME/sleevery/thumbnails ($HOME/.cache when unset).
    static std::string DefaultFolder();

    // The key of a picture file: its path, size and modification time, so
    // a changed file gets a new key. "" when the file cannot be looked at.
    static std::string KeyForFile(const std::string& strPath);
    // The key of the picture embedded in an audio file, by the audio file's
    // path, size and modification time, so it is found without reading the
    // file's tags. "" when the file cannot be looked at.
    static std::string KeyForEmbedded(const std::string& strAudioPath);
    // The key of picture bytes (embedded or host pictures): their hash.
    static std::string KeyForBytes(const void* pData, std::size_t nSize);

    const std::string& Folder() const { return m_strFolder; }
    std::uint64_t Limit() const { return m_nLimit; }
    void SetLimit(std::uint64_t nLimitBytes);

    // The source's thumbnails of every size asked for, in that order; none
    // when one is missing or the entry is damaged (a damaged entry is
    // removed). A hit marks the entry as used.
    std::optional<std::vector<QImage>> Find(const std::string& strKey, const std::vector<ThumbnailSize>& vecSizes);
    // Writes the source's thumbnails; images of other sizes already stored
    // for it are kept (up to a few). False when the entry could not be
    // written. Trims the folder when it grew past the limit.
    bool Store(const std::string& strKey, const std::vector<Thumbnail>& vecThumbnails);
    // Removes the least recently used entries until the folder holds at
    // most nTarget bytes (default: 90% of the limit), and temporary files
    // that writers left behind.
    // Entries this process keeps (see Keep) are passed by.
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

    // The entry file of a key (tests damage it).
    std::string EntryPath(const std::string& strKey) const;
    // Bytes of all entries now, counted from the folder.
    std::uint64_t CountBytes() const;

private:
    // The entry's images, only those of pvecWanted's sizes when given (the
    // others are checked by the entry's hash but not unpacked).
    std::vector<Thumbnail> ReadEntry(const std::string& strKey, const std::vector<ThumbnailSize>* pvecWanted = nullptr);
    bool EnsureFolder(const std::string& strSub);

    void RemoveEntries(std::uint64_t nTarget, bool bPassKept);

    std::string m_strFolder;
    std::uint64_t m_nLimit;
    std::mutex m_cs;            // guards the counters below
    bool m_bCounted = false;    // m_nBytes was counted from the folder
    std::uint64_t m_nBytes = 0; // an estimate between counts
    std::unordered_set<std::string> m_setKept;  // entry file names
};

// The process's cache (DefaultFolder(), DEFAULT_LIMIT until set).
CThumbnailCache& ThumbnailCache();
// Points the process's cache elsewhere (tests, the tools' options); ""
// gives the default folder again.
void SetThumbnailCacheFolder(const std::string& strFolder, std::uint64_t nLimitBytes = 0);
