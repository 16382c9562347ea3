// The thumbnail cache on disk.

#include "artwork/ThumbnailCache.h"

#include "artwork/ThumbnailPack.h"

#include "platform/FileSystem.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
// For the literal coding setting; only the stable setter is called.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

namespace {

// Entry: header with the entry's own key, images, then a hash of
// everything before it.
constexpr char MAGIC[4] = {'S', 'L', 'T', 'H'};
constexpr std::uint32_t VERSION = 4;
using ThumbnailPack::MAX_KEY;
constexpr std::uint32_t MAX_IMAGES = 6;      // size classes kept per source
constexpr std::uint32_t MAX_SIDE = 8192;
constexpr std::uint32_t FORMAT_RGB = 0;      // 3 bytes a pixel, opaque
constexpr std::uint32_t FORMAT_PREMUL = 1;   // ARGB32 premultiplied

// Written and read back as plain memory: ten 32-bit words, 40 bytes without padding, in the
// machine's own byte order. nBytes is the compressed length of the pixels that follow the header,
// and nRatio100 is the device pixel ratio in hundredths.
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
        // Copied rather than read through a cast pointer, because p + i need not be aligned for a
        // 64-bit word.
        std::memcpy(&w, p + i, sizeof w);
        h = (h ^ w) * PRIME;
    }
    // With n = 21 the loop above takes the words at 0 and 8 and stops at i = 16; the last five
    // bytes are then mixed in one by one.
    for (; i < n; ++i)
        h = (h ^ static_cast<unsigned char>(p[i])) * PRIME;
    return h;
}

// Appends the value's bytes as they lie in memory, so T has to be trivially copyable. Padding
// inside T would put undefined bytes into the file and its hash.
template <typename T>
void Put(QByteArray& ba, const T& value)
{
    ba.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The counterpart of Put. The room left is checked before anything is copied, and on false neither
// pos nor value has changed.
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
    // Uninitialized is enough because the loops below write each byte exactly once: three or four
    // a pixel, with no padding at the end of a row.
    QByteArray ba(static_cast<qsizetype>(w) * h * (bAlpha ? 4 : 3), Qt::Uninitialized);
    auto* pOut = reinterpret_cast<uchar*>(ba.data());
    for (int y = 0; y < h; ++y) {
        const auto* pRow = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        // Starting from zero in each row makes the first pixel stand as it is. Differences wrap
        // modulo 256: red values 100, 103, 98 are stored as 100, 3, 251, and UnpackPixels gets 98
        // back as 103 + 251 = 354, less 256.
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
        // An opaque picture has no alpha bytes, so a stays 255 for the whole row. With alpha it
        // has to start at 0, as a0 does in PackPixels, or each sum in the row would be off. The
        // caller must supply w * h * 3 or 4 bytes at p, since nothing is checked here.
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
    // The lambda runs once per thread, on the first call there. The parameters stay with the
    // context from one ZSTD_compress2 call to the next, so they need no setting again. A context
    // is used by one thread only, which is why no lock is needed.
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
    // ZSTD_compressBound gives the largest size the result can have, so the compression cannot run
    // out of room; the buffer is cut to the real length afterwards. An empty result means failure,
    // and Store then gives up the whole entry.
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
    // The size written in the frame has to match before memory is set aside for it. The values
    // zstd returns for an unknown size or a bad frame lie at the very top of the 64-bit range, far
    // above any nRaw ReadEntry can ask for, so they fail here too.
    if (!s_pCtx || ZSTD_getFrameContentSize(pData, nData) != nRaw)
        return false;
    strRaw.resize(nRaw);
    const std::size_t n = ZSTD_decompressDCtx(s_pCtx.get(), strRaw.data(), nRaw, pData, nData);
    return !ZSTD_isError(n) && n == nRaw;
}

// The ratio in whole hundredths, at least 1: 1.25 becomes 125, and ReadEntry turns it back with a
// division by 100.0. Finer differences between ratios are lost on disk.
std::uint32_t Ratio100(qreal dRatio)
{
    return static_cast<std::uint32_t>(std::max(1, qRound(dRatio * 100)));
}

// Pack files "NNNNNNNN.pack" hold entries one after another; beside each,
// "NNNNNNNN.idx" holds a header and one record per entry appended (a later
// record of a key stands for it). Both only grow until the pack is removed.
constexpr const char* PACK_SUFFIX = ".pack";
constexpr const char* INDEX_SUFFIX = ".idx";
constexpr const char* LOCK_NAME = "/lock";
constexpr std::uint64_t MAX_PACK = 64ull << 20;
constexpr std::uint64_t MIN_PACK = 4096;

using ThumbnailPack::INDEX_MAGIC;
using ThumbnailPack::IndexRecord;

std::string PackFileName(std::uint32_t nPack, const char* szSuffix)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "%08u", nPack);
    return std::string(sz) + szSuffix;
}

// The number of a pack's or an index's name; 0 for other names.
std::uint32_t PackNumber(const char* szName, const char* szSuffix)
{
    const std::size_t nLen = std::strlen(szName), nSuffix = std::strlen(szSuffix);
    if (nLen != 8 + nSuffix || std::strcmp(szName + 8, szSuffix) != 0)
        return 0;
    std::uint32_t n = 0;
    for (int i = 0; i < 8; ++i) {
        if (szName[i] < '0' || szName[i] > '9')
            return 0;
        n = n * 10 + static_cast<std::uint32_t>(szName[i] - '0');
    }
    return n;
}

std::uint64_t DiskBytes(const struct stat& st)
{
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

int OpenNoFollow(const std::string& strPath, int nFlags, mode_t nMode = 0600)
{
    return open(strPath.c_str(), nFlags | O_NOFOLLOW | O_CLOEXEC, nMode);
}

// Checks an entry's bytes and unpacks its images of pvecWanted's sizes
// (all when none given); false when anything is amiss or the entry is
// another key's.
bool ParseEntry(const QByteArray& ba, const std::string& strKey, const std::vector<ThumbnailSize>* pvecWanted,
                std::vector<Thumbnail>& vec)
{
    vec.clear();
    constexpr qsizetype nTrailer = sizeof(std::uint64_t);
    if (ba.size() < 12 + nTrailer || std::memcmp(ba.constData(), MAGIC, 4) != 0)
        return false;
    std::uint64_t nHash = 0;
    std::memcpy(&nHash, ba.constData() + ba.size() - nTrailer, sizeof nHash);
    if (nHash != EntryHash(ba.constData(), static_cast<std::size_t>(ba.size() - nTrailer)))
        return false;
    qsizetype pos = 4;
    std::uint32_t nVersion = 0, nKey = 0, nCount = 0;
    if (!Get(ba, pos, nVersion) || nVersion != VERSION || !Get(ba, pos, nKey) || nKey > MAX_KEY
        || ba.size() - nTrailer - pos < static_cast<qsizetype>(nKey))
        return false;
    // An entry recorded under another key (a stale or damaged index) is
    // not this source's.
    if (std::string_view(ba.constData() + pos, nKey) != strKey)
        return false;
    pos += static_cast<qsizetype>(nKey);
    if (!Get(ba, pos, nCount) || nCount > MAX_IMAGES)
        return false;
    std::string strRaw;
    for (std::uint32_t i = 0; i < nCount; ++i) {
        ImageHeader h;
        if (!Get(ba, pos, h) || h.nWidth == 0 || h.nHeight == 0 || h.nWidth > MAX_SIDE || h.nHeight > MAX_SIDE
            || h.nBoxWidth > MAX_SIDE || h.nBoxHeight > MAX_SIDE || h.nEdge > 1 || h.nFormat > FORMAT_PREMUL
            || h.nBytes > static_cast<std::uint64_t>(ba.size() - nTrailer - pos))
            return false;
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
            return false;
        pos += static_cast<qsizetype>(h.nBytes);
        QImage image = UnpackPixels(reinterpret_cast<const uchar*>(strRaw.data()), static_cast<int>(h.nWidth),
                                    static_cast<int>(h.nHeight), h.nFormat);
        if (image.isNull())
            return false;
        image.setOffset(QPoint(static_cast<int>(h.nOffsetX), static_cast<int>(h.nOffsetY)));
        t.m_image = std::move(image);
        vec.push_back(std::move(t));
    }
    return pos == ba.size() - nTrailer;
}

// The bytes of an entry with these images; "" when one cannot be packed.
std::string EncodeEntry(const std::string& strKey, const std::vector<Thumbnail>& vecAll)
{
    QByteArray ba;
    ba.append(MAGIC, 4);
    Put(ba, VERSION);
    Put(ba, static_cast<std::uint32_t>(strKey.size()));
    ba.append(strKey.data(), static_cast<qsizetype>(strKey.size()));
    Put(ba, static_cast<std::uint32_t>(vecAll.size()));
    for (const Thumbnail& t : vecAll) {
        if (t.m_image.isNull())
            return std::string();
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
            return std::string();
        h.nBytes = static_cast<std::uint32_t>(baPixels.size());
        Put(ba, h);
        ba.append(baPixels);
    }
    Put(ba, EntryHash(ba.constData(), static_cast<std::size_t>(ba.size())));
    return ba.toStdString();
}

// The one-file-per-entry layout: a file per entry in folders
// named by the key's first two digits. They are not read; their files go.
std::uint64_t OldLayout(const std::string& strFolder, bool bRemove)
{
    std::uint64_t nBytes = 0;
    DIR* pTop = opendir(strFolder.c_str());
    if (!pTop)
        return nBytes;
    while (dirent* pSub = readdir(pTop)) {
        if (std::strlen(pSub->d_name) != 2 || !std::isxdigit(static_cast<unsigned char>(pSub->d_name[0]))
            || !std::isxdigit(static_cast<unsigned char>(pSub->d_name[1])))
            continue;
        const std::string strSub = strFolder + "/" + pSub->d_name;
        DIR* pDir = opendir(strSub.c_str());
        if (!pDir)
            continue;
        while (dirent* pEnt = readdir(pDir)) {
            if (!std::strstr(pEnt->d_name, ".thm"))
                continue;
            struct stat st;
            if (fstatat(dirfd(pDir), pEnt->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
                continue;
            if (!bRemove)
                nBytes += DiskBytes(st);
            else if (unlinkat(dirfd(pDir), pEnt->d_name, 0) != 0)
                nBytes += DiskBytes(st);
        }
        closedir(pDir);
        if (bRemove)
            rmdir(strSub.c_str());
    }
    closedir(pTop);
    return nBytes;
}

// Guards only the pointer below, not the cache object, which has its own m_cs for its counters and
// kept names.
std::mutex g_csProcessCache;
CThumbnailCache* g_pProcessCache = nullptr;

std::uint64_t RecordCheck(const IndexRecord& r)
{
    return EntryHash(reinterpret_cast<const char*>(&r), offsetof(IndexRecord, nCheck));
}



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

// Removes nothing by itself: a lower limit takes effect at the next Store that finds the total
// above it. 0 selects the default limit, as in the constructor.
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
            // The blocks the packs take now, not the running estimate.
            RefreshIndex(true);
            for (const auto& [nPack, pack] : m_mapPacks)
                nHeld += pack.nDisk;
            const std::uint64_t nEntries = m_mapWhere.size();
            // A few entries say little about the rest.
            if (nEntries >= 100)
                nEntryBytes = nHeld / nEntries;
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

// The differing kind keeps this key apart from the one KeyForFile gives for the same path and time
// stamp.
std::string CThumbnailCache::KeyForEmbedded(const std::string& strAudioPath)
{
    return KeyForStat(strAudioPath, "embedded");
}

// Depends on the content alone, so the same picture bytes share one entry wherever they came from.
// The leading tag, 6 bytes with its zero, sets these keys apart from the path keys.
std::string CThumbnailCache::KeyForBytes(const void* pData, std::size_t nSize)
{
    if (!pData || nSize == 0)
        return std::string();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArrayView("bytes", 6));
    hash.addData(QByteArrayView(static_cast<const char*>(pData), static_cast<qsizetype>(nSize)));
    return hash.result().toHex().toStdString();
}


CThumbnailCache::~CThumbnailCache()
{
    CloseOpenPack();
    if (m_fdLock >= 0)
        close(m_fdLock);
}

std::string CThumbnailCache::EntryPath(const std::string& strKey) const
{
    if (strKey.size() < 8 || !Usable())
        return std::string();
    const std::optional<Where> where = Lookup(strKey);
    return where ? m_strFolder + "/" + PackFileName(where->nPack, PACK_SUFFIX) : std::string();
}

void CThumbnailCache::RefreshIndex(bool bFull) const
{
    // False when the pack or its index is not there (yet).
    auto fnRead = [&](std::uint32_t nPack) {
        struct stat stPack, stIndex;
        if (lstat((m_strFolder + "/" + PackFileName(nPack, PACK_SUFFIX)).c_str(), &stPack) != 0
            || !S_ISREG(stPack.st_mode))
            return false;
        const int fd = OpenNoFollow(m_strFolder + "/" + PackFileName(nPack, INDEX_SUFFIX), O_RDONLY);
        if (fd < 0)
            return false;
        if (fstat(fd, &stIndex) != 0 || !S_ISREG(stIndex.st_mode)) {
            close(fd);
            return false;
        }
        m_nHighestPack = std::max(m_nHighestPack, nPack);
        Pack& pack = m_mapPacks[nPack];
        pack.nDisk = DiskBytes(stPack) + DiskBytes(stIndex);
        pack.nSize = static_cast<std::uint64_t>(stPack.st_size);
        const auto nIndexSize = static_cast<std::uint64_t>(stIndex.st_size);
        if (pack.nIndexRead == 0 && nIndexSize >= sizeof INDEX_MAGIC) {
            char aMagic[sizeof INDEX_MAGIC];
            const bool bOurs = pread(fd, aMagic, sizeof aMagic, 0) == static_cast<ssize_t>(sizeof aMagic)
                && std::memcmp(aMagic, INDEX_MAGIC, sizeof aMagic) == 0;
            // An index of another format: its entries are not found.
            pack.nIndexRead = bOurs ? sizeof INDEX_MAGIC : UINT64_MAX;
        }
        // Whole records only: one being written (or cut short) is read
        // once it is whole.
        while (pack.nIndexRead != 0 && pack.nIndexRead < nIndexSize
               && nIndexSize - pack.nIndexRead >= sizeof(IndexRecord)) {
            const std::uint64_t nRecords = std::min<std::uint64_t>((nIndexSize - pack.nIndexRead) / sizeof(IndexRecord), 8192);
            std::vector<IndexRecord> vec(nRecords);
            const auto nBytes = static_cast<ssize_t>(nRecords * sizeof(IndexRecord));
            if (pread(fd, vec.data(), static_cast<std::size_t>(nBytes), static_cast<off_t>(pack.nIndexRead)) != nBytes)
                break;
            for (const IndexRecord& r : vec) {
                if (!ThumbnailPack::IsWhole(r) || r.nKey < 8 || r.nLength == 0
                    || r.nLength > FileSystem::kMaxPictureBytes)
                    continue;
                m_mapWhere[std::string(r.aKey, r.nKey)] = Where{nPack, r.nLength, r.nOffset};
            }
            pack.nIndexRead += static_cast<std::uint64_t>(nBytes);
        }
        close(fd);
        return true;
    };
    if (bFull || !m_bIndexRead) {
        std::vector<std::uint32_t> vecPacks;
        if (DIR* pDir = opendir(m_strFolder.c_str())) {
            while (dirent* p = readdir(pDir))
                if (const std::uint32_t n = PackNumber(p->d_name, PACK_SUFFIX))
                    vecPacks.push_back(n);
            closedir(pDir);
        }
        std::sort(vecPacks.begin(), vecPacks.end());
        // Packs another process removed take their entries along.
        bool bGone = false;
        for (auto it = m_mapPacks.begin(); it != m_mapPacks.end();) {
            if (std::binary_search(vecPacks.begin(), vecPacks.end(), it->first)) {
                ++it;
            } else {
                it = m_mapPacks.erase(it);
                bGone = true;
            }
        }
        if (bGone)
            std::erase_if(m_mapWhere, [&](const auto& kv) { return !m_mapPacks.count(kv.second.nPack); });
        for (const std::uint32_t n : vecPacks)
            if (!fnRead(n))
                m_mapPacks.erase(n);
        m_bIndexRead = true;
        return;
    }
    // Other processes append to the newest pack, or start the next.
    if (!m_mapPacks.empty())
        fnRead(m_mapPacks.rbegin()->first);
    for (std::uint32_t n = m_nHighestPack + 1; fnRead(n); ++n) {
    }
}

std::optional<CThumbnailCache::Where> CThumbnailCache::Lookup(const std::string& strKey, bool bLookAgain) const
{
    std::lock_guard<std::mutex> lock(m_cs);
    if (!m_bIndexRead)
        RefreshIndex(true);
    auto it = m_mapWhere.find(strKey);
    if (it == m_mapWhere.end()) {
        // Another process may have stored it meanwhile; looked for twice a
        // second at most, as a miss costs only a decode (the misses of a
        // first open come by the thousand).
        const auto tNow = std::chrono::steady_clock::now();
        if (!bLookAgain || tNow - m_tLookedAgain < std::chrono::milliseconds(500))
            return std::nullopt;
        m_tLookedAgain = tNow;
        RefreshIndex(false);
        it = m_mapWhere.find(strKey);
        if (it == m_mapWhere.end())
            return std::nullopt;
    }
    return it->second;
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

bool CThumbnailCache::LockFolder()
{
    const std::string strLock = m_strFolder + LOCK_NAME;
    for (int nTry = 0; nTry < 2; ++nTry) {
        if (m_fdLock < 0) {
            m_fdLock = OpenNoFollow(strLock, O_RDWR | O_CREAT);
            if (m_fdLock < 0 && errno == ENOENT && EnsureFolder(m_strFolder))
                m_fdLock = OpenNoFollow(strLock, O_RDWR | O_CREAT);
            if (m_fdLock < 0)
                return false;
        }
        // A writer holds it only while it appends or trims; one that
        // stopped while holding it is waited for a while only, so no store
        // (nor a close that waits for the loader) hangs on it.
        bool bLocked = false;
        for (int i = 0; i < 2000 && !bLocked; ++i) {
            bLocked = flock(m_fdLock, LOCK_EX | LOCK_NB) == 0;
            if (!bLocked && errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (!bLocked)
                usleep(1000);
        }
        if (!bLocked)
            return false;
        // The folder removed and made again meanwhile: its new lock file
        // is the one the other processes take.
        struct stat stHeld, stNow;
        if (fstat(m_fdLock, &stHeld) == 0 && S_ISREG(stHeld.st_mode) && lstat(strLock.c_str(), &stNow) == 0
            && stNow.st_ino == stHeld.st_ino && stNow.st_dev == stHeld.st_dev)
            return true;
        close(m_fdLock);
        m_fdLock = -1;
    }
    return false;
}

void CThumbnailCache::UnlockFolder()
{
    flock(m_fdLock, LOCK_UN);
}

std::uint64_t CThumbnailCache::PackLimit() const
{
    std::lock_guard<std::mutex> lock(m_cs);
    // Trimming takes whole packs: a sixteenth of the limit each, so the
    // cache holds close to its limit.
    return std::clamp(m_nLimit / 16, MIN_PACK, MAX_PACK);
}

bool CThumbnailCache::InOlderPart(std::uint32_t nPack) const
{
    std::lock_guard<std::mutex> lock(m_cs);
    std::uint64_t nTotal = 0, nOlder = 0;
    for (const auto& [n, pack] : m_mapPacks) {
        nTotal += pack.nDisk;
        if (n <= nPack)
            nOlder += pack.nDisk;
    }
    // Only near the limit, where a trim comes soon and takes what lies
    // beyond the newest three quarters of it: a folder of entries all in
    // use below the limit is never written again.
    return nTotal > m_nLimit / 10 * 9 && nOlder + m_nLimit / 4 * 3 < nTotal;
}

void CThumbnailCache::CloseOpenPack()
{
    if (m_fdPack >= 0)
        close(m_fdPack);
    if (m_fdIndex >= 0)
        close(m_fdIndex);
    m_fdPack = m_fdIndex = -1;
    m_nOpenPack = 0;
}

bool CThumbnailCache::OpenPack(std::uint32_t nPack, bool bCreate)
{
    const int nFlags = O_WRONLY | O_APPEND | (bCreate ? O_CREAT | O_EXCL : 0);
    m_fdPack = OpenNoFollow(m_strFolder + "/" + PackFileName(nPack, PACK_SUFFIX), nFlags);
    m_fdIndex = m_fdPack < 0 ? -1 : OpenNoFollow(m_strFolder + "/" + PackFileName(nPack, INDEX_SUFFIX), O_RDWR | O_APPEND | O_CREAT);
    struct stat st, stIndex;
    bool bOk = m_fdIndex >= 0 && fstat(m_fdPack, &st) == 0 && S_ISREG(st.st_mode) && fstat(m_fdIndex, &stIndex) == 0
        && S_ISREG(stIndex.st_mode);
    if (bOk) {
        // An index begun by a writer that died before its header was
        // whole (its pack's entries are then lost) is begun again.
        char aMagic[sizeof INDEX_MAGIC] = {};
        if (stIndex.st_size < static_cast<off_t>(sizeof INDEX_MAGIC)
            || pread(m_fdIndex, aMagic, sizeof aMagic, 0) != static_cast<ssize_t>(sizeof aMagic)
            || std::memcmp(aMagic, INDEX_MAGIC, sizeof aMagic) != 0)
            bOk = ftruncate(m_fdIndex, 0) == 0 && FileSystem::WriteAll(m_fdIndex, INDEX_MAGIC, sizeof INDEX_MAGIC);
    }
    const int nErrno = errno;
    if (!bOk) {
        CloseOpenPack();
        errno = nErrno;
        return false;
    }
    m_nOpenPack = nPack;
    std::lock_guard<std::mutex> lock(m_cs);
    m_nHighestPack = std::max(m_nHighestPack, nPack);
    m_mapPacks[nPack];
    return true;
}

bool CThumbnailCache::AppendHeld(const std::string& strKey, const std::string& strBytes, bool bNewPack)
{
    const std::uint64_t nPackLimit = PackLimit();
    // The pack this process appends to stays open while it has room and
    // is still there (another process's trim may have removed it).
    struct stat st {};
    if (m_fdPack >= 0
        && (bNewPack || fstat(m_fdPack, &st) != 0 || st.st_nlink == 0
            || static_cast<std::uint64_t>(st.st_size) >= nPackLimit))
        CloseOpenPack();
    if (m_fdPack < 0) {
        std::uint32_t nPack = 0;
        {
            std::lock_guard<std::mutex> lock(m_cs);
            RefreshIndex(true);
            if (!m_mapPacks.empty())
                nPack = m_mapPacks.rbegin()->first;
        }
        // The newest pack while it has room, else a new one numbered after
        // every one in use.
        if (nPack != 0 && !bNewPack && OpenPack(nPack, false)
            && (fstat(m_fdPack, &st) != 0 || static_cast<std::uint64_t>(st.st_size) >= nPackLimit))
            CloseOpenPack();
        if (m_fdPack < 0) {
            {
                std::lock_guard<std::mutex> lock(m_cs);
                nPack = std::max(nPack, m_nHighestPack);
            }
            for (int i = 0; i < 16 && m_fdPack < 0; ++i)
                if (!OpenPack(++nPack, true) && errno != EEXIST)
                    break;
        }
        if (m_fdPack < 0 || fstat(m_fdPack, &st) != 0) {
            CloseOpenPack();
            return false;
        }
    }
    const std::uint32_t nPack = m_nOpenPack;
    const auto nOffset = static_cast<std::uint64_t>(st.st_size);
    bool bOk = FileSystem::WriteAll(m_fdPack, strBytes.data(), strBytes.size());
    // A full disk leaves no part of an entry behind.
    if (!bOk && ftruncate(m_fdPack, static_cast<off_t>(nOffset)) != 0)
        CloseOpenPack();

    const IndexRecord r = ThumbnailPack::MakeIndexRecord(strKey, nOffset, static_cast<std::uint32_t>(strBytes.size()));
    struct stat stIndex {};
    bOk = bOk && fstat(m_fdIndex, &stIndex) == 0;
    std::uint64_t nIndexSize = static_cast<std::uint64_t>(stIndex.st_size);
    if (bOk) {
        // What a writer that died left of a record goes, so the records
        // after it stay whole.
        if (const std::uint64_t nPart = (nIndexSize - sizeof INDEX_MAGIC) % sizeof(IndexRecord)) {
            nIndexSize -= nPart;
            bOk = ftruncate(m_fdIndex, static_cast<off_t>(nIndexSize)) == 0;
        }
        if (bOk && !FileSystem::WriteAll(m_fdIndex, reinterpret_cast<const char*>(&r), sizeof r)) {
            bOk = false;
            if (ftruncate(m_fdIndex, static_cast<off_t>(nIndexSize)) != 0)
                CloseOpenPack();
        }
    }

    std::lock_guard<std::mutex> lock(m_cs);
    Pack& pack = m_mapPacks[nPack];
    if (bOk) {
        // Counted again on the next walk; until then the blocks before the
        // write and the bytes written.
        pack.nDisk = DiskBytes(st) + strBytes.size() + DiskBytes(stIndex) + sizeof r;
        pack.nSize = nOffset + strBytes.size();
        // The records before ours were read already, or are read later
        // with ours.
        if (pack.nIndexRead == nIndexSize || (pack.nIndexRead == 0 && nIndexSize == sizeof INDEX_MAGIC))
            pack.nIndexRead = nIndexSize + sizeof r;
        m_mapWhere[strKey] = Where{nPack, r.nLength, nOffset};
    }
    if (m_bCounted) {
        m_nBytes = 0;
        for (const auto& [n, p] : m_mapPacks)
            m_nBytes += p.nDisk;
        m_nEntries = m_mapWhere.size();
    }
    return bOk;
}

bool CThumbnailCache::Append(const std::string& strKey, const std::string& strBytes)
{
    bool bOk = false;
    {
        std::lock_guard<std::mutex> lock(m_csWrite);
        if (!LockFolder())
            return false;
        bOk = AppendHeld(strKey, strBytes);
        UnlockFolder();
    }
    AfterAppend();
    return bOk;
}

void CThumbnailCache::AfterAppend()
{
    // A running total: the folder is walked once to count it, and again
    // only to trim, when the total is over the limit. A trim that could
    // not get under the limit (entries kept in use hold it over) is not
    // tried again until the next pass.
    bool bWalk = false;
    {
        std::lock_guard<std::mutex> lock(m_cs);
        bWalk = !m_bCounted || (m_nBytes > m_nLimit && !m_bOverAfterTrim);
    }
    if (bWalk)
        Trim();
}

std::vector<Thumbnail> CThumbnailCache::ReadEntry(const std::string& strKey, const std::vector<ThumbnailSize>* pvecWanted,
                                                  std::string* pstrBytes, Where* pWhere, bool bLookAgain)
{
    std::vector<Thumbnail> vec;
    if (strKey.size() < 8 || strKey.size() > MAX_KEY || !Usable())
        return vec;
    const std::optional<Where> where = Lookup(strKey, bLookAgain);
    if (!where)
        return vec;
    std::string strBytes(where->nLength, '\0');
    const int fd = OpenNoFollow(m_strFolder + "/" + PackFileName(where->nPack, PACK_SUFFIX), O_RDONLY);
    bool bRead = fd >= 0;
    for (std::size_t nDone = 0; bRead && nDone < strBytes.size();) {
        const ssize_t n = pread(fd, strBytes.data() + nDone, strBytes.size() - nDone,
                                static_cast<off_t>(where->nOffset + nDone));
        if (n < 0 && errno == EINTR)
            continue;
        bRead = n > 0;
        nDone += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    }
    if (fd >= 0)
        close(fd);
    if (!bRead
        || !ParseEntry(QByteArray::fromRawData(strBytes.data(), static_cast<qsizetype>(strBytes.size())), strKey,
                       pvecWanted, vec)) {
        // Never trusted again: the next store writes it anew.
        std::lock_guard<std::mutex> lock(m_cs);
        auto it = m_mapWhere.find(strKey);
        if (it != m_mapWhere.end() && it->second == *where)
            m_mapWhere.erase(it);
        vec.clear();
        return vec;
    }
    if (pstrBytes)
        *pstrBytes = std::move(strBytes);
    if (pWhere)
        *pWhere = *where;
    return vec;
}

std::optional<std::vector<QImage>> CThumbnailCache::Find(const std::string& strKey,
                                                          const std::vector<ThumbnailSize>& vecSizes)
{
    std::string strBytes;
    Where where;
    std::vector<Thumbnail> vecStored = ReadEntry(strKey, &vecSizes, &strBytes, &where);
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
    // Used now: an entry that the next trims would take is written again
    // at the end, where they take it last.
    if (InOlderPart(where.nPack))
        Append(strKey, strBytes);
    return vecImages;
}

bool CThumbnailCache::Store(const std::string& strKey, const std::vector<Thumbnail>& vecThumbnails)
{
    if (strKey.size() < 8 || strKey.size() > MAX_KEY || vecThumbnails.empty() || !Usable())
        return false;
    std::vector<Thumbnail> vecAll = vecThumbnails;
    // (What another process stored for it meanwhile is not looked for:
    // a store follows a miss.)
    for (Thumbnail& old : ReadEntry(strKey, nullptr, nullptr, nullptr, false)) {
        if (vecAll.size() >= MAX_IMAGES)
            break;
        if (std::none_of(vecAll.begin(), vecAll.end(), [&](const Thumbnail& t) { return t.m_size == old.m_size; }))
            vecAll.push_back(std::move(old));
    }
    if (vecAll.size() > MAX_IMAGES)
        vecAll.resize(MAX_IMAGES);
    const std::string strBytes = EncodeEntry(strKey, vecAll);
    if (strBytes.empty() || strBytes.size() > FileSystem::kMaxPictureBytes)
        return false;
    return Append(strKey, strBytes);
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
    if (!Usable())
        return 0;
    std::uint64_t n = OldLayout(m_strFolder, false);
    if (DIR* pDir = opendir(m_strFolder.c_str())) {
        while (dirent* p = readdir(pDir)) {
            struct stat st;
            if ((PackNumber(p->d_name, PACK_SUFFIX) || PackNumber(p->d_name, INDEX_SUFFIX))
                && fstatat(dirfd(pDir), p->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                n += DiskBytes(st);
        }
        closedir(pDir);
    }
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
    // What killed writers left of the remembered sizes goes; what they
    // left of an entry is passed by in its pack.
    FileSystem::RemoveStaleTemps(m_strFolder);
    Trim();
}

void CThumbnailCache::Trim()
{
    std::uint64_t nLimit;
    {
        std::lock_guard<std::mutex> lock(m_cs);
        // The limit is copied and the lock released before the removal, which locks m_cs again. A
        // limit of 1000 gives a target of 900; dividing first keeps a very large limit from
        // overflowing.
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
    std::lock_guard<std::mutex> lockWrite(m_csWrite);
    if (!LockFolder())
        return;
    if (!m_bOldLayoutGone) {
        OldLayout(m_strFolder, true);
        m_bOldLayoutGone = true;
    }
    auto fnTotal = [this] {
        std::uint64_t n = 0;
        for (const auto& [nPack, pack] : m_mapPacks)
            n += pack.nDisk;
        return n;
    };
    std::unordered_set<std::string> setKept;
    std::vector<std::uint32_t> vecPacks;
    std::uint64_t nTotal = 0;
    {
        std::lock_guard<std::mutex> lock(m_cs);
        RefreshIndex(true);
        if (bPassKept)
            setKept = m_setKept;
        for (const auto& [nPack, pack] : m_mapPacks)
            vecPacks.push_back(nPack);
        nTotal = fnTotal();
    }
    m_nWalks.fetch_add(1);
    // The packs least recently written go first, whole.
    for (std::size_t i = 0; i < vecPacks.size() && nTotal > nTarget; ++i) {
        const std::uint32_t nPack = vecPacks[i];
        std::uint64_t nDisk = 0;
        std::vector<std::pair<Where, std::string>> vecLive;
        {
            std::lock_guard<std::mutex> lock(m_cs);
            nDisk = m_mapPacks[nPack].nDisk;
            for (const auto& [strKey, where] : m_mapWhere)
                if (where.nPack == nPack)
                    vecLive.emplace_back(where, strKey);
        }
        std::sort(vecLive.begin(), vecLive.end(),
                  [](const auto& a, const auto& b) { return a.first.nOffset > b.first.nOffset; });
        // What stays of the pack: the entries in use, and, where removing
        // it all would leave less than the target (a limit made smaller),
        // its most recently written entries that fit.
        std::uint64_t nRoom = nTotal - nDisk < nTarget ? nTarget - (nTotal - nDisk) : 0;
        std::vector<std::pair<Where, std::string>> vecStay;
        std::size_t nKept = 0;
        for (const auto& live : vecLive) {
            const bool bKept = setKept.count(live.second) != 0;
            nKept += bKept ? 1 : 0;
            if (bKept || live.first.nLength <= nRoom) {
                nRoom -= std::min<std::uint64_t>(nRoom, live.first.nLength);
                vecStay.push_back(live);
            }
        }
        // A pack of entries in use only stays: moving them gains nothing.
        if (!vecLive.empty() && nKept == vecLive.size())
            continue;
        // Those that stay move to the newest pack, in the order they were
        // written; out of the newest itself, into a new one. The pack this
        // process appends to may be an older one (another process with a
        // smaller limit began the next): it is not appended to on its way out.
        if (nPack == m_nOpenPack)
            CloseOpenPack();
        bool bNewPack = i + 1 == vecPacks.size();
        // (Checked whole by their hash, not unpacked.)
        const std::vector<ThumbnailSize> vecNone;
        bool bKeptLeft = false;
        for (auto it = vecStay.rbegin(); it != vecStay.rend(); ++it) {
            std::string strBytes;
            ReadEntry(it->second, &vecNone, &strBytes);
            if (strBytes.empty())
                continue;
            if (AppendHeld(it->second, strBytes, bNewPack))
                bNewPack = false;
            else if (setKept.count(it->second))
                bKeptLeft = true;
        }
        // A kept entry that could not move (a full disk) keeps its pack:
        // the cache is the only place it is.
        if (bKeptLeft)
            continue;
        unlink((m_strFolder + "/" + PackFileName(nPack, PACK_SUFFIX)).c_str());
        unlink((m_strFolder + "/" + PackFileName(nPack, INDEX_SUFFIX)).c_str());
        std::lock_guard<std::mutex> lock(m_cs);
        m_mapPacks.erase(nPack);
        std::erase_if(m_mapWhere, [&](const auto& kv) { return kv.second.nPack == nPack; });
        nTotal = fnTotal();
    }
    UnlockFolder();
    std::lock_guard<std::mutex> lock(m_cs);
    m_bCounted = true;
    m_nBytes = fnTotal();
    m_nEntries = m_mapWhere.size();
    m_bOverAfterTrim = m_nBytes > m_nLimit;
}

bool CThumbnailCache::Clear()
{
    ForgetKept();
    RemoveEntries(0, false);
    std::lock_guard<std::mutex> lock(m_cs);
    return m_bCounted && m_nBytes == 0;
}

void CThumbnailCache::Keep(const std::string& strKey)
{
    if (strKey.size() < 8)
        return;
    std::lock_guard<std::mutex> lock(m_cs);
    m_setKept.insert(strKey);
}

void CThumbnailCache::ForgetKept()
{
    std::lock_guard<std::mutex> lock(m_cs);
    m_setKept.clear();
}

// Creates the cache with the default folder and limit on first use. The reference stays valid
// after SetThumbnailCacheFolder, but then still works on the former folder, so callers should
// fetch it anew rather than hold on to it.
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
    // The list takes over ownership of the replaced object and holds it until the static is
    // destroyed at exit.
    if (g_pProcessCache)
        s_vecOld.emplace_back(g_pProcessCache);
    g_pProcessCache = new CThumbnailCache(strFolder, nLimitBytes);
}

ThumbnailPack::IndexRecord ThumbnailPack::MakeIndexRecord(const std::string& strKey, std::uint64_t nOffset,
                                                          std::uint32_t nLength)
{
    IndexRecord r{};
    r.nKey = static_cast<std::uint32_t>(std::min<std::size_t>(strKey.size(), MAX_KEY));
    r.nLength = nLength;
    r.nOffset = nOffset;
    std::memcpy(r.aKey, strKey.data(), r.nKey);
    r.nCheck = RecordCheck(r);
    return r;
}

bool ThumbnailPack::IsWhole(const IndexRecord& r)
{
    return r.nKey <= MAX_KEY && r.nCheck == RecordCheck(r);
}
