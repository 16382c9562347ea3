#include "host/mpd/MpdHost.h"

#include "host/mpd/MpdLive.h"
#include "host/mpd/MpdPictures.h"
#include "host/mpd/MpdSession.h"
#include "host/pictures/EmbeddedPictures.h"
#include "host/pictures/FolderPictures.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "platform/Registry.h"
#include "platform/Text.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Songs per "search" window, later ones sized from the answers so far. MPD walks
// past the songs before a window for every window, so fewer windows are
// faster, but each answer must stay well below MPD's output buffer limit
// (8 MiB by default): aim at 1 MiB.
std::atomic<unsigned> g_nWindow{1000};  // the first window, or every window
std::atomic<bool> g_bGrow{true};
constexpr unsigned kMaxWindow = 8000;
constexpr std::size_t kWindowBytes = 1024 * 1024;
// Connections and commands in flight on each for the covers of a build.
std::atomic<unsigned> g_nPictureConnections{4};
std::atomic<unsigned> g_nPicturesInFlight{32};
// The filter expression that matches every song.
constexpr const char* kEverything = "(base \"\")";

bool EqualsAsciiNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char ca = a[i], cb = b[i];
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
    }
    return true;
}

// libmpdclient quotes each argument, but a line break or NUL would still
// end the command line early and let the rest run as a command of its own.
void CheckArgument(const std::string& strValue, const char* pszWhat)
{
    if (strValue.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
        throw HostError(E_INVALIDARG, std::string("The ") + pszWhat + " for MPD contains a line break or NUL");
}

// The decimal number a text starts with ("3/12" -> 3, "1999-05-01" -> 1999);
// 0 for none, at most 10^15.
std::int64_t LeadingNumber(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    std::int64_t n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        n = std::min<std::int64_t>(n * 10 + (s[i] - '0'), 1000000000000000LL);
    return n;
}

std::string FileType(const std::string& strUri)
{
    std::size_t nSlash = strUri.rfind('/');
    std::size_t nDot = strUri.rfind('.');
    if (nDot == std::string::npos || (nSlash != std::string::npos && nDot < nSlash) || nDot + 1 == strUri.size())
        return {};
    return Text::ToUpper(std::string_view(strUri).substr(nDot + 1));
}

std::string FolderOf(const std::string& strUri)
{
    std::size_t n = strUri.rfind('/');
    return n == std::string::npos ? std::string() : strUri.substr(0, n);
}

// The user's long date in local time; "" for no time.
std::string DateText(std::int64_t nTime)
{
    return nTime > 0 ? Locale::LongDateFromTime(nTime) : std::string();
}

// The picture's own extension, from its first bytes.
const char* PictureExtension(const std::string& s)
{
    auto starts = [&](std::string_view p) { return s.size() >= p.size() && std::memcmp(s.data(), p.data(), p.size()) == 0; };
    if (starts("\xFF\xD8\xFF"))
        return ".jpg";
    if (starts("\x89PNG"))
        return ".png";
    if (starts("GIF8"))
        return ".gif";
    if (starts("BM"))
        return ".bmp";
    if (s.size() >= 12 && starts("RIFF") && s.compare(8, 4, "WEBP") == 0)
        return ".webp";
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)))
        return ".tif";
    return ".img";
}

std::string Sha256Hex(const std::string& s)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(s), QCryptographicHash::Sha256).toHex().toStdString();
}

std::mutex g_mutexLog;
std::function<void(const std::string&)> g_fnLog;

void LogLine(const std::string& strLine)
{
    std::lock_guard<std::mutex> lock(g_mutexLog);
    if (g_fnLog)
        g_fnLog(strLine);
    else
        std::fprintf(stderr, "sleevery: %s\n", strLine.c_str());
}

// MPD's answers about pictures, kept on disk for one state of MPD's
// database (its update time): covers as files, and which folders and songs
// have none, so a rebuild asks MPD only after its database changed. The
// index file holds hashed keys; no name from the server becomes a path.
class CCoverCache {
public:
    explicit CCoverCache(std::string strServer) : m_strServer(std::move(strServer)) {}

    // The cached answer: nullopt unknown, "" none, else the picture file.
    std::optional<std::string> Find(bool bAlbumArt, const std::string& strKey, std::uint64_t nStamp)
    {
        Load(nStamp);
        auto it = m_mapEntries.find(EntryKey(bAlbumArt, strKey));
        if (it == m_mapEntries.end())
            return std::nullopt;
        if (it->second.empty())
            return std::string();
        const std::string strPath = MpdCoverCacheDir() + "/" + it->second;
        std::error_code ec;
        if (!fs::is_regular_file(strPath, ec))
            return std::nullopt;  // deleted by the user: ask again
        return strPath;
    }

    // Records an answer ("" = none); the picture's file, or "".
    std::string Store(bool bAlbumArt, const std::string& strKey, const std::string& strData, std::uint64_t nStamp)
    {
        Load(nStamp);
        std::string strName;
        if (!strData.empty()) {
            // Covers keep the name of the server and folder they always had.
            strName = Sha256Hex(bAlbumArt ? m_strServer + "\n" + strKey : m_strServer + "\npicture\n" + strKey) +
                PictureExtension(strData);
            std::error_code ec;
            fs::create_directories(MpdCoverCacheDir(), ec);
            std::string strWhy;
            if (!FileSystem::WriteFileAtomic(MpdCoverCacheDir() + "/" + strName, strData, &strWhy)) {
                LogLine("Could not write the cover cache file " + MpdCoverCacheDir() + "/" + strName + ": " + strWhy);
                return {};
            }
        }
        m_mapEntries[EntryKey(bAlbumArt, strKey)] = strName;
        m_bDirty = true;
        return strName.empty() ? std::string() : MpdCoverCacheDir() + "/" + strName;
    }

    void Save()
    {
        if (!m_bDirty)
            return;
        std::string strText = "sleevery-mpd-covers 1 " + std::to_string(m_nStamp) + "\n";
        for (const auto& [strKey, strName] : m_mapEntries)
            strText += strKey + "\t" + strName + "\n";
        std::error_code ec;
        fs::create_directories(MpdCoverCacheDir(), ec);
        std::string strWhy;
        if (!FileSystem::WriteFileAtomic(IndexPath(), strText, &strWhy))
            LogLine("Could not write the cover cache index " + IndexPath() + ": " + strWhy);
        m_bDirty = false;
    }

private:
    static std::string EntryKey(bool bAlbumArt, const std::string& strKey)
    {
        return Sha256Hex((bAlbumArt ? "albumart\n" : "readpicture\n") + strKey);
    }

    std::string IndexPath() const { return MpdCoverCacheDir() + "/" + Sha256Hex(m_strServer) + ".index"; }

    // Reads the index once; answers of another database state are dropped.
    void Load(std::uint64_t nStamp)
    {
        if (m_bLoaded && nStamp == m_nStamp)
            return;
        m_mapEntries.clear();
        m_bDirty = m_bLoaded;
        const bool bFirst = !m_bLoaded;
        m_bLoaded = true;
        m_nStamp = nStamp;
        if (!bFirst)
            return;
        const std::optional<std::string> text = FileSystem::ReadFile(IndexPath(), FileSystem::kMaxListingBytes);
        if (!text)
            return;
        std::size_t nPos = text->find('\n');
        if (nPos == std::string::npos || text->substr(0, nPos) != "sleevery-mpd-covers 1 " + std::to_string(nStamp))
            return;
        for (++nPos; nPos < text->size();) {
            std::size_t nEnd = text->find('\n', nPos);
            if (nEnd == std::string::npos)
                nEnd = text->size();
            const std::string_view strLine(text->data() + nPos, nEnd - nPos);
            const std::size_t nTab = strLine.find('\t');
            const std::string_view strName = nTab == std::string::npos ? std::string_view() : strLine.substr(nTab + 1);
            // Names are ours: hex and an extension, never a path.
            if (nTab == 64 && strName.find('/') == std::string_view::npos && strName != "." && strName != "..")
                m_mapEntries.emplace(std::string(strLine.substr(0, nTab)), std::string(strName));
            nPos = nEnd + 1;
        }
    }

    const std::string m_strServer;
    bool m_bLoaded = false;
    bool m_bDirty = false;
    std::uint64_t m_nStamp = 0;
    std::unordered_map<std::string, std::string> m_mapEntries;  // hashed key -> file name, "" = none
};

// What one song of a search or of the queue says.
struct MpdSongInfo {
    std::string strUri;
    std::string strArtist, strAlbum, strTitle, strGenre, strDate, strTrack, strComment;
    std::string strAlbumArtist, strDisc;
    std::int32_t nDuration = 0;
    std::int64_t nModified = 0;
    std::int32_t nBitrate = 0;
};

std::string TagText(const mpd_song* pSong, mpd_tag_type type)
{
    std::string s;
    for (unsigned i = 0;; ++i) {
        const char* psz = mpd_song_get_tag(pSong, type, i);
        if (!psz)
            break;
        if (i > 0)
            s += "; ";
        s += psz;
    }
    return s;
}

MpdSongInfo InfoOf(const mpd_song* pSong)
{
    MpdSongInfo info;
    const char* pszUri = mpd_song_get_uri(pSong);
    info.strUri = pszUri ? pszUri : "";
    info.strArtist = TagText(pSong, MPD_TAG_ARTIST);
    info.strAlbum = TagText(pSong, MPD_TAG_ALBUM);
    info.strTitle = TagText(pSong, MPD_TAG_TITLE);
    info.strGenre = TagText(pSong, MPD_TAG_GENRE);
    const char* psz = mpd_song_get_tag(pSong, MPD_TAG_DATE, 0);
    info.strDate = psz ? psz : "";
    psz = mpd_song_get_tag(pSong, MPD_TAG_TRACK, 0);
    info.strTrack = psz ? psz : "";
    info.strComment = TagText(pSong, MPD_TAG_COMMENT);
    info.strAlbumArtist = TagText(pSong, MPD_TAG_ALBUM_ARTIST);
    psz = mpd_song_get_tag(pSong, MPD_TAG_DISC, 0);
    info.strDisc = psz ? psz : "";
    info.nDuration = static_cast<std::int32_t>(std::min<unsigned>(mpd_song_get_duration(pSong), 0x7FFFFFFF));
    info.nModified = static_cast<std::int64_t>(mpd_song_get_last_modified(pSong));
    // Only uncompressed PCM has a bitrate that follows from the format.
    std::string strType = FileType(info.strUri);
    const mpd_audio_format* pFormat = mpd_song_get_audio_format(pSong);
    if (pFormat && (strType == "WAV" || strType == "AIF" || strType == "AIFF") && pFormat->bits > 0 &&
        pFormat->bits <= 32)
        info.nBitrate = static_cast<std::int32_t>(
            (static_cast<std::uint64_t>(pFormat->sample_rate) * pFormat->bits * pFormat->channels + 500) / 1000);
    return info;
}

// About what a song takes in MPD's answer: every tag line and the rest.
std::size_t AnswerBytes(const mpd_song* pSong)
{
    const char* pszUri = mpd_song_get_uri(pSong);
    std::size_t n = 100 + (pszUri ? std::strlen(pszUri) : 0);
    for (int nType = 0; nType < MPD_TAG_COUNT; ++nType)
        for (unsigned i = 0;; ++i) {
            const char* psz = mpd_song_get_tag(pSong, static_cast<mpd_tag_type>(nType), i);
            if (!psz)
                break;
            n += 16 + std::strlen(psz);
        }
    return n;
}

class CMpdFile;
using CMpdFilePtr = std::shared_ptr<CMpdFile>;

// The files of one listing, by URI.
struct MpdIndex {
    std::vector<CMpdFilePtr> vecFiles;
    std::unordered_map<std::string_view, std::size_t> mapByUri;
    bool bWhole = false;          // the whole database, not a filtered search
    std::uint64_t nStamp = 0;     // MPD's database update time when listed
};

// What every object of one host shares.
class CMpdCore : public std::enable_shared_from_this<CMpdCore> {
public:
    explicit CMpdCore(const MpdAddress& address)
        : m_session(address), m_fetcher(address, m_session.DeadlineMs(), [this](std::string s) {
              return m_session.Scrub(std::move(s));
          }),
          m_covers(m_session.Display())
    {
    }

    CMpdSession& Session() { return m_session; }

    // The folder MPD's music is read from here, "" when not known; file
    // names are then absolute paths under it.
    const std::string& MusicDir() const { return m_strMusicDir; }
    void SetMusicDir(std::string strDir) { m_strMusicDir = std::move(strDir); }
    // MPD's song URI for a file name of ours.
    std::string UriOf(const std::string& strPath) const
    {
        if (!m_strMusicDir.empty() && strPath.size() > m_strMusicDir.size() + 1 &&
            strPath.compare(0, m_strMusicDir.size(), m_strMusicDir) == 0 && strPath[m_strMusicDir.size()] == '/')
            return strPath.substr(m_strMusicDir.size() + 1);
        return strPath;
    }
    // Where a song of MPD's lies here: a regular file under the music
    // folder, else "". A name that climbs out of the folder is not followed.
    std::string LocalPath(const std::string& strUri) const
    {
        if (m_strMusicDir.empty() || strUri.empty() || strUri.front() == '/' ||
            strUri.find("://") != std::string::npos || ("/" + strUri + "/").find("/../") != std::string::npos)
            return {};
        std::string strPath = m_strMusicDir + "/" + strUri;
        struct stat st{};
        return ::stat(strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? strPath : std::string();
    }

    std::shared_ptr<MpdIndex> List(const std::string& strCriteria);
    MJFilePtr FileByName(const std::string& strPath);
    CMpdFilePtr FileFor(const mpd_song* pSong);

    std::string AlbumArt(const std::string& strUri);
    std::string ReadPicture(const std::string& strUri);
    // Asks for the covers (and, where a folder has none, the embedded
    // pictures) of many songs at once, so later calls answer from the cache.
    void Prefetch(const std::vector<std::string>& vecUris);
    MpdTraffic Traffic() const
    {
        MpdTraffic traffic = m_session.Traffic();
        traffic.nConnects += m_fetcher.Connects();
        traffic.nCommands += m_fetcher.Commands();
        return traffic;
    }

    bool StickersOff() const { return m_bStickersOff.load(); }
    void SetStickersOff() { m_bStickersOff = true; }

    // The queue entry a stopped or paused player starts from on the next
    // Play: MPD has no current entry that can be set without playing.
    struct Pending {
        int nPos = -1;
        unsigned nVersion = 0;
    };
    // The queue entry at a position, from a window of the queue read at once
    // and trusted for a quarter second: the playing list's display reads
    // every entry in a row. Null when there is none.
    CMpdFilePtr QueueFile(unsigned nPos);
    void ForgetQueue();

    std::optional<int> PendingFor(const mpd_status* pStatus);
    void SetPending(int nPos, unsigned nVersion);
    void ClearPending();

    // The live view of the player once started; null before.
    CMpdLive* Live() { return m_pLiveRaw.load(); }
    void StartLive(std::function<void()> fnChanged);
    // The file of the last listing with this name; null when not listed.
    // bWhole: that listing was the whole database.
    CMpdFilePtr ListedFile(const std::string& strUri, bool& bWhole);
    // MPD's db_update time (seconds); 0 when it does not say.
    std::uint64_t DbStamp();

    ~CMpdCore()
    {
        if (m_pLive)
            m_pLive->Stop();
    }

private:
    std::uint64_t CurrentStamp();
    // The picture from the cache or from MPD: nullopt none, else the file.
    std::optional<std::string> Picture(bool bAlbumArt, const std::string& strUri);
    // Records answers (under m_mutexCovers); failures are logged, not kept.
    void Record(const std::vector<MpdPictureRequest>& vecRequests, const std::vector<MpdPictureAnswer>& vecAnswers,
                std::uint64_t nStamp);

    CMpdSession m_session;
    std::string m_strMusicDir;  // set before the host is handed out
    std::mutex m_mutex;
    std::shared_ptr<MpdIndex> m_pIndex;
    std::mutex m_mutexListing;  // one whole listing for lookups at a time
    CMpdPictureFetcher m_fetcher;
    std::mutex m_mutexCovers;
    CCoverCache m_covers;
    std::set<std::string> m_setFailed;  // pictures that could not be read since the last listing
    std::optional<std::uint64_t> m_nStamp;
    std::shared_ptr<CMpdLive> m_pLive;
    std::atomic<CMpdLive*> m_pLiveRaw{nullptr};
    std::atomic<bool> m_bStickersOff{false};
    Pending m_pending;
    struct QueueWindow {
        bool bValid = false;
        unsigned nStart = 0;
        std::vector<CMpdFilePtr> vecFiles;
        std::chrono::steady_clock::time_point tRead;
    } m_queue;
};

struct CommentTexts {
    std::string strComment, strLyrics;
};
using StickerList = std::vector<std::pair<std::string, std::string>>;
template <class T>
struct BackgroundRead;

class CMpdFile : public MJFile, public MJImagePrefetch {
public:
    // strMusicDir: where MPD's music can be read here ("" = not known).
    CMpdFile(std::weak_ptr<CMpdCore> pCore, MpdSongInfo info, const std::string& strMusicDir)
        : m_pCore(std::move(pCore)), m_info(std::move(info)),
          m_strName(strMusicDir.empty() ? m_info.strUri : strMusicDir + "/" + m_info.strUri)
    {
    }

    const std::string& Uri() const { return m_info.strUri; }

    std::string GetFilename() override { return m_strName; }
    std::string GetArtist() override { return m_info.strArtist; }
    std::string GetAlbum() override { return m_info.strAlbum; }
    std::string GetName() override { return m_info.strTitle; }
    std::int32_t GetDuration() override { return m_info.nDuration; }
    std::string GetGenre() override { return m_info.strGenre; }
    std::int32_t GetYear() override
    {
        std::int64_t n = LeadingNumber(m_info.strDate);
        return n <= 9999 ? static_cast<std::int32_t>(n) : 0;
    }
    std::string GetComment() override
    {
        if (!m_info.strComment.empty())
            return m_info.strComment;
        return Comments().strComment;
    }
    std::int32_t GetBitrate() override { return m_info.nBitrate; }
    std::int32_t GetTrackNumber() override
    {
        std::int64_t n = LeadingNumber(m_info.strTrack);
        return n <= 99999 ? static_cast<std::int32_t>(n) : 0;
    }
    std::string GetAlbumArtist() override { return m_info.strAlbumArtist; }
    // MPD keeps no compilation tag; an album artist such as "Various
    // Artists" says it.
    std::int32_t GetDiscNumber() override { return HostDiscNumber(m_info.strDisc); }
    std::string GetCustom1() override { return Sticker("custom1"); }
    std::string GetCustom2() override { return Sticker("custom2"); }
    std::string GetCustom3() override { return Sticker("custom3"); }
    std::int32_t GetPlayCounter() override
    {
        return static_cast<std::int32_t>(std::min<std::int64_t>(LeadingNumber(Sticker("playCount")), 0x7FFFFFFF));
    }
    std::int32_t GetRating() override
    {
        std::string s = Sticker("rating");
        if (s.empty())
            return 0;
        // Ten steps, as MPD clients store it; the host's stars are five.
        std::int64_t n = std::min<std::int64_t>(LeadingNumber(s), 10);
        return static_cast<std::int32_t>((n + 1) / 2);
    }
    std::string GetType() override { return FileType(m_info.strUri); }
    std::string GetLyrics() override { return Comments().strLyrics; }
    std::string GetNotes() override { return Sticker("notes"); }
    std::string GetImageFile(std::int32_t nMode) override
    {
        auto pCore = Core();
        if (nMode == 1)
            return pCore->AlbumArt(m_info.strUri);
        if (nMode == 2)
            return pCore->ReadPicture(m_info.strUri);
        return {};
    }
    void PrefetchImages(const std::vector<MJFilePtr>& vecFiles) override
    {
        std::vector<std::string> vecUris;
        vecUris.reserve(vecFiles.size());
        for (const MJFilePtr& pFile : vecFiles)
            if (auto* pMpdFile = dynamic_cast<CMpdFile*>(pFile.get()))
                vecUris.push_back(pMpdFile->Uri());
        Core()->Prefetch(vecUris);
    }
    std::string GetFileSizeText() override { return {}; }  // MPD does not report sizes
    std::string GetFileDateText() override { return DateText(m_info.nModified); }
    std::string GetDurationText() override { return HostDurationText(m_info.nDuration); }
    std::string GetLastPlayedText() override { return DateText(LeadingNumber(Sticker("lastPlayed"))); }

private:
    std::shared_ptr<CMpdCore> Core()
    {
        auto p = m_pCore.lock();
        if (!p)
            throw HostError(E_POINTER, "The MPD host is gone");
        return p;
    }

    const CommentTexts& Comments();
    std::string Sticker(std::string_view strName);

    std::weak_ptr<CMpdCore> m_pCore;
    const MpdSongInfo m_info;
    const std::string m_strName;
    std::mutex m_mutex;
    std::optional<CommentTexts> m_comments;
    std::optional<StickerList> m_stickers;
    std::shared_ptr<BackgroundRead<CommentTexts>> m_pCommentsRead;
    std::shared_ptr<BackgroundRead<StickerList>> m_pStickersRead;
};

CommentTexts ReadComments(CMpdCore& core, const std::string& strUri)
{
    return core.Session().Run("readcomments", true, [&](mpd_connection* pConn) {
        CommentTexts texts;
        mpd_send_read_comments(pConn, strUri.c_str());
        while (mpd_pair* pPair = mpd_recv_pair(pConn)) {
            std::string_view strName = pPair->name;
            std::string* pstr = nullptr;
            if (EqualsAsciiNoCase(strName, "COMMENT") || EqualsAsciiNoCase(strName, "DESCRIPTION"))
                pstr = &texts.strComment;
            else if (EqualsAsciiNoCase(strName, "LYRICS") || EqualsAsciiNoCase(strName, "UNSYNCEDLYRICS") ||
                     EqualsAsciiNoCase(strName, "UNSYNCED LYRICS"))
                pstr = &texts.strLyrics;
            if (pstr) {
                if (!pstr->empty())
                    *pstr += "\n";
                *pstr += pPair->value;
            }
            mpd_return_pair(pConn, pPair);
        }
        mpd_response_finish(pConn);
        // A file MPD cannot read has no comments to show.
        if (mpd_connection_get_error(pConn) == MPD_ERROR_SERVER && mpd_connection_clear_error(pConn))
            return CommentTexts();
        return texts;
    });
}

StickerList ReadStickers(CMpdCore& core, const std::string& strUri)
{
    if (core.StickersOff())
        return {};
    return core.Session().Run("sticker list", true, [&](mpd_connection* pConn) {
        StickerList vec;
        mpd_send_sticker_list(pConn, "song", strUri.c_str());
        while (mpd_pair* pPair = mpd_recv_sticker(pConn)) {
            vec.emplace_back(pPair->name, pPair->value);
            mpd_return_sticker(pConn, pPair);
        }
        mpd_response_finish(pConn);
        if (mpd_connection_get_error(pConn) == MPD_ERROR_SERVER) {
            // "no such sticker" is this file; anything else (no sticker
            // database, no permission) holds for every file.
            if (mpd_connection_get_server_error(pConn) != MPD_SERVER_ERROR_NO_EXIST)
                core.SetStickersOff();
            if (mpd_connection_clear_error(pConn))
                vec.clear();
        }
        return vec;
    });
}

// A read of a file's values once the live view runs: it goes on a thread of
// its own and the caller waits only a moment (not at all while MPD is not
// answering); until it is there the value is empty. The thread owns what it
// uses, so nothing waits for it to end.
template <class T>
struct BackgroundRead {
    std::mutex mutex;
    std::condition_variable cv;
    bool bDone = false;
    std::optional<T> result;  // none: the read failed
};

template <class T>
std::optional<T> ReadInBackground(std::shared_ptr<BackgroundRead<T>>& pRead, CMpdCore& core, const std::string& strUri,
                                  T (*fnRead)(CMpdCore&, const std::string&))
{
    if (!pRead) {
        pRead = std::make_shared<BackgroundRead<T>>();
        std::thread([pRead, pWeak = core.weak_from_this(), strUri, fnRead] {
            std::optional<T> result;
            if (auto pCore = pWeak.lock()) {
                try {
                    result = fnRead(*pCore, strUri);
                } catch (const HostError&) {
                }
            }
            std::lock_guard<std::mutex> lock(pRead->mutex);
            pRead->result = std::move(result);
            pRead->bDone = true;
            pRead->cv.notify_all();
        }).detach();
    }
    const bool bWait = core.Live() && core.Live()->Trouble().empty();
    std::unique_lock<std::mutex> lock(pRead->mutex);
    pRead->cv.wait_for(lock, std::chrono::milliseconds(bWait ? 150 : 0), [&] { return pRead->bDone; });
    if (!pRead->bDone)
        return std::nullopt;
    std::optional<T> result = std::move(pRead->result);
    lock.unlock();
    pRead.reset();  // a failed read is tried again next time
    return result;
}

const CommentTexts& CMpdFile::Comments()
{
    static const CommentTexts none;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_comments)
        return *m_comments;
    CheckArgument(m_info.strUri, "file name");
    auto pCore = Core();
    if (pCore->Live()) {
        m_comments = ReadInBackground(m_pCommentsRead, *pCore, m_info.strUri, &ReadComments);
        return m_comments ? *m_comments : none;
    }
    m_comments = ReadComments(*pCore, m_info.strUri);
    return *m_comments;
}

std::string CMpdFile::Sticker(std::string_view strName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_stickers) {
        auto pCore = Core();
        if (pCore->StickersOff())
            return {};
        CheckArgument(m_info.strUri, "file name");
        if (pCore->Live())
            m_stickers = ReadInBackground(m_pStickersRead, *pCore, m_info.strUri, &ReadStickers);
        else
            m_stickers = ReadStickers(*pCore, m_info.strUri);
        if (!m_stickers)
            return {};
    }
    for (const auto& [strKey, strValue] : *m_stickers)
        if (EqualsAsciiNoCase(strKey, strName))
            return strValue;
    return {};
}

class CMpdFileList : public MJFileList {
public:
    explicit CMpdFileList(std::shared_ptr<MpdIndex> pIndex) : m_pIndex(std::move(pIndex)) {}
    std::int32_t GetCount() override { return static_cast<std::int32_t>(m_pIndex->vecFiles.size()); }
    MJFilePtr GetFile(std::int32_t nIndex) override
    {
        if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= m_pIndex->vecFiles.size())
            throw HostError(E_INVALIDARG, "file index out of range");
        return m_pIndex->vecFiles[static_cast<std::size_t>(nIndex)];
    }

private:
    std::shared_ptr<MpdIndex> m_pIndex;
};

std::uint64_t CMpdCore::DbStamp()
{
    return m_session.Run("stats", true, [](mpd_connection* pConn) -> std::uint64_t {
        mpd_stats* pStats = mpd_run_stats(pConn);
        if (!pStats)
            return 0;
        std::uint64_t n = static_cast<std::uint64_t>(mpd_stats_get_db_update_time(pStats));
        mpd_stats_free(pStats);
        return n;
    });
}

std::shared_ptr<MpdIndex> CMpdCore::List(const std::string& strCriteria)
{
    const std::string strExpression = strCriteria.empty() ? std::string(kEverything) : strCriteria;
    CheckArgument(strExpression, "search criteria");
    std::weak_ptr<CMpdCore> pWeak = weak_from_this();
    auto pIndex = std::make_shared<MpdIndex>();
    // A database update between two windows shifts them: list again.
    for (int nAttempt = 0; nAttempt < 3; ++nAttempt) {
        pIndex = std::make_shared<MpdIndex>();
        pIndex->bWhole = strCriteria.empty();
        pIndex->nStamp = DbStamp();
        const bool bGrow = g_bGrow.load();
        unsigned nWindow = g_nWindow.load();
        std::size_t nBytes = 0;
        std::set<std::string> setUnreadable;
        for (unsigned nStart = 0;;) {
            std::size_t nWindowBytes = 0;
            auto WindowText = [&] { return std::to_string(nStart) + ":" + std::to_string(nStart + nWindow); };
            auto vecSongs = m_session.Run("search", true, [&](mpd_connection* pConn) {
                std::vector<MpdSongInfo> vec;
                nWindowBytes = 0;
                mpd_search_db_songs(pConn, false);
                mpd_search_add_expression(pConn, strExpression.c_str());
                mpd_search_add_window(pConn, nStart, nStart + nWindow);
                mpd_search_commit(pConn);
                while (mpd_song* pSong = mpd_recv_song(pConn)) {
                    vec.push_back(InfoOf(pSong));
                    nWindowBytes += AnswerBytes(pSong);
                    mpd_song_free(pSong);
                    // The rest is never read: the connection goes.
                    if (vec.size() > nWindow)
                        throw HostError(E_FAIL, m_session.Scrub("MPD at " + m_session.Display() +
                                                                " ignored the search window " + WindowText() +
                                                                ": it sent more than " + std::to_string(nWindow) +
                                                                " songs"));
                }
                mpd_response_finish(pConn);
                return vec;
            });
            nBytes += nWindowBytes;
            const std::size_t nBefore = pIndex->vecFiles.size() + setUnreadable.size();
            for (MpdSongInfo& info : vecSongs) {
                if (info.strUri.empty() || pIndex->mapByUri.count(info.strUri) || setUnreadable.count(info.strUri))
                    continue;
                // A file MPD lists but could not read (no length, no tag at
                // all) is left out, as the embedded host leaves it out.
                if (info.nDuration == 0 && info.strArtist.empty() && info.strAlbum.empty() && info.strTitle.empty() &&
                    info.strGenre.empty() && info.strDate.empty() && info.strTrack.empty() &&
                    info.strComment.empty() && info.strAlbumArtist.empty() && info.strDisc.empty()) {
                    setUnreadable.insert(std::move(info.strUri));
                    continue;
                }
                pIndex->vecFiles.push_back(std::make_shared<CMpdFile>(pWeak, std::move(info), m_strMusicDir));
                pIndex->mapByUri.emplace(pIndex->vecFiles.back()->Uri(), pIndex->vecFiles.size() - 1);
            }
            // Each window must bring new songs: a server that ignores
            // "window" would otherwise be asked for ever.
            if (!vecSongs.empty() && pIndex->vecFiles.size() + setUnreadable.size() == nBefore)
                throw HostError(E_FAIL, m_session.Scrub("MPD at " + m_session.Display() +
                                                        " sent no new song in the search window " + WindowText()));
            if (vecSongs.size() < nWindow)
                break;
            nStart += nWindow;
            if (bGrow) {
                std::size_t nAverage = std::max<std::size_t>(1, nBytes / nStart);
                nWindow = static_cast<unsigned>(std::clamp<std::size_t>(kWindowBytes / nAverage, 100, kMaxWindow));
            }
        }
        if (DbStamp() == pIndex->nStamp)
            break;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutexCovers);
        // A picture that could not be read is asked again from the next listing on.
        m_setFailed.clear();
        m_nStamp = pIndex->nStamp;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pIndex = pIndex;
    return pIndex;
}

MJFilePtr CMpdCore::FileByName(const std::string& strName)
{
    const std::string strPath = UriOf(strName);
    std::shared_ptr<MpdIndex> pIndex;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pIndex = m_pIndex;
    }
    if (!pIndex) {
        // A database read before any search: list everything once.
        std::lock_guard<std::mutex> lockListing(m_mutexListing);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pIndex = m_pIndex;
        }
        if (!pIndex)
            pIndex = List("");
    }
    auto it = pIndex->mapByUri.find(strPath);
    if (it != pIndex->mapByUri.end())
        return pIndex->vecFiles[it->second];
    if (strPath.empty() || strPath.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
        return nullptr;
    // Not among the files listed: ask MPD about this one file.
    std::optional<MpdSongInfo> info = m_session.Run("lsinfo", true, [&](mpd_connection* pConn) {
        std::optional<MpdSongInfo> found;
        mpd_send_list_meta(pConn, strPath.c_str());
        while (mpd_entity* pEntity = mpd_recv_entity(pConn)) {
            if (!found && mpd_entity_get_type(pEntity) == MPD_ENTITY_TYPE_SONG) {
                const mpd_song* pSong = mpd_entity_get_song(pEntity);
                const char* pszUri = mpd_song_get_uri(pSong);
                if (pszUri && strPath == pszUri)
                    found = InfoOf(pSong);
            }
            mpd_entity_free(pEntity);
        }
        mpd_response_finish(pConn);
        if (MpdTakeAck(pConn, MPD_SERVER_ERROR_NO_EXIST))
            return std::optional<MpdSongInfo>();
        return found;
    });
    if (!info)
        return nullptr;
    return std::make_shared<CMpdFile>(weak_from_this(), std::move(*info), m_strMusicDir);
}

CMpdFilePtr CMpdCore::ListedFile(const std::string& strUri, bool& bWhole)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bWhole = m_pIndex && m_pIndex->bWhole;
    if (!m_pIndex)
        return nullptr;
    auto it = m_pIndex->mapByUri.find(strUri);
    return it == m_pIndex->mapByUri.end() ? nullptr : m_pIndex->vecFiles[it->second];
}

void CMpdCore::StartLive(std::function<void()> fnChanged)
{
    if (m_pLive)
        return;
    CMpdLive::Links links;
    links.strDisplay = m_session.Display();
    std::weak_ptr<CMpdCore> pWeak = weak_from_this();
    links.fnConnect = [pWeak]() -> mpd_connection* {
        auto pCore = pWeak.lock();
        return pCore ? pCore->Session().Connect() : nullptr;
    };
    links.fnFile = [pWeak](const mpd_song* pSong) -> MJFilePtr {
        auto pCore = pWeak.lock();
        return pCore ? pCore->FileFor(pSong) : nullptr;
    };
    links.fnPending = [pWeak](const mpd_status* pStatus) -> std::optional<int> {
        auto pCore = pWeak.lock();
        return pCore ? pCore->PendingFor(pStatus) : std::nullopt;
    };
    links.fnChanged = std::move(fnChanged);
    m_pLive = std::make_shared<CMpdLive>(std::move(links));
    m_pLiveRaw = m_pLive.get();
    m_pLive->Start();
}

CMpdFilePtr CMpdCore::FileFor(const mpd_song* pSong)
{
    MpdSongInfo info = InfoOf(pSong);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pIndex) {
            auto it = m_pIndex->mapByUri.find(info.strUri);
            if (it != m_pIndex->mapByUri.end())
                return m_pIndex->vecFiles[it->second];
        }
    }
    return std::make_shared<CMpdFile>(weak_from_this(), std::move(info), m_strMusicDir);
}

std::uint64_t CMpdCore::CurrentStamp()
{
    {
        std::lock_guard<std::mutex> lock(m_mutexCovers);
        if (m_nStamp)
            return *m_nStamp;
    }
    const std::uint64_t nStamp = DbStamp();
    std::lock_guard<std::mutex> lock(m_mutexCovers);
    if (!m_nStamp)
        m_nStamp = nStamp;
    return *m_nStamp;
}

namespace {

std::string FailedKey(bool bAlbumArt, const std::string& strKey)
{
    return (bAlbumArt ? "A" : "P") + strKey;
}

} // namespace

void CMpdCore::Record(const std::vector<MpdPictureRequest>& vecRequests,
                      const std::vector<MpdPictureAnswer>& vecAnswers, std::uint64_t nStamp)
{
    // Many covers failing for one reason (a server gone) make one line.
    std::map<std::string, std::vector<std::string>> mapFailures;
    for (std::size_t i = 0; i < vecRequests.size(); ++i) {
        const MpdPictureRequest& request = vecRequests[i];
        const std::string strKey = request.bAlbumArt ? FolderOf(request.strUri) : request.strUri;
        if (!vecAnswers[i].strError.empty()) {
            m_setFailed.insert(FailedKey(request.bAlbumArt, strKey));
            mapFailures[vecAnswers[i].strError].push_back(request.strUri);
            continue;
        }
        m_covers.Store(request.bAlbumArt, strKey, vecAnswers[i].strData, nStamp);
    }
    m_covers.Save();
    for (const auto& [strError, vecUris] : mapFailures)
        LogLine(vecUris.size() == 1 ? "No picture for " + vecUris.front() + ": " + strError
                                    : "No picture for " + std::to_string(vecUris.size()) + " songs (" +
                    vecUris.front() + ", ...): " + strError);
}

std::optional<std::string> CMpdCore::Picture(bool bAlbumArt, const std::string& strUri)
{
    CheckArgument(strUri, "file name");
    const std::string strKey = bAlbumArt ? FolderOf(strUri) : strUri;
    const std::uint64_t nStamp = CurrentStamp();
    {
        std::lock_guard<std::mutex> lock(m_mutexCovers);
        // A folder whose cover could not be read: its songs are not asked
        // either, so one failing album costs one deadline and one log line.
        if (m_setFailed.count(FailedKey(bAlbumArt, strKey)) || m_setFailed.count(FailedKey(true, FolderOf(strUri))))
            return std::nullopt;
        if (std::optional<std::string> cached = m_covers.Find(bAlbumArt, strKey, nStamp))
            return cached->empty() ? std::nullopt : cached;
    }
    CSigpipeGuard guard;
    const std::vector<MpdPictureRequest> vecRequests{{bAlbumArt, strUri}};
    const std::vector<MpdPictureAnswer> vecAnswers = m_fetcher.Fetch(vecRequests, 1, 1);
    std::lock_guard<std::mutex> lock(m_mutexCovers);
    Record(vecRequests, vecAnswers, nStamp);
    std::optional<std::string> cached = m_covers.Find(bAlbumArt, strKey, nStamp);
    return cached && !cached->empty() ? cached : std::nullopt;
}

void CMpdCore::Prefetch(const std::vector<std::string>& vecUris)
{
    const std::uint64_t nStamp = CurrentStamp();
    // First each folder's cover, then the embedded pictures of the songs
    // whose folder has none, as the artwork search asks for them.
    for (const bool bAlbumArt : {true, false}) {
        std::vector<MpdPictureRequest> vecRequests;
        {
            std::lock_guard<std::mutex> lock(m_mutexCovers);
            std::set<std::string> setAsked;
            for (const std::string& strUri : vecUris) {
                if (strUri.empty() || strUri.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
                    continue;
                const std::string strFolder = FolderOf(strUri);
                if (!bAlbumArt) {
                    std::optional<std::string> cover = m_covers.Find(true, strFolder, nStamp);
                    if (cover && !cover->empty())
                        continue;
                }
                // Read here when asked, see AlbumArt and ReadPicture.
                if (!LocalPath(strUri).empty())
                    continue;
                const std::string& strKey = bAlbumArt ? strFolder : strUri;
                if (!setAsked.insert(strKey).second || m_setFailed.count(FailedKey(bAlbumArt, strKey)) ||
                    m_setFailed.count(FailedKey(true, strFolder)) ||
                    m_covers.Find(bAlbumArt, strKey, nStamp))
                    continue;
                vecRequests.push_back({bAlbumArt, strUri});
            }
        }
        if (vecRequests.empty())
            continue;
        CSigpipeGuard guard;
        const std::vector<MpdPictureAnswer> vecAnswers =
            m_fetcher.Fetch(vecRequests, g_nPictureConnections.load(), g_nPicturesInFlight.load());
        std::lock_guard<std::mutex> lock(m_mutexCovers);
        Record(vecRequests, vecAnswers, nStamp);
    }
}

std::string CMpdCore::AlbumArt(const std::string& strUri)
{
    // A folder readable here is looked at as the embedded host looks at its
    // own: MPD's albumart finds cover.* only, and only in the letter case it
    // expects (not Cover.JPG, cover.gif or folder.png).
    if (const std::string strLocal = LocalPath(strUri); !strLocal.empty()) {
        bool bReadable = false;
        std::string strCover = FolderPictures::CoverFile(FileSystem::DirName(strLocal), &bReadable);
        if (bReadable)
            return strCover;
    }
    return Picture(true, strUri).value_or(std::string());
}

std::string CMpdCore::ReadPicture(const std::string& strUri)
{
    // A file readable here is read as the embedded host reads it: MPD's
    // readpicture passes on no picture of an APE tag (WavPack, Monkey's
    // Audio, Musepack).
    if (const std::string strLocal = LocalPath(strUri); !strLocal.empty()) {
        bool bReadable = false;
        std::string strPath = EmbeddedPictures::FrontCoverFile(strLocal, &bReadable);
        if (bReadable)
            return strPath;
    }
    const std::optional<std::string> cached = Picture(false, strUri);
    if (!cached)
        return {};
    const std::optional<std::string> data = FileSystem::ReadFile(*cached, FileSystem::kMaxPictureBytes);
    if (!data)
        return {};
    // The caller deletes the file.
    std::string strPath = FileSystem::MakeTempFile(PictureExtension(*data));
    int fd = strPath.empty() ? -1 : ::open(strPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        if (!strPath.empty())
            ::unlink(strPath.c_str());
        throw HostError(E_FAIL, std::string("Could not create a temporary picture file: ") + std::strerror(errno));
    }
    bool bOk = FileSystem::WriteAll(fd, data->data(), data->size());
    bOk = ::close(fd) == 0 && bOk;
    if (!bOk) {
        ::unlink(strPath.c_str());
        throw HostError(E_FAIL, "Could not write the temporary picture file " + strPath);
    }
    return strPath;
}

CMpdFilePtr CMpdCore::QueueFile(unsigned nPos)
{
    constexpr unsigned kQueueWindow = 500;
    constexpr auto kTrusted = std::chrono::milliseconds(250);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.bValid && std::chrono::steady_clock::now() - m_queue.tRead < kTrusted && nPos >= m_queue.nStart &&
            nPos - m_queue.nStart < m_queue.vecFiles.size())
            return m_queue.vecFiles[nPos - m_queue.nStart];
    }
    const unsigned nStart = nPos / kQueueWindow * kQueueWindow;
    auto vecFiles = m_session.Run("playlistinfo", true, [&](mpd_connection* pConn) {
        std::vector<CMpdFilePtr> vec;
        mpd_send_list_queue_range_meta(pConn, nStart, nStart + kQueueWindow);
        while (mpd_song* pSong = mpd_recv_song(pConn)) {
            vec.push_back(FileFor(pSong));
            mpd_song_free(pSong);
        }
        mpd_response_finish(pConn);
        if (MpdTakeAck(pConn, MPD_SERVER_ERROR_ARG))  // "Bad song index": past the end
            vec.clear();
        return vec;
    });
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.bValid = true;
    m_queue.nStart = nStart;
    m_queue.vecFiles = std::move(vecFiles);
    m_queue.tRead = std::chrono::steady_clock::now();
    return nPos - nStart < m_queue.vecFiles.size() ? m_queue.vecFiles[nPos - nStart] : nullptr;
}

void CMpdCore::ForgetQueue()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue = QueueWindow();
}

std::optional<int> CMpdCore::PendingFor(const mpd_status* pStatus)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pending.nPos < 0)
        return std::nullopt;
    // Playing, or a queue changed since (by anyone): MPD's own position holds.
    if (mpd_status_get_state(pStatus) == MPD_STATE_PLAY || mpd_status_get_queue_version(pStatus) != m_pending.nVersion ||
        static_cast<unsigned>(m_pending.nPos) >= mpd_status_get_queue_length(pStatus)) {
        m_pending = Pending();
        return std::nullopt;
    }
    return m_pending.nPos;
}

void CMpdCore::SetPending(int nPos, unsigned nVersion)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.nPos = nPos;
    m_pending.nVersion = nVersion;
}

void CMpdCore::ClearPending()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending = Pending();
}

// ---- Queue and player ----------------------------------------------------

struct StatusView {
    mpd_state state = MPD_STATE_UNKNOWN;
    int nSongPos = -1;
    unsigned nLength = 0;
    unsigned nVersion = 0;
    std::optional<int> pending;
};

StatusView ReadStatus(CMpdCore& core, mpd_connection* pConn)
{
    StatusView view;
    mpd_status* pStatus = mpd_run_status(pConn);
    if (!pStatus) {
        MpdCheck(pConn);
        throw MpdFailure{false, MPD_SERVER_ERROR_UNK, "no status"};
    }
    view.state = mpd_status_get_state(pStatus);
    view.nSongPos = mpd_status_get_song_pos(pStatus);
    view.nLength = mpd_status_get_queue_length(pStatus);
    view.nVersion = mpd_status_get_queue_version(pStatus);
    view.pending = core.PendingFor(pStatus);
    mpd_status_free(pStatus);
    return view;
}

// A song the copy now plays from its start: its length is the queue
// entry's, until MPD's status says.
void StartEntry(MpdMirror& mirror)
{
    mirror.status.nElapsedMs = 0;
    const int nPos = mirror.status.nSongPos;
    mirror.status.nDurationMs = nPos >= 0 && static_cast<std::size_t>(nPos) < mirror.pQueue->size()
        ? std::int64_t((*mirror.pQueue)[static_cast<std::size_t>(nPos)]->GetDuration()) * 1000
        : -1;
}

class CMpdPlayback : public MJPlayback {
public:
    // bDirect: always ask MPD (the live view's worker does).
    CMpdPlayback(std::shared_ptr<CMpdCore> pCore, bool bDirect = false) : m_pCore(std::move(pCore)), m_bDirect(bDirect) {}

    std::int32_t GetState() override
    {
        if (CMpdLive* pLive = Live())
            return pLive->Mirror().status.nState;
        return m_pCore->Session().Run("status", true, [&](mpd_connection* pConn) {
            switch (ReadStatus(*m_pCore, pConn).state) {
            case MPD_STATE_PAUSE: return 1;
            case MPD_STATE_PLAY: return 2;
            default: return 0;
            }
        });
    }

    void Resume() override
    {
        if (CMpdLive* pLive = Live()) {
            pLive->Post(
                [](MpdMirror& mirror) {
                    if (mirror.status.nState != 1)
                        return;
                    mirror.status.nState = 2;
                    if (mirror.pending) {
                        mirror.status.nSongPos = *mirror.pending;
                        StartEntry(mirror);
                    }
                    mirror.pending.reset();
                },
                Direct([](CMpdPlayback& direct) { direct.Resume(); }));
            return;
        }
        m_pCore->Session().Run("pause", false, [&](mpd_connection* pConn) {
            StatusView view = ReadStatus(*m_pCore, pConn);
            if (view.state != MPD_STATE_PAUSE)
                return;
            if (view.pending) {
                m_pCore->ClearPending();
                mpd_run_play_pos(pConn, static_cast<unsigned>(*view.pending));
            } else {
                mpd_run_pause(pConn, false);
            }
        });
    }

    void Play() override
    {
        if (CMpdLive* pLive = Live()) {
            pLive->Post(
                [](MpdMirror& mirror) {
                    if (mirror.pQueue->empty())
                        return;
                    if (mirror.pending)
                        mirror.status.nSongPos = *mirror.pending;
                    else if (mirror.status.nSongPos < 0)
                        mirror.status.nSongPos = 0;
                    mirror.pending.reset();
                    mirror.status.nState = 2;
                    StartEntry(mirror);
                },
                Direct([](CMpdPlayback& direct) { direct.Play(); }));
            return;
        }
        m_pCore->Session().Run("play", false, [&](mpd_connection* pConn) {
            StatusView view = ReadStatus(*m_pCore, pConn);
            m_pCore->ClearPending();
            if (view.pending)
                mpd_run_play_pos(pConn, static_cast<unsigned>(*view.pending));
            else if (view.nLength > 0)
                mpd_run_play(pConn);
        });
    }

private:
    CMpdLive* Live() { return m_bDirect ? nullptr : m_pCore->Live(); }
    // A command for the live view's worker; nothing once the host is gone.
    std::function<void()> Direct(std::function<void(CMpdPlayback&)> fn)
    {
        return [pWeak = std::weak_ptr<CMpdCore>(m_pCore), fn = std::move(fn)] {
            if (auto pCore = pWeak.lock()) {
                CMpdPlayback direct(pCore, true);
                fn(direct);
            }
        };
    }

    std::shared_ptr<CMpdCore> m_pCore;
    const bool m_bDirect;
};

class CMpdPlaylist : public MJCurrentPlaylist {
public:
    CMpdPlaylist(std::shared_ptr<CMpdCore> pCore, bool bDirect = false) : m_pCore(std::move(pCore)), m_bDirect(bDirect) {}

    std::int32_t GetPosition() override
    {
        if (CMpdLive* pLive = Live())
            return std::max(-1, pLive->Mirror().Position());
        return m_pCore->Session().Run("status", true, [&](mpd_connection* pConn) {
            StatusView view = ReadStatus(*m_pCore, pConn);
            return view.pending ? *view.pending : (view.nSongPos < 0 ? -1 : view.nSongPos);
        });
    }

    void SetPosition(std::int32_t nIndex) override
    {
        if (CMpdLive* pLive = Live()) {
            const std::size_t nLength = pLive->Mirror().pQueue->size();
            if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= nLength)
                throw HostError(E_INVALIDARG, "MPD's queue has no entry " + std::to_string(nIndex + 1) + " (it has " +
                                                  std::to_string(nLength) + ")");
            pLive->Post(
                [nIndex](MpdMirror& mirror) {
                    if (mirror.status.nState == 2) {
                        mirror.status.nSongPos = nIndex;
                        StartEntry(mirror);
                        mirror.pending.reset();
                    } else {
                        mirror.pending = nIndex;
                    }
                },
                Direct([nIndex](CMpdPlaylist& direct) { direct.SetPosition(nIndex); }));
            return;
        }
        std::optional<unsigned> nBadLength = m_pCore->Session().Run("play", false, [&](mpd_connection* pConn) {
            StatusView view = ReadStatus(*m_pCore, pConn);
            if (nIndex < 0 || static_cast<unsigned>(nIndex) >= view.nLength)
                return std::optional<unsigned>(view.nLength);
            if (view.state == MPD_STATE_PLAY) {
                m_pCore->ClearPending();
                mpd_run_play_pos(pConn, static_cast<unsigned>(nIndex));
            } else {
                m_pCore->SetPending(nIndex, view.nVersion);
            }
            return std::optional<unsigned>();
        });
        if (nBadLength)
            throw HostError(E_INVALIDARG, "MPD's queue has no entry " + std::to_string(nIndex + 1) + " (it has " +
                                              std::to_string(*nBadLength) + ")");
    }

    std::int32_t GetCount() override
    {
        if (CMpdLive* pLive = Live())
            return static_cast<std::int32_t>(std::min<std::size_t>(pLive->Mirror().pQueue->size(), 0x7FFFFFFF));
        return m_pCore->Session().Run("status", true, [&](mpd_connection* pConn) {
            return static_cast<std::int32_t>(std::min<unsigned>(ReadStatus(*m_pCore, pConn).nLength, 0x7FFFFFFF));
        });
    }

    MJFilePtr GetFile(std::int32_t nIndex) override
    {
        if (nIndex < 0)
            throw HostError(E_INVALIDARG, "queue index out of range");
        if (CMpdLive* pLive = Live()) {
            const MpdMirror mirror = pLive->Mirror();
            if (static_cast<std::size_t>(nIndex) >= mirror.pQueue->size())
                throw HostError(E_INVALIDARG, "queue index out of range");
            return (*mirror.pQueue)[static_cast<std::size_t>(nIndex)];
        }
        CMpdFilePtr pFile = m_pCore->QueueFile(static_cast<unsigned>(nIndex));
        if (!pFile)
            throw HostError(E_INVALIDARG, "queue index out of range");
        return pFile;
    }

    void Clear() override
    {
        if (CMpdLive* pLive = Live()) {
            pLive->Post(
                [](MpdMirror& mirror) {
                    mirror.pQueue = std::make_shared<std::vector<MJFilePtr>>();
                    mirror.pending.reset();
                    mirror.status.nSongPos = -1;
                    mirror.status.nState = 0;
                    mirror.status.nElapsedMs = mirror.status.nDurationMs = -1;
                },
                Direct([](CMpdPlaylist& direct) { direct.Clear(); }));
            return;
        }
        m_pCore->ForgetQueue();
        m_pCore->Session().Run("clear", false, [&](mpd_connection* pConn) {
            m_pCore->ClearPending();
            mpd_run_clear(pConn);
        });
    }

    bool AddFile(const std::string& strName, std::int32_t nIndex) override
    {
        CheckArgument(strName, "file name");
        const std::string strPath = m_pCore->UriOf(strName);
        if (CMpdLive* pLive = Live()) {
            // Known from the last listing, or sent for MPD to judge; a
            // file the whole database lacks is refused here.
            bool bWhole = false;
            MJFilePtr pFile = m_pCore->ListedFile(strPath, bWhole);
            if (!pFile && bWhole)
                return false;
            if (!pFile) {
                MpdSongInfo info;
                info.strUri = strPath;
                pFile = std::make_shared<CMpdFile>(m_pCore, std::move(info), m_pCore->MusicDir());
            }
            pLive->Post(
                [pFile, nIndex](MpdMirror& mirror) {
                    auto pQueue = std::make_shared<std::vector<MJFilePtr>>(*mirror.pQueue);
                    const std::size_t nAt = nIndex >= 0 ? std::min<std::size_t>(nIndex, pQueue->size()) : pQueue->size();
                    pQueue->insert(pQueue->begin() + static_cast<std::ptrdiff_t>(nAt), pFile);
                    if (mirror.status.nSongPos >= 0 && nAt <= static_cast<std::size_t>(mirror.status.nSongPos))
                        ++mirror.status.nSongPos;
                    mirror.pQueue = std::move(pQueue);
                },
                Direct([strPath, nIndex](CMpdPlaylist& direct) {
                    if (!direct.AddFile(strPath, nIndex))
                        throw HostError(E_INVALIDARG, "MPD does not know " + strPath);
                }));
            return true;
        }
        m_pCore->ForgetQueue();
        return m_pCore->Session().Run("addid", false, [&](mpd_connection* pConn) {
            int nId = nIndex >= 0 ? mpd_run_add_id_to(pConn, strPath.c_str(), static_cast<unsigned>(nIndex))
                                  : mpd_run_add_id(pConn, strPath.c_str());
            if (nId < 0 && nIndex >= 0 && MpdTakeAck(pConn, MPD_SERVER_ERROR_ARG))
                nId = mpd_run_add_id(pConn, strPath.c_str());  // past the end: append
            if (nId < 0 && MpdTakeAck(pConn, MPD_SERVER_ERROR_NO_EXIST))
                return false;  // MPD does not know the file
            return nId >= 0;
        });
    }

private:
    CMpdLive* Live() { return m_bDirect ? nullptr : m_pCore->Live(); }
    std::function<void()> Direct(std::function<void(CMpdPlaylist&)> fn)
    {
        return [pWeak = std::weak_ptr<CMpdCore>(m_pCore), fn = std::move(fn)] {
            if (auto pCore = pWeak.lock()) {
                CMpdPlaylist direct(pCore, true);
                fn(direct);
            }
        };
    }

    std::shared_ptr<CMpdCore> m_pCore;
    const bool m_bDirect;
};

class CMpdHost : public MJHost {
public:
    explicit CMpdHost(const MpdAddress& address) : m_pCore(std::make_shared<CMpdCore>(address)) {}

    CMpdCore& Core() { return *m_pCore; }

    MJPlaybackPtr GetPlayback() override { return std::make_shared<CMpdPlayback>(m_pCore); }
    MJFileListPtr Search(const std::string& strCriteria) override
    {
        return std::make_shared<CMpdFileList>(m_pCore->List(strCriteria));
    }
    MJCurrentPlaylistPtr GetCurrentPlaylist() override { return std::make_shared<CMpdPlaylist>(m_pCore); }
    MJFilePtr GetFileByName(const std::string& strPath) override { return m_pCore->FileByName(strPath); }
    void SkinSwitch(std::int32_t) override {}
    std::int32_t SkinWindow(HostWindow, std::int32_t) override { return 0; }
    std::int32_t GetSkinColor(const std::string&, const std::string&) override { return -1; }

private:
    std::shared_ptr<CMpdCore> m_pCore;
};

bool ParsePort(std::string_view s, unsigned& nPort)
{
    if (s.empty() || s.size() > 5)
        return false;
    unsigned n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n == 0 || n > 65535)
        return false;
    nPort = n;
    return true;
}

} // namespace

std::string MpdAddress::Display() const
{
    if (IsSocket())
        return strHost;
    if (strHost.find(':') != std::string::npos)
        return "[" + strHost + "]:" + std::to_string(nPort);
    return strHost + ":" + std::to_string(nPort);
}

namespace {

bool ParseAddressText(std::string_view strText, MpdAddress& address, std::string& strError, bool& bPort)
{
    bPort = false;
    MpdAddress result;
    result.nTimeoutMs = address.nTimeoutMs;
    // "password@host"; "@name" alone is an abstract socket, "password@@name" both.
    std::size_t nAt = strText.rfind('@');
    if (nAt != std::string_view::npos && nAt > 0 && strText[0] != '/') {
        if (strText[nAt - 1] == '@')
            --nAt;
        result.strPassword = std::string(strText.substr(0, nAt));
        strText.remove_prefix(nAt + 1);
        if (result.strPassword.empty()) {
            strError = "the MPD password before '@' is empty";
            return false;
        }
    }
    if (strText.empty()) {
        strError = "the MPD address has no host";
        return false;
    }
    if (strText[0] == '/' || strText[0] == '@') {
        result.strHost = std::string(strText);
        result.nPort = 0;
        if (strText.size() == 1) {
            strError = "the MPD socket has no name";
            return false;
        }
    } else if (strText[0] == '[') {
        std::size_t nClose = strText.find(']');
        if (nClose == std::string_view::npos || nClose == 1) {
            strError = "the MPD address has an unfinished [IPv6] host";
            return false;
        }
        result.strHost = std::string(strText.substr(1, nClose - 1));
        std::string_view strRest = strText.substr(nClose + 1);
        if (!strRest.empty() && (strRest[0] != ':' || !ParsePort(strRest.substr(1), result.nPort))) {
            strError = "the MPD port after the host must be a number from 1 to 65535";
            return false;
        }
        bPort = !strRest.empty();
    } else {
        std::size_t nColon = strText.find(':');
        if (nColon != std::string_view::npos && strText.find(':', nColon + 1) == std::string_view::npos) {
            result.strHost = std::string(strText.substr(0, nColon));
            if (result.strHost.empty()) {
                strError = "the MPD address has no host";
                return false;
            }
            if (!ParsePort(strText.substr(nColon + 1), result.nPort)) {
                strError = "the MPD port after the host must be a number from 1 to 65535";
                return false;
            }
            bPort = true;
        } else {
            result.strHost = std::string(strText);  // a name, or a bare IPv6 address
        }
    }
    for (char c : result.strHost)
        if (c == '\0' || c == '\n' || c == '\r') {
            strError = "the MPD address contains a control character";
            return false;
        }
    address = std::move(result);
    return true;
}

} // namespace

bool ParseMpdAddress(std::string_view strText, MpdAddress& address, std::string& strError)
{
    if (strText.empty())
        return MpdAddressFromEnvironment(address, strError);
    bool bPort = false;
    unsigned nTimeoutMs = address.nTimeoutMs;
    if (!ParseAddressText(strText, address, strError, bPort))
        return false;
    address.nTimeoutMs = nTimeoutMs;
    return true;
}

bool MpdAddressFromEnvironment(MpdAddress& address, std::string& strError)
{
    const char* pszHost = std::getenv("MPD_HOST");
    const char* pszPort = std::getenv("MPD_PORT");
    MpdAddress result;
    bool bPort = false;
    if (pszHost && *pszHost) {
        if (!ParseAddressText(pszHost, result, strError, bPort)) {
            strError = "MPD_HOST: " + strError;
            return false;
        }
    } else {
        const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        if (pszRuntime && *pszRuntime && fs::exists(std::string(pszRuntime) + "/mpd/socket", ec))
            result.strHost = std::string(pszRuntime) + "/mpd/socket";
        else if (fs::exists("/run/mpd/socket", ec))
            result.strHost = "/run/mpd/socket";
    }
    if (pszPort && *pszPort && !result.IsSocket() && !bPort) {
        if (!ParsePort(pszPort, result.nPort)) {
            strError = "MPD_PORT must be a number from 1 to 65535";
            return false;
        }
    }
    result.nTimeoutMs = address.nTimeoutMs;
    address = std::move(result);
    return true;
}

namespace {

// MPD tells a client on its local socket where its music is ("config").
std::string ReportedMusicDir(CMpdSession& session)
{
    return session.Run("config", true, [](mpd_connection* pConn) {
        std::string strDir;
        if (!mpd_send_command(pConn, "config", static_cast<const char*>(nullptr)))
            return strDir;
        while (mpd_pair* pPair = mpd_recv_pair(pConn)) {
            if (std::strcmp(pPair->name, "music_directory") == 0)
                strDir = pPair->value;
            mpd_return_pair(pConn, pPair);
        }
        mpd_response_finish(pConn);
        if (mpd_connection_get_error(pConn) == MPD_ERROR_SERVER && mpd_connection_clear_error(pConn))
            strDir.clear();
        return strDir;
    });
}

std::string WithoutTrailingSlash(std::string strDir)
{
    while (strDir.size() > 1 && strDir.back() == '/')
        strDir.pop_back();
    return strDir;
}

} // namespace

MJHostPtr OpenMpdHost(const MpdAddress& address, const std::string& strMusicDir)
{
    std::string strDir;
    if (!strMusicDir.empty()) {
        std::error_code ec;
        const fs::path path = fs::absolute(strMusicDir, ec);
        if (ec || !fs::is_directory(path, ec))
            throw HostError(E_INVALIDARG, "The MPD music folder " + strMusicDir + " is not a folder here");
        strDir = WithoutTrailingSlash(path.lexically_normal().string());
    }
    auto pHost = std::make_shared<CMpdHost>(address);
    CMpdCore& core = pHost->Core();
    core.Session().Probe();
    if (strDir.empty() && address.IsSocket()) {
        strDir = WithoutTrailingSlash(ReportedMusicDir(core.Session()));
        std::error_code ec;
        if (strDir.empty() || strDir.front() != '/' || !fs::is_directory(strDir, ec))
            strDir.clear();
    }
    core.SetMusicDir(strDir);
    return pHost;
}

std::string MpdMusicDir(const MJHostPtr& pHost)
{
    auto* p = dynamic_cast<CMpdHost*>(pHost.get());
    return p ? p->Core().MusicDir() : std::string();
}

std::int64_t MpdDatabaseUpdateTime(const MJHostPtr& pHost)
{
    auto* p = dynamic_cast<CMpdHost*>(pHost.get());
    return p ? static_cast<std::int64_t>(p->Core().DbStamp()) : 0;
}

namespace {

const char* const kSettingsKey = "Software\\Brackwater\\Sleevery\\2.0\\MpdHost";

} // namespace

void MpdStoreMusicDir(const std::string& strDir)
{
    using namespace Registry;
    if (strDir.empty())
        DeleteValue(Root::CurrentUser, kSettingsKey, "MusicDirectory");
    else if (CreateKey(Root::CurrentUser, kSettingsKey) == ERROR_SUCCESS)
        SetString(Root::CurrentUser, kSettingsKey, "MusicDirectory", strDir);
    Flush();
}

std::string MpdStoredMusicDir()
{
    using namespace Registry;
    std::string strData;
    Type nType = 0;
    if (QueryBytes(Root::CurrentUser, kSettingsKey, "MusicDirectory", &nType, &strData) != ERROR_SUCCESS ||
        nType != REG_SZ)
        return {};
    // Stored with its terminating zero byte.
    while (!strData.empty() && strData.back() == '\0')
        strData.pop_back();
    std::error_code ec;
    return !strData.empty() && fs::is_directory(strData, ec) ? strData : std::string();
}

namespace {

CMpdHost& MpdHostOf(const MJHostPtr& pHost)
{
    auto* p = dynamic_cast<CMpdHost*>(pHost.get());
    if (!p)
        throw HostError(E_INVALIDARG, "not an MPD host");
    return *p;
}

unsigned SongCount(mpd_connection* pConn)
{
    mpd_stats* pStats = mpd_run_stats(pConn);
    if (!pStats)
        return 0;
    unsigned n = mpd_stats_get_number_of_songs(pStats);
    mpd_stats_free(pStats);
    return n;
}

} // namespace

namespace {

// The program's own command: from the live view's worker once it runs,
// else at once.
void ProgramCommand(const MJHostPtr& pHost, const char* pszWhat, const std::function<void(MpdMirror&)>& fnLocal,
                    std::function<void(mpd_connection*)> fnRun, MpdCommandKind nKind = MpdCommandKind::Ordered)
{
    CMpdHost& host = MpdHostOf(pHost);
    CMpdLive* pLive = host.Core().Live();
    if (!pLive) {
        host.Core().Session().Run(pszWhat, false, fnRun);
        return;
    }
    pLive->Post(
        fnLocal,
        [pWeak = std::weak_ptr<MJHost>(pHost), pszWhat, fnRun = std::move(fnRun)] {
            if (auto pStrong = pWeak.lock())
                MpdHostOf(pStrong).Core().Session().Run(pszWhat, false, fnRun);
        },
        nKind);
}

} // namespace

void MpdPrevious(const MJHostPtr& pHost)
{
    MpdHostOf(pHost).Core().ClearPending();
    ProgramCommand(pHost, "previous", {}, [](mpd_connection* pConn) { mpd_run_previous(pConn); });
}

void MpdNext(const MJHostPtr& pHost)
{
    MpdHostOf(pHost).Core().ClearPending();
    ProgramCommand(pHost, "next", {}, [](mpd_connection* pConn) { mpd_run_next(pConn); });
}

void MpdStop(const MJHostPtr& pHost)
{
    ProgramCommand(
        pHost, "stop",
        [](MpdMirror& mirror) {
            mirror.status.nState = 0;
            mirror.status.nElapsedMs = mirror.status.nDurationMs = -1;
        },
        [](mpd_connection* pConn) { mpd_run_stop(pConn); });
}

void MpdPlayPause(const MJHostPtr& pHost)
{
    MJPlaybackPtr pPlayback = MpdHostOf(pHost).GetPlayback();
    switch (pPlayback->GetState()) {
    case 2:
        ProgramCommand(
            pHost, "pause", [](MpdMirror& mirror) { mirror.status.nState = 1; },
            [](mpd_connection* pConn) { mpd_run_pause(pConn, true); });
        break;
    case 1: pPlayback->Resume(); break;
    default: pPlayback->Play(); break;
    }
}

std::int32_t MpdPlayState(const MJHostPtr& pHost)
{
    return MpdHostOf(pHost).GetPlayback()->GetState();
}

MpdPlayerStatus MpdStatus(const MJHostPtr& pHost)
{
    if (CMpdLive* pLive = MpdHostOf(pHost).Core().Live()) {
        const MpdMirror mirror = pLive->Mirror();
        MpdPlayerStatus status = mirror.status;
        status.nSongPos = mirror.Position();
        return status;
    }
    return MpdHostOf(pHost).Core().Session().Run("status", true, [](mpd_connection* pConn) {
        MpdPlayerStatus status;
        mpd_status* pStatus = mpd_run_status(pConn);
        if (!pStatus)
            return status;
        const mpd_state state = mpd_status_get_state(pStatus);
        status.nState = state == MPD_STATE_PLAY ? 2 : state == MPD_STATE_PAUSE ? 1 : 0;
        status.nSongPos = mpd_status_get_song_pos(pStatus);
        if (status.nState != 0) {
            status.nElapsedMs = mpd_status_get_elapsed_ms(pStatus);
            status.nDurationMs = std::int64_t(mpd_status_get_total_time(pStatus)) * 1000;
        }
        status.nVolume = mpd_status_get_volume(pStatus);
        mpd_status_free(pStatus);
        return status;
    });
}

void MpdSeek(const MJHostPtr& pHost, std::int64_t nMs)
{
    const std::int64_t nAt = std::max<std::int64_t>(0, nMs);
    const float fSeconds = static_cast<float>(nAt) / 1000.0f;
    ProgramCommand(
        pHost, "seekcur",
        [nAt](MpdMirror& mirror) {
            if (mirror.status.nState != 0)
                mirror.status.nElapsedMs = nAt;
        },
        [fSeconds](mpd_connection* pConn) { mpd_run_seek_current(pConn, fSeconds, false); }, MpdCommandKind::Seek);
}

void MpdSetVolume(const MJHostPtr& pHost, int nPercent)
{
    const unsigned nVolume = static_cast<unsigned>(std::clamp(nPercent, 0, 100));
    ProgramCommand(
        pHost, "setvol",
        [nVolume](MpdMirror& mirror) {
            if (mirror.status.nVolume >= 0)
                mirror.status.nVolume = static_cast<int>(nVolume);
        },
        [nVolume](mpd_connection* pConn) { mpd_run_set_volume(pConn, nVolume); }, MpdCommandKind::Volume);
}

void MpdSetCommandLimit(int nMs)
{
    CMpdLive::SetCommandLimit(std::chrono::milliseconds(nMs));
}

void MpdSetReplayGainMode(const MJHostPtr& pHost, ReplayGainMode mode)
{
    const mpd_replay_gain_mode mpdMode = mode == ReplayGainMode::Off     ? MPD_REPLAY_OFF
                                         : mode == ReplayGainMode::Track ? MPD_REPLAY_TRACK
                                         : mode == ReplayGainMode::Album ? MPD_REPLAY_ALBUM
                                                                          : MPD_REPLAY_AUTO;
    ProgramCommand(pHost, "replay_gain_mode", {},
                   [mpdMode](mpd_connection* pConn) { mpd_run_replay_gain_mode(pConn, mpdMode); });
}

ReplayGainMode MpdReplayGainMode(const MJHostPtr& pHost)
{
    return MpdHostOf(pHost).Core().Session().Run("replay_gain_status", true, [](mpd_connection* pConn) {
        switch (mpd_run_replay_gain_status(pConn)) {
        case MPD_REPLAY_OFF: return ReplayGainMode::Off;
        case MPD_REPLAY_TRACK: return ReplayGainMode::Track;
        case MPD_REPLAY_ALBUM: return ReplayGainMode::Album;
        default: return ReplayGainMode::Auto;
        }
    });
}

void MpdStartLive(const MJHostPtr& pHost, std::function<void()> fnChanged)
{
    MpdHostOf(pHost).Core().StartLive(std::move(fnChanged));
}

MpdLiveHealth MpdLiveHealthOf(const MJHostPtr& pHost)
{
    MpdLiveHealth health;
    if (CMpdLive* pLive = MpdHostOf(pHost).Core().Live()) {
        health.strTrouble = pLive->Trouble();
        health.strLastError = pLive->LastError();
        health.bReady = pLive->Ready();
    }
    return health;
}

std::string MpdUpdateDatabase(const MJHostPtr& pHost, const std::function<void(int, int)>& progress)
{
    CMpdSession& session = MpdHostOf(pHost).Core().Session();
    unsigned nBefore = 0;
    unsigned nJob = session.Run("update", false, [&](mpd_connection* pConn) {
        nBefore = SongCount(pConn);
        return mpd_run_update(pConn, nullptr);
    });
    // MPD reports no counts while it works: watch the job and the song total.
    for (;;) {
        unsigned nNow = 0;
        bool bDone = session.Run("status", true, [&](mpd_connection* pConn) {
            mpd_status* pStatus = mpd_run_status(pConn);
            if (!pStatus)
                return false;
            unsigned nRunning = mpd_status_get_update_id(pStatus);
            mpd_status_free(pStatus);
            nNow = SongCount(pConn);
            // Update ids grow; a job of ours is over once a later one or none runs.
            return nRunning == 0 || nRunning > nJob;
        });
        if (progress)
            progress(static_cast<int>(nBefore), static_cast<int>(nNow));
        if (bDone)
            return "MPD's database has " + std::to_string(nNow) + " songs (was " + std::to_string(nBefore) + ")";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

MpdTraffic MpdHostTraffic(const MJHostPtr& pHost)
{
    auto* p = dynamic_cast<CMpdHost*>(pHost.get());
    return p ? p->Core().Traffic() : MpdTraffic();
}

void MpdSetLog(std::function<void(const std::string&)> fnLog)
{
    std::lock_guard<std::mutex> lock(g_mutexLog);
    g_fnLog = std::move(fnLog);
}

void MpdSetPictureFetch(unsigned nConnections, unsigned nInFlight)
{
    g_nPictureConnections = std::max(1u, nConnections);
    g_nPicturesInFlight = std::max(1u, nInFlight);
}

void MpdSetSearchWindow(unsigned nSongs, bool bGrow)
{
    g_nWindow = std::max(1u, nSongs);
    g_bGrow = bGrow;
}

std::string MpdCoverCacheDir()
{
    return FileSystem::UserFolder("XDG_CACHE_HOME", "/.cache") + "/sleevery/mpd-covers";
}
