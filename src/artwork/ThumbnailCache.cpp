// The thumbnail cache on disk.

#include "artwork/ThumbnailCache.h"

#include "platform/FileSystem.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
// For the literal coding setting; only the stable setter is called.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

namespace {

// Entry file: header with the entry's own key, images, then a hash of
// everything before it.
constexpr char MAGIC[4] = {'S', 'L', 'T', 'H'};
constexpr std::uint32_t VERSION = 4;
constexpr std::uint32_t MAX_KEY = 64;
constexpr std::uint32_t MAX_IMAGES = 6;      // size classes kept per source
constexpr std::uint32_t MAX_SIDE = 8192;
constexpr std::uint32_t FORMAT_RGB = 0;      // 3 bytes a pixel, opaque
constexpr std::uint32_t FORMAT_PREMUL = 1;   // ARGB32 premultiplied
constexpr const char* ENTRY_SUFFIX = ".thm";
constexpr const char* TEMP_MARK = ".tmp";

struct ImageHeader {
    std::uint32_t nBoxWidth, nBoxHeight, nEdge, nRatio100, nOffsetX, nOffsetY, nWidth, nHeight, nFormat, nBytes;
};

// FNV-1a over 8-byte words, then the bytes left: each step is one-to-one,
// so any one changed word changes the result.
std::uint64_t EntryHash(const char* p, std::size_t n)
{
    constexpr std::uint64_t PRIME = 1099511628211ull;
    std::uint64_t h = 1469598103934665603ull;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        h = (h ^ w) * PRIME;
    }
    for (; i < n; ++i)
        h = (h ^ static_cast<unsigned char>(p[i])) * PRIME;
    return h;
}

template <typename T>
void Put(QByteArray& ba, const T& value)
{
    ba.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
bool Get(const QByteArray& ba, qsizetype& pos, T& value)
{
    if (pos < 0 || ba.size() - pos < static_cast<qsizetype>(sizeof value))
        return false;
    std::memcpy(&value, ba.constData() + pos, sizeof value);
    pos += static_cast<qsizetype>(sizeof value);
    return true;
}

// Each stored byte is the pixel's channel less the same channel of the pixel
// to its left: the rows of a photo become small numbers, which compress to
// about half of what the bytes themselves do. Opaque pictures lose nothing
// in 3 bytes a pixel; pictures with alpha keep it exactly as painted.
QByteArray PackPixels(const QImage& image, std::uint32_t& nFormat)
{
    const bool bAlpha = image.hasAlphaChannel();
    nFormat = bAlpha ? FORMAT_PREMUL : FORMAT_RGB;
    const QImage img = image.convertToFormat(bAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const int w = img.width(), h = img.height();
    QByteArray ba(static_cast<qsizetype>(w) * h * (bAlpha ? 4 : 3), Qt::Uninitialized);
    auto* pOut = reinterpret_cast<uchar*>(ba.data());
    for (int y = 0; y < h; ++y) {
        const auto* pRow = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        uchar r0 = 0, g0 = 0, b0 = 0, a0 = 0;
        for (int x = 0; x < w; ++x) {
            const QRgb c = pRow[x];
            const auto r = static_cast<uchar>(c >> 16), g = static_cast<uchar>(c >> 8), b = static_cast<uchar>(c);
            *pOut++ = static_cast<uchar>(r - r0);
            *pOut++ = static_cast<uchar>(g - g0);
            *pOut++ = static_cast<uchar>(b - b0);
            r0 = r;
            g0 = g;
            b0 = b;
            if (bAlpha) {
                const auto a = static_cast<uchar>(c >> 24);
                *pOut++ = static_cast<uchar>(a - a0);
                a0 = a;
            }
        }
    }
    return ba;
}

// The lists draw RGB32 pictures; the way back is exact.
QImage UnpackPixels(const uchar* p, int w, int h, std::uint32_t nFormat)
{
    const bool bAlpha = nFormat == FORMAT_PREMUL;
    QImage img(w, h, bAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (img.isNull())
        return img;
    for (int y = 0; y < h; ++y) {
        auto* pRow = reinterpret_cast<QRgb*>(img.scanLine(y));
        uchar r = 0, g = 0, b = 0, a = 255;
        if (bAlpha)
            a = 0;
        for (int x = 0; x < w; ++x) {
            r = static_cast<uchar>(r + *p++);
            g = static_cast<uchar>(g + *p++);
            b = static_cast<uchar>(b + *p++);
            if (bAlpha)
                a = static_cast<uchar>(a + *p++);
            pRow[x] = qRgba(r, g, b, a);
        }
    }
    return img;
}

// zstd with a small match table, long matches only and a coarse search,
// but its entropy coding of literals kept on: rows of photo thumbnails have
// few matches to find, so looking for them is time lost, while the coding of
// the small differences is what makes the entry small. Half of what zstd's
// fast level takes, for the same size on photos. Where the library refuses
// the literal setting (it is an advanced one), the fast level stands.
// One context per thread, kept while it lives.
QByteArray Compress(const QByteArray& baRaw)
{
    static thread_local std::unique_ptr<ZSTD_CCtx, std::size_t (*)(ZSTD_CCtx*)> s_pCtx = [] {
        std::unique_ptr<ZSTD_CCtx, std::size_t (*)(ZSTD_CCtx*)> p(ZSTD_createCCtx(), &ZSTD_freeCCtx);
        if (p) {
            const bool bLiterals =
                !ZSTD_isError(ZSTD_CCtx_setParameter(p.get(), ZSTD_c_literalCompressionMode, ZSTD_ps_enable));
            ZSTD_CCtx_setParameter(p.get(), ZSTD_c_compressionLevel, bLiterals ? -5 : 1);
            ZSTD_CCtx_setParameter(p.get(), ZSTD_c_hashLog, 6);
            ZSTD_CCtx_setParameter(p.get(), ZSTD_c_minMatch, 7);
        }
        return p;
    }();
    QByteArray ba(static_cast<qsizetype>(ZSTD_compressBound(static_cast<std::size_t>(baRaw.size()))),
                  Qt::Uninitialized);
    if (!s_pCtx)
        return QByteArray();
    const std::size_t n = ZSTD_compress2(s_pCtx.get(), ba.data(), static_cast<std::size_t>(ba.size()),
                                         baRaw.constData(), static_cast<std::size_t>(baRaw.size()));
    if (ZSTD_isError(n))
        return QByteArray();
    ba.truncate(static_cast<qsizetype>(n));
    return ba;
}

// Exactly nRaw bytes, or false.
bool Decompress(const char* pData, std::size_t nData, std::string& strRaw, std::size_t nRaw)
{
    static thread_local std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx*)> s_pCtx(ZSTD_createDCtx(),
                                                                                      &ZSTD_freeDCtx);
    if (!s_pCtx || ZSTD_getFrameContentSize(pData, nData) != nRaw)
        return false;
    strRaw.resize(nRaw);
    const std::size_t n = ZSTD_decompressDCtx(s_pCtx.get(), strRaw.data(), nRaw, pData, nData);
    return !ZSTD_isError(n) && n == nRaw;
}

std::uint32_t Ratio100(qreal dRatio)
{
    return static_cast<std::uint32_t>(std::max(1, qRound(dRatio * 100)));
}

bool IsOurTempName(const std::string& strName, pid_t& pid)
{
    const std::size_t nMark = strName.find(std::string(ENTRY_SUFFIX) + TEMP_MARK);
    if (nMark == std::string::npos)
        return false;
    pid = static_cast<pid_t>(std::atol(strName.c_str() + nMark + std::strlen(ENTRY_SUFFIX) + std::strlen(TEMP_MARK)));
    return true;
}

struct EntryFile {
    std::string strPath;
    std::int64_t nTime;
    std::uint64_t nBytes;
};

// Every entry file of the folder; stale temporary files are removed on the way.
std::vector<EntryFile> ListEntries(const std::string& strFolder, bool bRemoveStale)
{
    std::vector<EntryFile> vec;
    DIR* pTop = opendir(strFolder.c_str());
    if (!pTop)
        return vec;
    const std::int64_t nNow = static_cast<std::int64_t>(time(nullptr));
    while (dirent* pSub = readdir(pTop)) {
        if (pSub->d_name[0] == '.' || std::strlen(pSub->d_name) != 2)
            continue;
        const std::string strSub = strFolder + "/" + pSub->d_name;
        DIR* pDir = opendir(strSub.c_str());
        if (!pDir)
            continue;
        while (dirent* pEnt = readdir(pDir)) {
            const std::string strName = pEnt->d_name;
            if (strName[0] == '.')
                continue;
            const std::string strPath = strSub + "/" + strName;
            struct stat st;
            if (lstat(strPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            pid_t pid = 0;
            if (IsOurTempName(strName, pid)) {
                // A writer that died mid-entry; a live one gets an hour.
                const bool bDead = pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
                if (bRemoveStale && (bDead || nNow - st.st_mtime > 3600))
                    unlink(strPath.c_str());
                continue;
            }
            if (strName.size() < 4 || strName.compare(strName.size() - 4, 4, ENTRY_SUFFIX) != 0)
                continue;
            vec.push_back({strPath, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                           static_cast<std::uint64_t>(st.st_size)});
        }
        closedir(pDir);
    }
    closedir(pTop);
    return vec;
}

std::mutex g_csProcessCache;
CThumbnailCache* g_pProcessCache = nullptr;

} // namespace

CThumbnailCache::CThumbnailCache(std::string strFolder, std::uint64_t nLimitBytes)
    : m_strFolder(strFolder.empty() ? DefaultFolder() : std::move(strFolder)),
      m_nLimit(nLimitBytes ? nLimitBytes : DEFAULT_LIMIT)
{
}

std::string CThumbnailCache::DefaultFolder()
{
    return FileSystem::UserFolder("XDG_CACHE_HOME", "/.cache") + "/sleevery/thumbnails";
}

bool CThumbnailCache::Usable() const
{
    std::lock_guard<std::mutex> lock(m_cs);
    if (!m_optUsable) {
        std::string strWhy;
        m_optUsable = FileSystem::FolderChainIsPrivate(m_strFolder, &strWhy);
        if (!*m_optUsable)
            std::fprintf(stderr, "sleevery: the thumbnail cache is off: %s\n", strWhy.c_str());
    }
    return *m_optUsable;
}

void CThumbnailCache::SetLimit(std::uint64_t nLimitBytes)
{
    std::lock_guard<std::mutex> lock(m_cs);
    m_nLimit = nLimitBytes ? nLimitBytes : DEFAULT_LIMIT;
}

std::uint64_t CThumbnailCache::AutomaticLimit(std::uint64_t nAlbums, std::uint64_t nEntryBytes, std::uint64_t nHeld,
                                              std::uint64_t nFree)
{
    constexpr std::uint64_t SMALLEST = 16ull << 20;
    const std::uint64_t nNeeded = nAlbums * nEntryBytes / 4 * 5;
    const std::uint64_t nRoom = nHeld + nFree;
    return std::max(SMALLEST, std::min(std::max(DEFAULT_LIMIT, nNeeded), nRoom));
}

std::uint64_t CThumbnailCache::AutomaticLimit(std::uint64_t nAlbums) const
{
    std::uint64_t nHeld = 0, nEntryBytes = ENTRY_ESTIMATE;
    {
        std::lock_guard<std::mutex> lock(m_cs);
        if (m_bCounted) {
            nHeld = m_nBytes;
            // A few entries say little about the rest.
            if (m_nEntries >= 100)
                nEntryBytes = m_nBytes / m_nEntries;
        }
    }
    // The free space of the disk the folder is on (of the nearest folder
    // above it that is there).
    std::uint64_t nFree = UINT64_MAX / 2;
    std::string strFolder = m_strFolder;
    for (;;) {
        struct statvfs st;
        if (statvfs(strFolder.c_str(), &st) == 0) {
            nFree = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
            break;
        }
        const std::size_t nSlash = strFolder.rfind('/');
        if (nSlash == std::string::npos || nSlash == 0)
            break;
        strFolder.resize(nSlash);
    }
    return AutomaticLimit(nAlbums, nEntryBytes, nHeld, nFree);
}

namespace {

std::string KeyForStat(const std::string& strPath, const char* szKind)
{
    struct stat st;
    if (strPath.empty() || stat(strPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArrayView(szKind, static_cast<qsizetype>(std::strlen(szKind) + 1)));
    hash.addData(QByteArrayView(strPath.data(), static_cast<qsizetype>(strPath.size() + 1)));
    // The change time moves with every write and cannot be set back, and
    // the inode with a file put in the old one's place: a cover replaced by
    // one of the same size and time still gets a new key.
    const std::int64_t aStamp[7] = {static_cast<std::int64_t>(st.st_size),   static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                    static_cast<std::int64_t>(st.st_mtim.tv_nsec), static_cast<std::int64_t>(st.st_ctim.tv_sec),
                                    static_cast<std::int64_t>(st.st_ctim.tv_nsec), static_cast<std::int64_t>(st.st_ino),
                                    static_cast<std::int64_t>(st.st_dev)};
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(aStamp), sizeof aStamp));
    return hash.result().toHex().toStdString();
}

} // namespace

std::string CThumbnailCache::KeyForFile(const std::string& strPath)
{
    return KeyForStat(strPath, "file");
}

std::string CThumbnailCache::KeyForEmbedded(const std::string& strAudioPath)
{
    return KeyForStat(strAudioPath, "embedded");
}

std::string CThumbnailCache::KeyForBytes(const void* pData, std::size_t nSize)
{
    if (!pData || nSize == 0)
        return std::string();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArrayView("bytes", 6));
    hash.addData(QByteArrayView(static_cast<const char*>(pData), static_cast<qsizetype>(nSize)));
    return hash.result().toHex().toStdString();
}

std::string CThumbnailCache::EntryPath(const std::string& strKey) const
{
    return m_strFolder + "/" + strKey.substr(0, 2) + "/" + strKey + ENTRY_SUFFIX;
}

bool CThumbnailCache::EnsureFolder(const std::string& strSub)
{
    std::string strPath;
    for (std::size_t nPos = 1;; ++nPos) {
        nPos = strSub.find('/', nPos);
        strPath = strSub.substr(0, nPos);
        if (mkdir(strPath.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (nPos == std::string::npos)
            break;
    }
    // A folder someone else made meanwhile, where ours was missing, turns
    // the cache off.
    std::string strWhy;
    if (FileSystem::FolderChainIsPrivate(strSub, &strWhy))
        return true;
    std::lock_guard<std::mutex> lock(m_cs);
    if (m_optUsable.value_or(true))
        std::fprintf(stderr, "sleevery: the thumbnail cache is off: %s\n", strWhy.c_str());
    m_optUsable = false;
    return false;
}

std::vector<Thumbnail> CThumbnailCache::ReadEntry(const std::string& strKey, const std::vector<ThumbnailSize>* pvecWanted)
{
    std::vector<Thumbnail> vec;
    if (strKey.size() < 8 || !Usable())
        return vec;
    const std::string strPath = EntryPath(strKey);
    const std::optional<std::string> bytes = FileSystem::ReadFile(strPath, FileSystem::kMaxPictureBytes);
    if (!bytes)
        return vec;
    const QByteArray ba = QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size()));
    auto fnDamaged = [&] {
        // Never trusted again: the next store makes it anew.
        unlink(strPath.c_str());
        vec.clear();
        return vec;
    };
    constexpr qsizetype nTrailer = sizeof(std::uint64_t);
    if (ba.size() < 12 + nTrailer || std::memcmp(ba.constData(), MAGIC, 4) != 0)
        return fnDamaged();
    std::uint64_t nHash = 0;
    std::memcpy(&nHash, ba.constData() + ba.size() - nTrailer, sizeof nHash);
    if (nHash != EntryHash(ba.constData(), static_cast<std::size_t>(ba.size() - nTrailer)))
        return fnDamaged();
    qsizetype pos = 4;
    std::uint32_t nVersion = 0, nKey = 0, nCount = 0;
    if (!Get(ba, pos, nVersion) || nVersion != VERSION || !Get(ba, pos, nKey) || nKey > MAX_KEY
        || ba.size() - nTrailer - pos < static_cast<qsizetype>(nKey))
        return fnDamaged();
    // An entry under another key's name (swapped, copied) is not this
    // source's: a miss, and made again.
    if (std::string_view(ba.constData() + pos, nKey) != strKey)
        return fnDamaged();
    pos += static_cast<qsizetype>(nKey);
    if (!Get(ba, pos, nCount) || nCount > MAX_IMAGES)
        return fnDamaged();
    std::string strRaw;
    for (std::uint32_t i = 0; i < nCount; ++i) {
        ImageHeader h;
        if (!Get(ba, pos, h) || h.nWidth == 0 || h.nHeight == 0 || h.nWidth > MAX_SIDE || h.nHeight > MAX_SIDE
            || h.nBoxWidth > MAX_SIDE || h.nBoxHeight > MAX_SIDE || h.nEdge > 1 || h.nFormat > FORMAT_PREMUL
            || h.nBytes > static_cast<std::uint64_t>(ba.size() - nTrailer - pos))
            return fnDamaged();
        Thumbnail t;
        t.m_size.m_sizeBox = QSize(static_cast<int>(h.nBoxWidth), static_cast<int>(h.nBoxHeight));
        t.m_size.m_bEdge = h.nEdge != 0;
        t.m_size.m_dRatio = h.nRatio100 / 100.0;
        if (pvecWanted && std::find(pvecWanted->begin(), pvecWanted->end(), t.m_size) == pvecWanted->end()) {
            pos += static_cast<qsizetype>(h.nBytes);
            continue;
        }
        const std::size_t nRaw = static_cast<std::size_t>(h.nWidth) * h.nHeight * (h.nFormat == FORMAT_RGB ? 3 : 4);
        if (!Decompress(ba.constData() + pos, h.nBytes, strRaw, nRaw) || h.nOffsetX > MAX_SIDE
            || h.nOffsetY > MAX_SIDE)
            return fnDamaged();
        pos += static_cast<qsizetype>(h.nBytes);
        QImage image = UnpackPixels(reinterpret_cast<const uchar*>(strRaw.data()), static_cast<int>(h.nWidth),
                                    static_cast<int>(h.nHeight), h.nFormat);
        if (image.isNull())
            return fnDamaged();
        image.setOffset(QPoint(static_cast<int>(h.nOffsetX), static_cast<int>(h.nOffsetY)));
        t.m_image = std::move(image);
        vec.push_back(std::move(t));
    }
    if (pos != ba.size() - nTrailer)
        return fnDamaged();
    return vec;
}

std::optional<std::vector<QImage>> CThumbnailCache::Find(const std::string& strKey,
                                                          const std::vector<ThumbnailSize>& vecSizes)
{
    std::vector<Thumbnail> vecStored = ReadEntry(strKey, &vecSizes);
    if (vecStored.empty())
        return std::nullopt;
    std::vector<QImage> vecImages;
    vecImages.reserve(vecSizes.size());
    for (const ThumbnailSize& size : vecSizes) {
        auto it = std::find_if(vecStored.begin(), vecStored.end(),
                               [&](const Thumbnail& t) { return t.m_size == size; });
        if (it == vecStored.end())
            return std::nullopt;
        vecImages.push_back(it->m_image);
    }
    // Used now: the modification time orders the entries for eviction.
    utimensat(AT_FDCWD, EntryPath(strKey).c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    return vecImages;
}

bool CThumbnailCache::Store(const std::string& strKey, const std::vector<Thumbnail>& vecThumbnails)
{
    if (strKey.size() < 8 || strKey.size() > MAX_KEY || vecThumbnails.empty() || !Usable())
        return false;
    std::vector<Thumbnail> vecAll = vecThumbnails;
    const std::string strPath = EntryPath(strKey);
    struct stat stOld;
    const bool bHadOld = stat(strPath.c_str(), &stOld) == 0;
    for (Thumbnail& old : bHadOld ? ReadEntry(strKey) : std::vector<Thumbnail>()) {
        if (vecAll.size() >= MAX_IMAGES)
            break;
        if (std::none_of(vecAll.begin(), vecAll.end(), [&](const Thumbnail& t) { return t.m_size == old.m_size; }))
            vecAll.push_back(std::move(old));
    }
    if (vecAll.size() > MAX_IMAGES)
        vecAll.resize(MAX_IMAGES);

    QByteArray ba;
    ba.append(MAGIC, 4);
    Put(ba, VERSION);
    Put(ba, static_cast<std::uint32_t>(strKey.size()));
    ba.append(strKey.data(), static_cast<qsizetype>(strKey.size()));
    Put(ba, static_cast<std::uint32_t>(vecAll.size()));
    for (const Thumbnail& t : vecAll) {
        if (t.m_image.isNull())
            return false;
        ImageHeader h{};
        h.nBoxWidth = static_cast<std::uint32_t>(t.m_size.m_sizeBox.width());
        h.nBoxHeight = static_cast<std::uint32_t>(t.m_size.m_sizeBox.height());
        h.nEdge = t.m_size.m_bEdge ? 1 : 0;
        h.nOffsetX = static_cast<std::uint32_t>(std::max(0, t.m_image.offset().x()));
        h.nOffsetY = static_cast<std::uint32_t>(std::max(0, t.m_image.offset().y()));
        h.nRatio100 = Ratio100(t.m_size.m_dRatio);
        h.nWidth = static_cast<std::uint32_t>(t.m_image.width());
        h.nHeight = static_cast<std::uint32_t>(t.m_image.height());
        const QByteArray baPixels = Compress(PackPixels(t.m_image, h.nFormat));
        if (baPixels.isEmpty())
            return false;
        h.nBytes = static_cast<std::uint32_t>(baPixels.size());
        Put(ba, h);
        ba.append(baPixels);
    }
    Put(ba, EntryHash(ba.constData(), static_cast<std::size_t>(ba.size())));

    std::string strTemp;
    // The folders are made when missing, which is rare: once per folder,
    // or after the cache was deleted meanwhile.
    int fd = FileSystem::OpenNewTemp(strPath, 0600, strTemp);
    if (fd < 0 && errno == ENOENT && EnsureFolder(strPath.substr(0, strPath.rfind('/'))))
        fd = FileSystem::OpenNewTemp(strPath, 0600, strTemp);
    if (fd < 0)
        return false;
    const bool bWritten = FileSystem::WriteAll(fd, ba.constData(), static_cast<std::size_t>(ba.size()));
    if (close(fd) != 0 || !bWritten || rename(strTemp.c_str(), strPath.c_str()) != 0) {
        unlink(strTemp.c_str());
        return false;
    }

    // A running total: the folder is walked once to count it, and again
    // only to trim, when the total is over the limit. A trim that could
    // not get under the limit (entries kept in use hold it over) is not
    // tried again until the next pass.
    bool bWalk = false;
    {
        std::lock_guard<std::mutex> lock(m_cs);
        if (m_bCounted) {
            m_nBytes += static_cast<std::uint64_t>(ba.size());
            if (bHadOld)
                m_nBytes -= std::min<std::uint64_t>(m_nBytes, static_cast<std::uint64_t>(stOld.st_size));
            else
                ++m_nEntries;
        }
        bWalk = !m_bCounted || (m_nBytes > m_nLimit && !m_bOverAfterTrim);
    }
    if (bWalk)
        Trim();
    return true;
}

void CThumbnailCache::RememberSizes(const std::vector<ThumbnailSize>& vecSizes)
{
    if (!Usable() || vecSizes == SizesInUse() || !EnsureFolder(m_strFolder))
        return;
    std::string strText;
    for (const ThumbnailSize& size : vecSizes)
        strText += std::to_string(size.m_sizeBox.width()) + " " + std::to_string(size.m_sizeBox.height()) + " "
            + (size.m_bEdge ? "1" : "0") + " " + std::to_string(Ratio100(size.m_dRatio)) + "\n";
    const std::string strPath = m_strFolder + "/sizes";
    std::string strTemp;
    const int fd = FileSystem::OpenNewTemp(strPath, 0600, strTemp);
    if (fd < 0)
        return;
    const bool bWritten = FileSystem::WriteAll(fd, strText.data(), strText.size());
    if (close(fd) != 0 || !bWritten || rename(strTemp.c_str(), strPath.c_str()) != 0)
        unlink(strTemp.c_str());
}

std::vector<ThumbnailSize> CThumbnailCache::SizesInUse() const
{
    std::vector<ThumbnailSize> vec;
    if (!Usable())
        return vec;
    const std::optional<std::string> text = FileSystem::ReadFile(m_strFolder + "/sizes", 4096);
    if (!text)
        return vec;
    std::size_t nStart = 0;
    while (nStart < text->size() && vec.size() < MAX_IMAGES) {
        std::size_t nEnd = text->find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = text->size();
        unsigned w = 0, h = 0, e = 0, r = 0;
        if (std::sscanf(text->substr(nStart, nEnd - nStart).c_str(), "%u %u %u %u", &w, &h, &e, &r) == 4 && w > 0
            && h > 0 && w <= MAX_SIDE && h <= MAX_SIDE && e <= 1 && r >= 100 && r <= 400)
            vec.push_back({QSize(static_cast<int>(w), static_cast<int>(h)), e == 1, r / 100.0});
        nStart = nEnd + 1;
    }
    return vec;
}

std::uint64_t CThumbnailCache::CountBytes() const
{
    std::uint64_t n = 0;
    if (!Usable())
        return n;
    for (const EntryFile& e : ListEntries(m_strFolder, false))
        n += e.nBytes;
    m_nWalks.fetch_add(1);
    return n;
}

void CThumbnailCache::NewPass()
{
    std::lock_guard<std::mutex> lock(m_cs);
    m_bOverAfterTrim = false;
}

void CThumbnailCache::StartBuild()
{
    if (!Usable())
        return;
    NewPass();
    // What killed writers left: the entries' temporary files go on the
    // walk, which also counts and trims; the remembered sizes' here.
    FileSystem::RemoveStaleTemps(m_strFolder);
    Trim();
}

void CThumbnailCache::Trim()
{
    std::uint64_t nLimit;
    {
        std::lock_guard<std::mutex> lock(m_cs);
        nLimit = m_nLimit;
    }
    // Below the limit by a margin, so not every store trims.
    TrimTo(nLimit / 10 * 9);
}

void CThumbnailCache::TrimTo(std::uint64_t nTarget)
{
    RemoveEntries(nTarget, true);
}

void CThumbnailCache::RemoveEntries(std::uint64_t nTarget, bool bPassKept)
{
    if (!Usable())
        return;
    std::vector<EntryFile> vec = ListEntries(m_strFolder, true);
    m_nWalks.fetch_add(1);
    std::uint64_t nTotal = 0;
    for (const EntryFile& e : vec)
        nTotal += e.nBytes;
    std::sort(vec.begin(), vec.end(), [](const EntryFile& a, const EntryFile& b) { return a.nTime < b.nTime; });
    std::unordered_set<std::string> setKept;
    if (bPassKept) {
        std::lock_guard<std::mutex> lock(m_cs);
        setKept = m_setKept;
    }
    std::uint64_t nEntries = vec.size();
    for (const EntryFile& e : vec) {
        if (nTotal <= nTarget)
            break;
        if (!setKept.empty() && setKept.count(e.strPath.substr(e.strPath.rfind('/') + 1)))
            continue;
        if (unlink(e.strPath.c_str()) == 0 || errno == ENOENT) {
            nTotal -= e.nBytes;
            --nEntries;
        }
    }
    std::lock_guard<std::mutex> lock(m_cs);
    m_bCounted = true;
    m_nBytes = nTotal;
    m_nEntries = nEntries;
    m_bOverAfterTrim = nTotal > m_nLimit;
}

bool CThumbnailCache::Clear()
{
    ForgetKept();
    RemoveEntries(0, false);
    std::lock_guard<std::mutex> lock(m_cs);
    return m_nBytes == 0;
}

void CThumbnailCache::Keep(const std::string& strKey)
{
    if (strKey.size() < 8)
        return;
    std::lock_guard<std::mutex> lock(m_cs);
    m_setKept.insert(strKey + ENTRY_SUFFIX);  // the entry file's name
}

void CThumbnailCache::ForgetKept()
{
    std::lock_guard<std::mutex> lock(m_cs);
    m_setKept.clear();
}

CThumbnailCache& ThumbnailCache()
{
    std::lock_guard<std::mutex> lock(g_csProcessCache);
    if (!g_pProcessCache)
        g_pProcessCache = new CThumbnailCache();
    return *g_pProcessCache;
}

void SetThumbnailCacheFolder(const std::string& strFolder, std::uint64_t nLimitBytes)
{
    std::lock_guard<std::mutex> lock(g_csProcessCache);
    // The old cache object stays: a thread may still be using it.
    static std::vector<std::unique_ptr<CThumbnailCache>> s_vecOld;
    if (g_pProcessCache)
        s_vecOld.emplace_back(g_pProcessCache);
    g_pProcessCache = new CThumbnailCache(strFolder, nLimitBytes);
}
