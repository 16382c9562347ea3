/*
 * Makes the host the shell runs on and wraps it in one of two adapters behind CShellHost: one
 * forwards to a CLocalHost, the other to the Mpd functions. CreateShellHost checks the options,
 * opens the host, settles which folders and which catalogue a local library uses, and only then
 * builds the adapter. It scans nothing itself; tracks are brought up to date when the caller runs
 * Rescan. Both adapters fill the entry part of a PlayerStatus through ReadPlaylistEntry and the
 * rest from their own player. The free functions supply default paths and texts.
 */
#include "app/shell/ShellHost.h"

#include "host/local/LocalHost.h"
#include "host/mpd/MpdHost.h"

#include <QtCore/QStandardPaths>

#include <filesystem>
#include <mutex>

namespace {

// Adapter over a CLocalHost that shares its ownership. The two flags are worked out by
// CreateShellHost and stay fixed, so ShowsBeforeRescan speaks of the library as it was at opening,
// even after a later Rescan or SetLibraries.
class CLocalShellHost : public CShellHost {
public:
    CLocalShellHost(std::shared_ptr<CLocalHost> pHost, bool bCurrent, bool bOneOff)
        : m_pHost(std::move(pHost)), m_bCurrent(bCurrent), m_bOneOff(bOneOff)
    {
    }
    bool OneOff() const override { return m_bOneOff; }
    bool HasMusic() override { return m_pHost->TrackCount() > 0; }
    bool ShowsBeforeRescan() const override { return m_bCurrent; }

    MJHostPtr Host() override { return m_pHost; }
    ShellOptions Library() override
    {
        ShellOptions options;
        options.vecLibraries = m_pHost->Folders();
        return options;
    }
    std::string Describe() override
    {
        // One folder is shown by its path; otherwise the count is shown, as in "0 folders" or "3
        // folders".
        const auto vecFolders = m_pHost->Folders();
        if (vecFolders.size() == 1)
            return vecFolders.front();
        return std::to_string(vecFolders.size()) + " folders";
    }
    void Previous() override { m_pHost->Previous(); }
    void PlayPause() override { m_pHost->PlayPause(); }
    void Stop() override { m_pHost->Stop(); }
    void Next() override { m_pHost->Next(); }
    std::int32_t PlayState() override { return m_pHost->PlayState(); }
    std::string LastPlaybackError() override { return m_pHost->LastPlaybackError(); }
    PlayerStatus Status() override
    {
        PlayerStatus status;
        status.nState = m_pHost->PlayState();
        ReadPlaylistEntry(m_pHost, status);
        status.nPositionMs = m_pHost->PositionMs();
        status.nDurationMs = m_pHost->DurationMs();
        status.nVolume = m_pHost->Volume();
        return status;
    }
    std::int64_t PositionMs() override { return m_pHost->PositionMs(); }
    void Seek(std::int64_t nMs) override { m_pHost->Seek(nMs); }
    void SetVolume(int nPercent) override { m_pHost->SetVolume(nPercent); }
    void SetReplayGain(const ReplayGainOptions& options) override { m_pHost->SetReplayGain(options); }
    // The track heard changes on the player's thread (at the joint of two
    // files), and a track's end raises its play count.
    void OnChange(std::function<void()> fnChanged) override { m_pHost->OnChange(std::move(fnChanged)); }
    std::string EmbeddedPicture(const std::string& strFile) override
    {
        MJFilePtr pFile = m_pHost->GetFileByName(strFile);
        // A name the library does not know gives "", the same answer as no picture.
        return pFile ? FileGetImageFile(pFile, 2) : std::string();
    }
    std::string Rescan(const std::function<void(int, int)>& progress) override
    {
        ScanSummary summary = m_pHost->Scan(progress);
        m_vecUnreadable = std::move(summary.vecUnreadable);
        m_vecNotices.clear();
        for (const OfflineFolder& offline : summary.vecOffline)
            m_vecNotices.push_back(OfflineFolderText(offline));
        return FormatScanSummary(summary);
    }
    std::vector<std::string> RescanWarnings() override { return m_vecUnreadable; }
    std::vector<std::string> RescanNotices() override { return m_vecNotices; }
    bool ForgetLibrary(const std::string& strFolder) override
    {
        m_pHost->ForgetFolder(strFolder);
        return true;
    }
    std::string ChangedSince(std::int64_t nTimeNs) override
    {
        return LibraryChangedText(m_pHost->ChangesSince(nTimeNs));
    }
    void Finish() override { m_pHost->Close(); }
    bool SetLibraries(const std::vector<std::string>& vecFolders) override
    {
        m_pHost->SetFolders(vecFolders);
        return true;
    }

private:
    std::shared_ptr<CLocalHost> m_pHost;
    bool m_bCurrent;
    bool m_bOneOff;
    // Results of the last Scan that returned, held for RescanWarnings and RescanNotices. When Scan
    // throws, both lists keep what the scan before it left.
    std::vector<std::string> m_vecUnreadable;
    std::vector<std::string> m_vecNotices;
};

// MPD's library, queue and player; the toolbar's rescan is MPD's database
// update, which the user starts (a server's update can take long). The
// player and queue are the host's live view: read from a copy MPD's idle
// keeps, commands sent from a worker, so the window never waits on MPD.
class CMpdShellHost : public CShellHost {
public:
    CMpdShellHost(MJHostPtr pHost, std::string strAddress)
        : m_pHost(std::move(pHost)), m_strAddress(std::move(strAddress)), m_pSink(std::make_shared<Sink>())
    {
        // The callback holds its own reference to the sink and none to this object. A change
        // reported after this adapter is gone therefore still finds a valid mutex and an empty fn,
        // and does nothing.
        MpdStartLive(m_pHost, [pSink = m_pSink] {
            std::lock_guard<std::mutex> lock(pSink->mutex);
            if (pSink->fn)
                pSink->fn();
        });
    }
    ~CMpdShellHost() override
    {
        // The callback runs fn with this mutex held, so taking it here waits for a call in
        // progress; once it is released, fn cannot run again. For the same reason fn must not call
        // OnChange or destroy this host: the mutex is not recursive and the thread would block on
        // itself.
        std::lock_guard<std::mutex> lock(m_pSink->mutex);
        m_pSink->fn = nullptr;
    }

    void OnChange(std::function<void()> fnChanged) override
    {
        std::lock_guard<std::mutex> lock(m_pSink->mutex);
        m_pSink->fn = std::move(fnChanged);
    }
    std::string Trouble() override { return MpdLiveHealthOf(m_pHost).strTrouble; }
    std::string LastPlaybackError() override { return MpdLiveHealthOf(m_pHost).strLastError; }

    MJHostPtr Host() override { return m_pHost; }
    ShellOptions Library() override
    {
        ShellOptions options;
        options.bMpd = true;
        options.strMpd = m_strAddress;
        options.optMpdMusicDir = MpdMusicDir(m_pHost);
        return options;
    }
    std::string Describe() override { return "MPD at " + m_strAddress; }
    bool RescanAtStart() const override { return false; }
    void Previous() override { MpdPrevious(m_pHost); }
    void PlayPause() override { MpdPlayPause(m_pHost); }
    void Stop() override { MpdStop(m_pHost); }
    void Next() override { MpdNext(m_pHost); }
    std::int32_t PlayState() override { return MpdPlayState(m_pHost); }
    PlayerStatus Status() override
    {
        // State, times and volume come from one MpdStatus result, so they belong together; the
        // playlist entry is read separately after it.
        const MpdPlayerStatus mpd = MpdStatus(m_pHost);
        PlayerStatus status;
        status.nState = mpd.nState;
        ReadPlaylistEntry(m_pHost, status);
        status.nPositionMs = mpd.nElapsedMs;
        status.nDurationMs = mpd.nDurationMs;
        status.nVolume = mpd.nVolume;
        status.bUnknown = mpd.bUnknown;
        return status;
    }
    std::int64_t PositionMs() override { return MpdStatus(m_pHost).nElapsedMs; }
    void Seek(std::int64_t nMs) override { MpdSeek(m_pHost, nMs); }
    void SetVolume(int nPercent) override { MpdSetVolume(m_pHost, nPercent); }
    void SetReplayGain(const ReplayGainOptions& options) override { MpdSetReplayGainMode(m_pHost, options.mode); }
    std::string Rescan(const std::function<void(int, int)>& progress) override
    {
        return MpdUpdateDatabase(m_pHost, progress);
    }
    std::string ChangedSince(std::int64_t nTimeNs) override
    {
        // MPD's time is in seconds and nTimeNs in nanoseconds, hence the factor. An update at 100
        // s becomes 100000000000, which is later than 99500000000 and gives the message, but not
        // later than 100500000000. A time of 0 or less counts as no change.
        const std::int64_t nUpdated = MpdDatabaseUpdateTime(m_pHost);
        return nUpdated > 0 && nUpdated * 1000000000 > nTimeNs ? "MPD's library has changed since this database was built."
                                                                : std::string();
    }
    std::string RescanProgress(int nBefore, int nNow) override
    {
        return "Updating MPD's database: " + std::to_string(nNow) + " songs (was " + std::to_string(nBefore) + ")";
    }

private:
    // Where the live view's changes go; emptied before the host goes.
    struct Sink {
        // Guards fn, which is set on the caller's thread and run on whichever thread reports a
        // change.
        std::mutex mutex;
        std::function<void()> fn;
    };

    MJHostPtr m_pHost;
    std::string m_strAddress;
    std::shared_ptr<Sink> m_pSink;
};

// Makes a path absolute against the working directory and tidies it as text: "/music/a/../b"
// becomes "/music/b". The folder need not exist and symbolic links are not followed. On an error
// the path comes back as given.
std::string Absolute(const std::string& strPath)
{
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(strPath, ec);
    return ec ? strPath : path.lexically_normal().string();
}

} // namespace

std::string DefaultMusicFolder()
{
    // The local 8-bit encoding is used because the result goes to std::filesystem as a narrow
    // path. "" means Qt knows no such location.
    const QString strMusic = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return strMusic.isEmpty() ? std::string() : std::string(strMusic.toLocal8Bit().constData());
}

std::string FirstDatabasePath()
{
    const QString strData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const std::string strFolder = std::string(strData.toLocal8Bit().constData()) + "/sleevery";
    // With an error code a failure to make the folder does not throw; the path is returned all the
    // same, so the caller learns of it when it opens the file.
    std::error_code ec;
    std::filesystem::create_directories(strFolder, ec);
    return strFolder + "/albums.sl2";
}

std::string OneOffCatalogueFolder()
{
    // The folder sits beside the default catalogue file: were that "/d/x/cat", this would give
    // "/d/x/one-off".
    const std::string strCatalogue = LocalCataloguePath({});
    return std::filesystem::path(strCatalogue).parent_path().string() + "/one-off";
}

std::string LibraryChangedText(const LibraryChanges& changes)
{
    if (!changes.Any())
        return {};
    std::string strParts;
    // Counts of 0 are left out, and only the first part written carries the noun. With 1 added, 0
    // changed and 2 removed, "1" holds no space yet and grows to "1 file added"; the next part
    // finds a space and adds just ", 2 removed".
    auto add = [&](int n, const char* szWhat) {
        if (n == 0)
            return;
        if (!strParts.empty())
            strParts += ", ";
        strParts += std::to_string(n);
        if (strParts.find(' ') == std::string::npos)  // the first part names the files
            strParts += n == 1 ? " file" : " files";
        strParts += ' ';
        strParts += szWhat;
    };
    add(changes.nAdded, "added");
    add(changes.nChanged, "changed");
    add(changes.nRemoved, "removed");
    return "The library has changed since this database was built: " + strParts + ".";
}

// Sets nCount in every case but the entry fields only when there is a current entry. Callers pass
// a fresh PlayerStatus, so that without one the defaults (-1, "" and 0) remain.
void ReadPlaylistEntry(const MJHostPtr& pHost, PlayerStatus& status)
{
    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(pHost);
    status.nCount = PlaylistGetCount(pList);
    const std::int32_t nPos = PlaylistGetPosition(pList);
    // With 3 entries, positions 0 to 2 go on; -1 or 3 end here, before a file is asked for.
    if (nPos < 0 || nPos >= status.nCount)
        return;
    MJFilePtr pFile = PlaylistGetFile(pList, nPos);
    status.nEntry = nPos;
    status.strFile = FileGetFilename(pFile);
    status.strTitle = FileGetName(pFile);
    status.strArtist = FileGetArtist(pFile);
    status.strAlbum = FileGetAlbum(pFile);
    status.nTrackNumber = FileGetTrackNumber(pFile);
    const std::int32_t nSeconds = FileGetDuration(pFile);
    // Widened before multiplying, since a 32-bit product would overflow above 2147483 seconds. A
    // length of 215 gives 215000; 0 or less becomes -1, which PlayerStatus takes as not known.
    status.nFileDurationMs = nSeconds > 0 ? std::int64_t(nSeconds) * 1000 : -1;
}

std::string CheckShellOptions(const ShellOptions& options)
{
    if (!options.bMpd)
        return options.optMpdMusicDir ? "--mpd-music-dir goes with --mpd" : std::string();
    if (!options.vecLibraries.empty())
        return "give either --library or --mpd, not both";
    // Parsed only for the error text; CreateShellHost parses the address again for its own use.
    MpdAddress address;
    std::string strError;
    if (!ParseMpdAddress(options.strMpd, address, strError))
        return "--mpd: " + strError;
    return {};
}

std::unique_ptr<CShellHost> CreateShellHost(const ShellOptions& options)
{
    if (options.bMpd) {
        // The check has already parsed this same text, so the second parse below cannot fail and
        // its error text is ignored.
        const std::string strError = CheckShellOptions(options);
        if (!strError.empty())
            throw HostError(E_INVALIDARG, strError);
        MpdAddress address;
        std::string strUnused;
        ParseMpdAddress(options.strMpd, address, strUnused);
        if (!options.strMpdPassword.empty())
            address.strPassword = options.strMpdPassword;
        // Three cases: no option uses the stored folder and leaves it stored; a folder is used and
        // then stored; an empty text is used as it is and clears the stored one.
        const auto& given = options.optMpdMusicDir;
        MJHostPtr pHost = OpenMpdHost(address, given ? *given : MpdStoredMusicDir());
        // Stored only after OpenMpdHost has returned, so a failed connection leaves the earlier
        // folder in place. What is kept is the folder as the host reports it, not the text given.
        if (given)
            MpdStoreMusicDir(given->empty() ? std::string() : MpdMusicDir(pHost));
        return std::make_unique<CMpdShellHost>(std::move(pHost), address.Display());
    }
    std::vector<std::string> vecFolders;
    for (const std::string& strFolder : options.vecLibraries)
        vecFolders.push_back(Absolute(strFolder));
    LocalHostOptions localOptions;
    // The host opens with its catalogue as last scanned, which lets the folders be compared and
    // changed before any scan.
    localOptions.bScan = false;
    std::shared_ptr<CLocalHost> pHost = OpenLocalHost({}, localOptions);
    // The folders the catalogue was left with, read before SetFolders can change them; both the
    // one-off test and bCurrent need this earlier list.
    std::vector<std::string> vecScanned = pHost->Folders();
    // If the catalogue holds {"/a"}, giving {"/b"} is one-off and giving {"/a"} is not. If it
    // holds none and bLibrarySet is false, {"/b"} becomes the saved library. bKeepLibrary rules
    // one-off out. The lists are compared in order, so the same folders in another order count as
    // different.
    const bool bOneOff = !vecFolders.empty() && vecFolders != vecScanned && !options.bKeepLibrary
        && (options.bLibrarySet || !vecScanned.empty());
    if (bOneOff) {
        // Folders for this run only: a catalogue of their own, so the
        // saved library and its catalogue stay as they were.
        localOptions.strDataDir = OneOffCatalogueFolder();
        // Lets go of the first host before opening the second. Assignment alone would open the new
        // one while the old was still held.
        pHost.reset();
        pHost = OpenLocalHost({}, localOptions);
        // The one-off catalogue may hold folders from an earlier run, so bCurrent must be judged
        // against its list and not the saved library's.
        vecScanned = pHost->Folders();
    }
    if (!vecFolders.empty())
        pHost->SetFolders(vecFolders);
    if (pHost->Folders().empty()) {
        // First start without --library: the user's music folder, when
        // there is one.
        const std::string strMusic = DefaultMusicFolder();
        std::error_code ec;
        // The error code form treats a path that cannot be examined as no folder instead of
        // throwing.
        if (!strMusic.empty() && std::filesystem::is_directory(strMusic, ec))
            pHost->SetFolders({strMusic});
    }
    // True only if there are tracks and the folders are still those read at opening. With 500
    // tracks from {"/a"} and {"/b"} now set, it is false, and the old tracks are not shown ahead
    // of the rescan. It is worked out before pHost is moved from.
    const bool bCurrent = pHost->TrackCount() > 0 && pHost->Folders() == vecScanned;
    return std::make_unique<CLocalShellHost>(std::move(pHost), bCurrent, bOneOff);
}
