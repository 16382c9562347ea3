#include "database/Artwork.h"

#include "database/ActivityLog.h"
#include "database/JpegDamage.h"
#include "database/PictureLimits.h"

#include "host/api/HostApi.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "tokens/TokenParser.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// A name pattern whose wildcards count only where the template wrote them:
// a '*' or '?' inside a tag value is an ordinary character of the name.
class CNamePattern {
public:
    CNamePattern(std::string_view strPattern, const std::vector<bool>& vecFromTemplate, std::size_t nOffset)
    {
        std::string strLiteral;
        auto flush = [&] {
            if (!strLiteral.empty()) {
                for (char c : Text::Fold(strLiteral))
                    m_vecElems.push_back({ElemKind::Byte, c});
                strLiteral.clear();
            }
        };
        for (std::size_t i = 0; i < strPattern.size(); ++i) {
            const char c = strPattern[i];
            const bool bActive = vecFromTemplate[nOffset + i] && (c == '*' || c == '?');
            if (!bActive) {
                strLiteral += c;
                continue;
            }
            flush();
            m_vecElems.push_back({c == '*' ? ElemKind::Star : ElemKind::One, 0});
        }
        flush();
    }

    // strFoldedName: the entry's name after Text::Fold.
    bool Matches(std::string_view s) const
    {
        std::size_t e = 0, pos = 0;
        std::size_t nStarElem = std::string::npos, nStarPos = 0;
        while (pos < s.size()) {
            if (e < m_vecElems.size() && m_vecElems[e].kind == ElemKind::Star) {
                nStarElem = e++;
                nStarPos = pos;
            } else if (e < m_vecElems.size() && m_vecElems[e].kind == ElemKind::One) {
                pos = NextChar(s, pos);
                ++e;
            } else if (e < m_vecElems.size() && m_vecElems[e].c == s[pos]) {
                ++pos;
                ++e;
            } else if (nStarElem != std::string::npos) {
                e = nStarElem + 1;
                nStarPos = NextChar(s, nStarPos);
                pos = nStarPos;
            } else {
                return false;
            }
        }
        while (e < m_vecElems.size() && m_vecElems[e].kind == ElemKind::Star)
            ++e;
        return e == m_vecElems.size();
    }

private:
    enum class ElemKind { Byte, One, Star };
    struct Elem {
        ElemKind kind;
        char c;
    };

    // One character of UTF-8 text (a stray byte counts as one).
    static std::size_t NextChar(std::string_view s, std::size_t pos)
    {
        ++pos;
        while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80)
            ++pos;
        return pos;
    }

    std::vector<Elem> m_vecElems;
};

// One search run; folders are listed once per run.
class CArtworkSearcher {
public:
    CArtworkSearcher(const std::string& strArtworkDirectories, const std::string& strMJArtworkDir)
        : m_strMJArtworkDir(strMJArtworkDir)
    {
        std::size_t nStart = 0;
        for (;;) {
            const std::size_t nTab = strArtworkDirectories.find('\t', nStart);
            const std::string strPiece = strArtworkDirectories.substr(
                nStart, nTab == std::string::npos ? std::string::npos : nTab - nStart);
            if (!strPiece.empty())
                m_vecPatterns.push_back(strPiece);
            if (nTab == std::string::npos)
                break;
            nStart = nTab + 1;
        }
    }

    // Finds the album's picture without test-decoding it: a path, or for
    // an internal picture (AF_INTERNALIMAGE set) "" with its bytes in
    // strData, or "" for none. Clears the album's artwork flags first.
    std::string Resolve(CAlbum& album, std::string& strData)
    {
        m_pstrData = &strData;
        album.m_dwFlags &= ~(AF_ARTWORK | AF_INTERNALIMAGE);
        std::string strPath;
        if (TryPatterns(album, true, strPath))
            return strPath;
        if (!strPath.empty())
            return strPath;
        // Multi-disc albums keep their cover beside the disc folders.
        const std::string strParent = DiscFolderParent(album.m_strAlbumPath);
        if (strParent.empty())
            return strPath;
        std::string strOwn = std::move(album.m_strAlbumPath);
        album.m_strAlbumPath = strParent;
        TryPatterns(album, false, strPath);
        album.m_strAlbumPath = std::move(strOwn);
        return strPath;
    }

    bool Search(CAlbum& album)
    {
        // An internal picture is not checked here.
        std::string strData;
        std::string strPath = Resolve(album, strData);
        const bool bOk = !strPath.empty() && CheckPicture(strPath);
        return Finish(album, strPath, bOk);
    }

    // Step 3 of the search once the picture was checked (bOk).
    static bool Finish(CAlbum& album, std::string strPath, bool bOk)
    {
        if (strPath.empty() && !(album.m_dwFlags & AF_INTERNALIMAGE)) {
            album.m_strImagePath.clear();
            return false;
        }
        if ((album.m_dwFlags & AF_INTERNALIMAGE) || !bOk)
            strPath.clear();
        album.m_dwFlags |= AF_ARTWORK;
        album.m_strImagePath = strPath;
        return true;
    }

private:
    // The candidates in setting order; true when one ended the search (a
    // file on disk or an internal picture). A mode-1 answer of the host is
    // left in strPath for a later candidate to replace. bAskHost false
    // looks on disk only.
    bool TryPatterns(CAlbum& album, bool bAskHost, std::string& strPath)
    {
        for (const std::string& strPattern : m_vecPatterns) {
            std::vector<bool> vecFromTemplate;
            const std::string strCandidate =
                ExpandArtworkTokens(strPattern, album, m_strMJArtworkDir, &vecFromTemplate);
            if (strCandidate.empty())
                continue;
            // A relative path (an MPD song's folder) is not a place on this
            // disk; only the host's own picture applies.
            if (strCandidate.front() != '/') {
                if (bAskHost && AskHost(album, strPath))
                    return true;
                continue;
            }
            // Nothing is found in a folder that is not there; whether it is
            // is asked once (library listings name many that are not).
            if (FolderMayHold(strCandidate)) {
                if (NameMayBeListed(strCandidate) && FileSystem::Exists(strCandidate)) {
                    strPath = strCandidate;
                    return true;
                }
                if (FindByPattern(strCandidate, vecFromTemplate, strPath))
                    return true;
            }
            if (bAskHost && AskHost(album, strPath))
                return true;
        }
        return false;
    }

    // The candidate as a wildcard pattern: the folder part is taken as it
    // stands, the name is matched ignoring case.
    bool FindByPattern(std::string strCandidate, std::vector<bool> vecFromTemplate, std::string& strPath)
    {
        if (!strCandidate.empty() && strCandidate.back() == '/') {
            strCandidate.pop_back();
            vecFromTemplate.pop_back();
        }
        const std::size_t nSlash = strCandidate.rfind('/');
        std::string strFolder;  // with its trailing '/', "" for a bare name
        std::string strListDir = ".";
        std::size_t nNameStart = 0;
        if (nSlash != std::string::npos) {
            strFolder = strCandidate.substr(0, nSlash + 1);
            strListDir = strFolder;
            nNameStart = nSlash + 1;
        }
        const CNamePattern pattern(std::string_view(strCandidate).substr(nNameStart), vecFromTemplate,
                                   nNameStart);
        for (const auto& entry : Listing(strListDir).vecFiles) {
            if (entry.first == "." || entry.first == "..")
                continue;
            if (pattern.Matches(entry.second)) {
                strPath = strFolder + entry.first;
                return true;
            }
        }
        return false;
    }

    // The host's picture of the album's lowest-id track: mode 1 becomes the
    // path (a later candidate may replace it); mode 2 ends the search.
    bool AskHost(CAlbum& album, std::string& strPath)
    {
        const CTrack* pTrack = GetFirstTrack(album);
        if (!pTrack)
            return false;
        strPath = FileGetImageFile(pTrack->m_pMJFile, 1);
        if (!strPath.empty())
            return false;
        if (!FileGetImageData(pTrack->m_pMJFile, *m_pstrData))
            return false;
        album.m_dwFlags |= AF_INTERNALIMAGE;
        return true;
    }

    // False when the candidate's folder is known not to be a folder; a
    // folder whose parent is none is none either, without asking.
    bool FolderMayHold(const std::string& strCandidate)
    {
        const std::size_t nSlash = strCandidate.rfind('/');
        // A candidate naming a folder itself, or one at the root.
        if (nSlash == std::string::npos || nSlash == 0 || nSlash + 1 == strCandidate.size())
            return true;
        return IsFolder(std::string_view(strCandidate).substr(0, nSlash));
    }

    bool IsFolder(std::string_view strFolder)
    {
        auto it = m_mapFolders.find(strFolder);
        if (it != m_mapFolders.end())
            return it->second;
        const std::size_t nSlash = strFolder.rfind('/');
        bool bFolder = false;
        if (nSlash == std::string_view::npos || nSlash == 0 || IsFolder(strFolder.substr(0, nSlash))) {
            struct stat st;
            const std::string strPath(strFolder);
            bFolder = ::stat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        m_mapFolders.emplace(std::string(strFolder), bFolder);
        return bFolder;
    }

    // A folder as listed once in this run.
    struct FolderListing {
        // Its files with their folded forms, in byte order of the name.
        std::vector<std::pair<std::string, std::string>> vecFiles;
        // The folded names of everything in it, of any kind; none when it
        // could not be read.
        std::optional<std::unordered_set<std::string>> setFolded;
    };

    const FolderListing& Listing(const std::string& strDir)
    {
        auto it = m_mapListings.find(strDir);
        if (it != m_mapListings.end())
            return it->second;
        FolderListing listing;
        std::optional<std::vector<std::string>> vecAll;
        for (std::string& strName : FileSystem::FindFilesNoCase(strDir, "*", &vecAll)) {
            std::string strFolded = Text::Fold(strName);
            listing.vecFiles.emplace_back(std::move(strName), std::move(strFolded));
        }
        if (vecAll) {
            listing.setFolded.emplace();
            for (const std::string& strName : *vecAll)
                listing.setFolded->insert(Text::Fold(strName));
        }
        return m_mapListings.emplace(strDir, std::move(listing)).first->second;
    }

    // False when the candidate's folder was read whole in this run and holds
    // no name equal to the candidate's ignoring case: then it is not there,
    // even on a folder that ignores case itself. The root folder of a
    // template without a cover-art folder is asked about for every album.
    // A name with other than ASCII is always asked: a folder may also take
    // it in another Unicode normal form (NFC for NFD), which folding does
    // not equate.
    bool NameMayBeListed(const std::string& strCandidate) const
    {
        const std::size_t nSlash = strCandidate.rfind('/');
        if (nSlash == std::string::npos || nSlash + 1 == strCandidate.size())
            return true;
        const std::string_view strName = std::string_view(strCandidate).substr(nSlash + 1);
        if (!Text::IsAscii(strName))
            return true;
        auto it = m_mapListings.find(strCandidate.substr(0, nSlash + 1));
        if (it == m_mapListings.end() || !it->second.setFolded)
            return true;
        return it->second.setFolded->count(Text::Fold(strName)) != 0;
    }

    const std::string m_strMJArtworkDir;
    std::string* m_pstrData = nullptr;  // where Resolve puts an internal picture's bytes
    std::vector<std::string> m_vecPatterns;
    std::unordered_map<std::string, FolderListing> m_mapListings;
    // Folders asked about: whether each is one.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, bool, Hash, std::equal_to<>> m_mapFolders;
};

} // namespace

namespace {

std::mutex g_csCheck;

// Set while libraries load, so not a global of its own.
ArtworkPictureCheckMaker& InstalledCheck()
{
    static ArtworkPictureCheckMaker s_fnMakeCheck;
    return s_fnMakeCheck;
}

ArtworkPictureCheck PictureCheck(bool bBuild)
{
    ArtworkPictureCheckMaker fnMake;
    {
        std::lock_guard<std::mutex> lock(g_csCheck);
        fnMake = InstalledCheck();
    }
    if (fnMake)
        return fnMake(bBuild);
    // An internal picture is not test-decoded; only a check that makes
    // thumbnails has a use for it.
    return [](const std::string& strPath, const std::string& strAudioFile, const std::string&) {
        return strAudioFile.empty() && LoadPictureFromFile(strPath);
    };
}

int CheckThreads(std::size_t nJobs)
{
    const int nCores = Process::UsableCores();
    return static_cast<int>(std::min<std::size_t>(nJobs, static_cast<std::size_t>(std::clamp(nCores, 1, 16))));
}

} // namespace

bool CheckPicture(const std::string& strPath)
{
    return PictureCheck(false)(strPath, std::string(), std::string());
}

void SetArtworkPictureCheck(ArtworkPictureCheckMaker fnMakeCheck)
{
    std::lock_guard<std::mutex> lock(g_csCheck);
    InstalledCheck() = std::move(fnMakeCheck);
}

std::string DiscFolderParent(const std::string& strAlbumPath)
{
    std::string strPath = strAlbumPath;
    while (strPath.size() > 1 && strPath.back() == '/')
        strPath.pop_back();
    const std::size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos || nSlash == 0)
        return std::string();
    const std::string strName = Text::Fold(strPath.substr(nSlash + 1));
    std::size_t n = 0;
    for (const char* szWord : {"disc", "disk", "cd"}) {
        if (strName.compare(0, std::strlen(szWord), szWord) == 0) {
            n = std::strlen(szWord);
            break;
        }
    }
    if (n == 0)
        return std::string();
    if (n < strName.size() && (strName[n] == ' ' || strName[n] == '_' || strName[n] == '-'))
        ++n;
    if (n == strName.size())
        return std::string();
    for (std::size_t i = n; i < strName.size(); ++i)
        if (strName[i] < '0' || strName[i] > '9')
            return std::string();
    return strPath.substr(0, nSlash);
}

// The albums are searched and their pictures checked on a pool of threads,
// so the host is asked from several threads at once.
std::int32_t SearchArtwork(const std::vector<CAlbum*>& vecAlbums, const std::string& strArtworkDirectories,
                           const std::string& strMJArtworkDir, const ArtworkProgress& fnProgress)
{
    if (vecAlbums.empty())
        return 0;
    // A host over a network answers the pictures of all albums at once
    // faster than one round trip each.
    std::vector<MJFilePtr> vecFiles;
    vecFiles.reserve(vecAlbums.size());
    for (const CAlbum* pAlbum : vecAlbums)
        if (const CTrack* pTrack = GetFirstTrack(*pAlbum))
            vecFiles.push_back(pTrack->m_pMJFile);
    FilesPrefetchImages(vecFiles);
    const ArtworkPictureCheck fnCheck = PictureCheck(true);
    const auto n = static_cast<std::int32_t>(vecAlbums.size());

    // Each album is searched and its picture checked by one of a pool of
    // threads (host objects take calls from several); the albums are
    // independent, so only the progress needs their order.
    struct Job {
        std::string strPath;
        std::string strRefused;  // why the picture was too costly to decode
        bool bOk = false;
        std::atomic<bool> bDone{false};  // set last: the fields above are then final
    };
    std::vector<Job> vecJobs(vecAlbums.size());
    std::mutex cs;
    std::condition_variable cv;
    std::atomic<std::size_t> nNext{0};
    std::atomic<bool> bFailed{false};
    std::exception_ptr pError;
    int nRunning = 0;  // under cs
    std::atomic<std::size_t> nWaitedFor{0};  // the album the progress waits for
    auto worker = [&] {
        CArtworkSearcher searcher(strArtworkDirectories, strMJArtworkDir);
        for (;;) {
            const std::size_t i = nNext.fetch_add(1);
            if (i >= vecJobs.size() || bFailed)
                break;
            CAlbum& album = *vecAlbums[i];
            Job& job = vecJobs[i];
            // An internal picture comes as bytes: no temporary file.
            std::string strData;
            try {
                job.strPath = searcher.Resolve(album, strData);
            } catch (...) {
                std::lock_guard<std::mutex> lock(cs);
                if (!pError)
                    pError = std::current_exception();
                bFailed = true;
                break;
            }
            bool bOk = false;
            if (album.m_dwFlags & AF_INTERNALIMAGE) {
                const CTrack* pTrack = GetFirstTrack(album);
                const std::string strAudioFile =
                    !pTrack || pTrack->m_strFilename.empty() ? std::string("?") : pTrack->m_strFilename;
                bOk = fnCheck(std::string(), strAudioFile, strData);
                if (!bOk)
                    job.strRefused = PictureOverLimits(strData.data(), strData.size());
            } else if (!job.strPath.empty()) {
                bOk = fnCheck(job.strPath, std::string(), std::string());
                if (!bOk)
                    if (const auto bytes = FileSystem::ReadFile(job.strPath, FileSystem::kMaxPictureBytes))
                        job.strRefused = PictureOverLimits(bytes->data(), bytes->size());
            }
            job.bOk = bOk;
            job.bDone = true;
            // Only the album the progress waits for wakes it; it then takes
            // every one done after it. The lock is taken only for that, so
            // the notice cannot come between its check and its wait.
            if (i == nWaitedFor) {
                std::lock_guard<std::mutex> lock(cs);
                cv.notify_all();
            }
        }
        std::lock_guard<std::mutex> lock(cs);
        --nRunning;
        cv.notify_all();
    };
    const int nThreads = CheckThreads(vecAlbums.size());
    std::vector<std::thread> vecWorkers;
    // Qt takes the first thread that calls it for its main thread. It must
    // be this one, not a check thread that ends: the image plug-ins made on
    // the check threads are torn down at exit with that thread's data.
    (void)QThread::currentThread();
    nRunning = nThreads;
    for (int t = 0; t < nThreads; ++t)
        vecWorkers.emplace_back(worker);
    // Album i counts as searched when it and every album before it are;
    // the caller hears of each i once, in order, on this thread.
    {
        std::unique_lock<std::mutex> lock(cs);
        std::int32_t nReported = 0;
        for (;;) {
            while (nReported < n && vecJobs[static_cast<std::size_t>(nReported)].bDone) {
                const std::int32_t i = nReported++;
                if (fnProgress) {
                    lock.unlock();
                    fnProgress(i, n);
                    lock.lock();
                }
            }
            if (nReported == n || nRunning == 0)
                break;
            nWaitedFor = static_cast<std::size_t>(nReported);
            // Done before it could see that it is waited for.
            if (vecJobs[static_cast<std::size_t>(nReported)].bDone)
                continue;
            cv.wait(lock);
        }
    }
    for (std::thread& t : vecWorkers)
        t.join();
    if (pError)
        std::rethrow_exception(pError);
    std::int32_t nFound = 0;
    for (std::size_t i = 0; i < vecJobs.size(); ++i) {
        if (!vecJobs[i].strRefused.empty())
            Log("Picture cannot be decoded - %s: %s",
                vecJobs[i].strPath.empty() ? vecAlbums[i]->m_strName.c_str() : vecJobs[i].strPath.c_str(),
                vecJobs[i].strRefused.c_str());
        if (CArtworkSearcher::Finish(*vecAlbums[i], std::move(vecJobs[i].strPath), vecJobs[i].bOk))
            ++nFound;
    }
    return nFound;
}

std::int32_t SearchArtwork(const CAlbumTable& mapAlbums, const std::string& strArtworkDirectories,
                           const std::string& strMJArtworkDir, const ArtworkProgress& fnProgress)
{
    std::vector<CAlbum*> vecAlbums;
    vecAlbums.reserve(mapAlbums.size());
    for (const auto& entry : mapAlbums)
        vecAlbums.push_back(entry.second.get());
    return SearchArtwork(vecAlbums, strArtworkDirectories, strMJArtworkDir, fnProgress);
}

bool SearchAlbumArtwork(CAlbum& album, const std::string& strArtworkDirectories,
                        const std::string& strMJArtworkDir)
{
    CArtworkSearcher searcher(strArtworkDirectories, strMJArtworkDir);
    return searcher.Search(album);
}

namespace {

// Qt reports a JPEG decoder's warnings (data it could not use) only as log
// messages; they are counted per thread while a picture is read.
thread_local int t_nDecodeWarnings = 0;
QtMessageHandler g_fnPreviousHandler = nullptr;

void CountDecodeWarnings(QtMsgType type, const QMessageLogContext& context, const QString& strMessage)
{
    if (type == QtWarningMsg && context.category && std::strcmp(context.category, "qt.gui.imageio.jpeg") == 0) {
        ++t_nDecodeWarnings;
        return;
    }
    if (g_fnPreviousHandler)
        g_fnPreviousHandler(type, context, strMessage);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, strMessage)));
}

} // namespace

bool ReadWholePicture(QImageReader& reader, QImage& image)
{
    static std::once_flag s_once;
    std::call_once(s_once, [] { g_fnPreviousHandler = qInstallMessageHandler(CountDecodeWarnings); });
    const int nBefore = t_nDecodeWarnings;
    if (!reader.read(&image))
        return false;
    if (t_nDecodeWarnings != nBefore) {
        // Qt logs only the decoder's first warning, and as text: whether
        // pixels are missing is asked of libjpeg itself.
        QIODevice* pDevice = reader.device();
        const QByteArray baData = pDevice && pDevice->seek(0) ? pDevice->readAll() : QByteArray();
        if (!JpegDecodesWhole(baData.constData(), static_cast<std::size_t>(baData.size()))) {
            image = QImage();
            return false;
        }
    }
    return true;
}

bool LoadPictureFromMemory(const void* pData, std::size_t nSize)
{
    if (!pData || nSize == 0 || nSize > static_cast<std::size_t>(INT32_MAX))
        return false;
    if (!PictureOverLimits(pData, nSize).empty())
        return false;
    const QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(pData), static_cast<qsizetype>(nSize));
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    LimitPictureReader(reader);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > 64 || size.height() > 64))
        reader.setScaledSize(size.scaled(64, 64, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image;
    return ReadWholePicture(reader, image);
}

bool LoadPictureFromFile(const std::string& strPath)
{
    if (strPath.empty())
        return false;
    const std::optional<std::string> bytes = FileSystem::ReadFile(strPath, FileSystem::kMaxPictureBytes);
    if (!bytes)
        return false;
    return LoadPictureFromMemory(bytes->data(), bytes->size());
}
