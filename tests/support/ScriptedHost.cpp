/*
 * Plays the music host in memory for tests: the files, playing list, playback state, skin answers
 * and search results live in one shared state, which the host and the objects it hands out all
 * point at. A call through the host interface goes through Call, which logs it and may throw a
 * scripted failure, before it answers or changes anything. Tests script files, answers and
 * failures through the host's own methods, which are not logged, and then read back the log, the
 * playing list or the position.
 */
#include "support/ScriptedHost.h"

#include "host/api/Criteria.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

std::string Num(std::int64_t n)
{
    return std::to_string(n);
}

// A scripted failure of one operation: the first nSkip calls pass, the next nTimes throw hr and
// later ones pass again. A negative nTimes fails without end. nSeen counts the calls made since
// the failure was set.
struct Failure {
    HRESULT hr = E_FAIL;
    int nSkip = 0;
    int nTimes = -1;
    int nSeen = 0;
};

} // namespace

class CScriptedFile;

// Owned jointly by the host and by its files, file lists, playback and playlist objects, so these
// go on working after the host is gone. Sharing from this lets FileFor give a new file its own
// reference.
struct CScriptedHost::Shared : std::enable_shared_from_this<CScriptedHost::Shared> {
    // Recursive because methods nest: Text holds it while Call takes it again, and Find reaches it
    // once more through Path and Data.
    mutable std::recursive_mutex lock;
    std::vector<std::shared_ptr<CScriptedFile>> vecFiles;  // in the order added
    // Criteria text, compared exactly, to the paths Search gives back for it.
    std::map<std::string, std::vector<std::string>> mapSearch;
    std::vector<std::string> vecPlaylist;
    // -1 means that no entry is current.
    std::int32_t nPosition = -1;
    std::int32_t nState = 0;
    std::int32_t nSkinActive = 0;
    std::map<std::pair<std::string, std::string>, std::int32_t> mapColours;
    std::vector<std::int32_t> vecSkinSwitches;
    // Filled by GetImageFile with the embedded pictures it wrote out, so that a test can find
    // them.
    std::vector<std::string> vecTempFiles;
    std::vector<std::string> vecLog;
    bool bLogFileReads = true;
    std::map<std::string, Failure> mapFailures;
    // Operations that return null instead of an object; Search, GetPlayback and GetCurrentPlaylist
    // ask for it.
    std::map<std::string, bool> mapMissing;

    // Logs the call and throws when it is to fail.
    void Call(const std::string& strOperation, const std::string& strArgs, bool bFileRead = false)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // File reads can be kept out of the log, but they still count towards a scripted failure
        // below.
        if (!bFileRead || bLogFileReads)
            vecLog.push_back(strOperation + "(" + strArgs + ")");
        auto it = mapFailures.find(strOperation);
        if (it == mapFailures.end())
            return;
        Failure& f = it->second;
        // Counts the failing calls too. With nSkip 2 and nTimes 1, calls 0 and 1 pass, call 2
        // throws and call 3 passes again.
        const int nCall = f.nSeen++;
        if (nCall < f.nSkip)
            return;
        if (f.nTimes >= 0 && nCall >= f.nSkip + f.nTimes)
            return;
        // The call is in the log by now, so a failed one shows there as well. The callers change
        // the state only after this returns, so a failure leaves it as it was.
        throw HostError(f.hr, strOperation + " failed");
    }

    // An operation that was never set, or was set back to false, counts as present.
    bool Missing(const std::string& strOperation) const
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        auto it = mapMissing.find(strOperation);
        return it != mapMissing.end() && it->second;
    }

    // Both are defined further down, where CScriptedFile is a complete type.
    std::shared_ptr<CScriptedFile> Find(const std::string& strPath) const;
    MJFilePtr FileFor(const std::string& strPath);
};

// A library file whose fields can be replaced while others hold it. The getters read the current
// data on each call, so a holder sees new values at once. The plain ones just name their operation
// and field and leave the locking, logging and failing to Text or Number.
class CScriptedFile : public MJFile {
public:
    CScriptedFile(std::shared_ptr<CScriptedHost::Shared> pState, CScriptedFileData data)
        : m_pState(std::move(pState)), m_data(std::move(data)) {}

    // Returns a copy made under the lock, so the caller can go on using the fields once the lock
    // is released.
    CScriptedFileData Data() const
    {
        std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
        return m_data;
    }
    void SetData(const CScriptedFileData& data)
    {
        std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
        m_data = data;
    }
    // Reads the path without logging or failing, unlike GetFilename, so that lookups within the
    // state leave no trace in the log.
    std::string Path() const { return Data().strFilename; }

    std::string GetFilename() override { return Text("FileGetFilename", &CScriptedFileData::strFilename); }
    std::string GetArtist() override { return Text("FileGetArtist", &CScriptedFileData::strArtist); }
    std::string GetAlbum() override { return Text("FileGetAlbum", &CScriptedFileData::strAlbum); }
    std::string GetName() override { return Text("FileGetName", &CScriptedFileData::strName); }
    std::int32_t GetDuration() override { return Number("FileGetDuration", &CScriptedFileData::nDuration); }
    std::string GetGenre() override { return Text("FileGetGenre", &CScriptedFileData::strGenre); }
    std::int32_t GetYear() override { return Number("FileGetYear", &CScriptedFileData::nYear); }
    std::string GetComment() override { return Text("FileGetComment", &CScriptedFileData::strComment); }
    std::int32_t GetBitrate() override { return Number("FileGetBitrate", &CScriptedFileData::nBitrate); }
    std::int32_t GetTrackNumber() override { return Number("FileGetTrackNumber", &CScriptedFileData::nTrackNumber); }
    std::string GetCustom1() override { return Text("FileGetCustom1", &CScriptedFileData::strCustom1); }
    std::string GetCustom2() override { return Text("FileGetCustom2", &CScriptedFileData::strCustom2); }
    std::string GetCustom3() override { return Text("FileGetCustom3", &CScriptedFileData::strCustom3); }
    std::int32_t GetPlayCounter() override { return Number("FileGetPlayCounter", &CScriptedFileData::nPlayCounter); }
    std::int32_t GetRating() override { return Number("FileGetRating", &CScriptedFileData::nRating); }
    std::string GetType() override { return Text("FileGetType", &CScriptedFileData::strType); }
    std::string GetLyrics() override { return Text("FileGetLyrics", &CScriptedFileData::strLyrics); }
    std::string GetNotes() override { return Text("FileGetNotes", &CScriptedFileData::strNotes); }
    std::string GetFileSizeText() override { return Text("FileGetFileSizeText", &CScriptedFileData::strFileSizeText); }
    std::string GetFileDateText() override { return Text("FileGetFileDateText", &CScriptedFileData::strFileDateText); }
    std::string GetDurationText() override { return Text("FileGetDurationText", &CScriptedFileData::strDurationText); }
    std::string GetLastPlayedText() override
    {
        return Text("FileGetLastPlayedText", &CScriptedFileData::strLastPlayedText);
    }
    std::string GetAlbumArtist() override { return Text("FileGetAlbumArtist", &CScriptedFileData::strAlbumArtist); }
    std::int32_t GetCompilation() override { return Number("FileGetCompilation", &CScriptedFileData::nCompilation); }
    std::int32_t GetDiscNumber() override { return Number("FileGetDiscNumber", &CScriptedFileData::nDiscNumber); }

    // Mode 1 gives the picture path the test set. Mode 2 writes the embedded bytes to a new
    // temporary file on each call and gives its path. Other modes, and mode 2 without embedded
    // bytes, give an empty string.
    std::string GetImageFile(std::int32_t nMode) override
    {
        // Working from a copy, this method need not hold the lock while it writes the picture.
        const CScriptedFileData data = Data();
        m_pState->Call("FileGetImageFile", data.strFilename + "," + Num(nMode), true);
        if (nMode == 1)
            return data.strImageFile;
        if (nMode != 2 || data.strEmbeddedImage.empty())
            return {};
        const std::string strTemp = FileSystem::MakeTempFile(".jpg");
        if (strTemp.empty())
            throw HostError(E_FAIL, "cannot create a temporary picture file");
        std::ofstream out(strTemp, std::ios::binary | std::ios::trunc);
        out.write(data.strEmbeddedImage.data(), static_cast<std::streamsize>(data.strEmbeddedImage.size()));
        // Closed before the path is handed out, so that the buffered bytes are written and a
        // reader finds the whole picture.
        out.close();
        std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
        m_pState->vecTempFiles.push_back(strTemp);
        return strTemp;
    }

private:
    // Holds the lock over both the log entry and the read, so the path logged and the value
    // returned come from the same data. The path is the only argument logged, as in
    // FileGetArtist(/music/a.mp3).
    std::string Text(const char* szOp, std::string CScriptedFileData::*pField)
    {
        std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
        m_pState->Call(szOp, m_data.strFilename, true);
        return m_data.*pField;
    }
    std::int32_t Number(const char* szOp, std::int32_t CScriptedFileData::*pField)
    {
        std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
        m_pState->Call(szOp, m_data.strFilename, true);
        return m_data.*pField;
    }

    std::shared_ptr<CScriptedHost::Shared> m_pState;
    CScriptedFileData m_data;
};

// Compares paths exactly and gives null when none matches. AddFile keeps the paths distinct, so
// the first match is the only one.
std::shared_ptr<CScriptedFile> CScriptedHost::Shared::Find(const std::string& strPath) const
{
    for (const auto& p : vecFiles)
        if (p->Path() == strPath)
            return p;
    return nullptr;
}

namespace {

// The result of one search, fixed when made: files added or removed later change neither its count
// nor its order. The file objects themselves are shared with the library, so their fields still
// follow updates. The vector is const and is therefore read without the lock.
class CScriptedFileList : public MJFileList {
public:
    CScriptedFileList(std::shared_ptr<CScriptedHost::Shared> pState, std::vector<MJFilePtr> vecFiles)
        : m_pState(std::move(pState)), m_vecFiles(std::move(vecFiles)) {}

    std::int32_t GetCount() override
    {
        m_pState->Call("FileListGetCount", "");
        return static_cast<std::int32_t>(m_vecFiles.size());
    }
    MJFilePtr GetFile(std::int32_t nIndex) override
    {
        m_pState->Call("FileListGetFile", Num(nIndex));
        if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= m_vecFiles.size())
            throw HostError(E_INVALIDARG, "file list index out of range");
        return m_vecFiles[static_cast<std::size_t>(nIndex)];
    }

private:
    std::shared_ptr<CScriptedHost::Shared> m_pState;
    const std::vector<MJFilePtr> m_vecFiles;
};

class CScriptedPlayback : public MJPlayback {
public:
    explicit CScriptedPlayback(std::shared_ptr<CScriptedHost::Shared> pState) : m_pState(std::move(pState)) {}

    std::int32_t GetState() override
    {
        std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
        m_pState->Call("PlaybackGetState", "");
        return m_pState->nState;
    }
    void Resume() override
    {
        std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
        m_pState->Call("PlaybackResume", "");
        // Only state 1 changes, to 2; in another state the call is logged and has no effect.
        if (m_pState->nState == 1)
            m_pState->nState = 2;
    }
    void Play() override
    {
        std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
        m_pState->Call("PlaybackPlay", "");
        // With an empty playing list the call is logged and nothing else happens. Otherwise
        // playing starts at the first entry if none is current, and the state becomes 2 whatever
        // it was before.
        if (!m_pState->vecPlaylist.empty()) {
            if (m_pState->nPosition < 0)
                m_pState->nPosition = 0;
            m_pState->nState = 2;
        }
    }

private:
    std::shared_ptr<CScriptedHost::Shared> m_pState;
};

// Holds no list of its own: several of these objects act on the same entries and position in the
// shared state.
class CScriptedPlaylist : public MJCurrentPlaylist {
public:
    explicit CScriptedPlaylist(std::shared_ptr<CScriptedHost::Shared> pState) : m_pState(std::move(pState)) {}

    std::int32_t GetPosition() override
    {
        std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
        m_pState->Call("PlaylistGetPosition", "");
        return m_pState->nPosition;
    }
    void SetPosition(std::int32_t nIndex) override
    {
        std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
        m_pState->Call("PlaylistSetPosition", Num(nIndex));
        // Kept as given, whatever the length of the list; the playback state stays as it is.
        m_pState->nPosition = nIndex;
    }
    std::int32_t GetCount() override
    {
        std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
        m_pState->Call("PlaylistGetCount", "");
        return static_cast<std::int32_t>(m_pState->vecPlaylist.size());
    }
    MJFilePtr GetFile(std::int32_t nIndex) override
    {
        std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
        m_pState->Call("PlaylistGetFile", Num(nIndex));
        if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= m_pState->vecPlaylist.size())
            throw HostError(E_INVALIDARG, "playing list index out of range");
        // The list holds paths, not files, so the file is looked up anew on each call and follows
        // changes made to the library since the entry was added.
        return m_pState->FileFor(m_pState->vecPlaylist[static_cast<std::size_t>(nIndex)]);
    }
    void Clear() override
    {
        std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
        m_pState->Call("PlaylistClear", "");
        m_pState->vecPlaylist.clear();
        // No entry is left to be current. The playback state is not touched.
        m_pState->nPosition = -1;
    }
    // Inserts before entry nIndex; a negative index, or one past the end, appends. The path need
    // not belong to the library, since FileFor can make a file for it later.
    bool AddFile(const std::string& strPath, std::int32_t nIndex) override
    {
        std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
        m_pState->Call("PlaylistAddFile", strPath + "," + Num(nIndex));
        auto& vec = m_pState->vecPlaylist;
        const std::size_t nAt = nIndex < 0 ? vec.size() : std::min(static_cast<std::size_t>(nIndex), vec.size());
        vec.insert(vec.begin() + static_cast<std::ptrdiff_t>(nAt), strPath);
        // An insertion at or before the current entry moves that entry one place on. With position
        // 2 in a list of 4, inserting at 1 or 2 makes it 3, while inserting at 3 leaves it at 2.
        // The last test leaves alone a position that already lay past the old end.
        if (m_pState->nPosition >= 0 && nAt <= static_cast<std::size_t>(m_pState->nPosition) &&
            static_cast<std::size_t>(m_pState->nPosition) + 1 < vec.size())
            ++m_pState->nPosition;  // the current entry stays current
        return true;
    }

private:
    std::shared_ptr<CScriptedHost::Shared> m_pState;
};

} // namespace

// Gives the library's own object when the path is known. Otherwise each call makes a new object
// that is not added to the library, so searches do not find it and two calls give two objects.
MJFilePtr CScriptedHost::Shared::FileFor(const std::string& strPath)
{
    if (std::shared_ptr<CScriptedFile> p = Find(strPath))
        return p;
    // A playing-list entry outside the library: a file with only its path.
    CScriptedFileData data;
    data.strFilename = strPath;
    // Such a file has no type, whatever the struct starts with.
    data.strType.clear();
    return std::make_shared<CScriptedFile>(shared_from_this(), data);
}

CScriptedHost::CScriptedHost() : m_pState(std::make_shared<Shared>()) {}
CScriptedHost::~CScriptedHost()
{
    // Files point at the state; the state lets go of them so that nothing
    // keeps itself alive. Files others still hold keep working.
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    m_pState->vecFiles.clear();
}

// Adding a path that is already there replaces the data in the existing object, which keeps its
// place in the order. Pointers handed out earlier then show the new data.
MJFilePtr CScriptedHost::AddFile(const CScriptedFileData& data)
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    if (std::shared_ptr<CScriptedFile> p = m_pState->Find(data.strFilename)) {
        p->SetData(data);
        return p;
    }
    auto p = std::make_shared<CScriptedFile>(m_pState, data);
    m_pState->vecFiles.push_back(p);
    return p;
}

// Makes up a full record from a few values: artist A, album B and track 3 give /music/A/B/03.mp3,
// named "Track 3", with a duration of 183. A name or path that is not empty replaces the made-up
// one. Repeating a path updates that file, as in AddFile.
MJFilePtr CScriptedHost::AddTrack(const std::string& strArtist, const std::string& strAlbum, std::int32_t nTrack,
                                  const std::string& strName, const std::string& strPath)
{
    CScriptedFileData data;
    char sz[32];
    std::snprintf(sz, sizeof sz, "%02d.mp3", static_cast<int>(nTrack));
    data.strFilename = strPath.empty() ? "/music/" + strArtist + "/" + strAlbum + "/" + sz : strPath;
    data.strArtist = strArtist;
    data.strAlbum = strAlbum;
    data.strName = strName.empty() ? "Track " + Num(nTrack) : strName;
    data.nTrackNumber = nTrack;
    data.nDuration = 180 + nTrack;
    data.nBitrate = 192;
    data.nYear = 2000;
    data.strGenre = "Rock";
    return AddFile(data);
}

// Unlike AddFile, this does nothing when the path is unknown.
void CScriptedHost::UpdateFile(const CScriptedFileData& data)
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    if (std::shared_ptr<CScriptedFile> p = m_pState->Find(data.strFilename))
        p->SetData(data);
}

// Later searches and lookups no longer find the file, but objects already handed out live on. The
// playing list keeps its entry, for which FileFor then makes a file with only its path.
void CScriptedHost::RemoveFile(const std::string& strPath)
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    auto& vec = m_pState->vecFiles;
    vec.erase(std::remove_if(vec.begin(), vec.end(), [&](const auto& p) { return p->Path() == strPath; }),
              vec.end());
}

std::size_t CScriptedHost::FileCount() const
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    return m_pState->vecFiles.size();
}

// Only the paths are stored. Search looks the files up when it runs, so they may be added after
// this call. An empty list scripts a search that finds nothing.
void CScriptedHost::SetSearchResult(const std::string& strCriteria, const std::vector<std::string>& vecPaths)
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    m_pState->mapSearch[strCriteria] = vecPaths;
}

// Replaces the list and the position together, without a log entry and without touching the
// playback state. The position is not checked against the list.
void CScriptedHost::SetPlaylist(const std::vector<std::string>& vecPaths, std::int32_t nPosition)
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    m_pState->vecPlaylist = vecPaths;
    m_pState->nPosition = nPosition;
}

std::vector<std::string> CScriptedHost::PlaylistPaths() const
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    return m_pState->vecPlaylist;
}

std::int32_t CScriptedHost::Position() const
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    return m_pState->nPosition;
}

void CScriptedHost::SetState(std::int32_t nState)
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    m_pState->nState = nState;
}

std::int32_t CScriptedHost::State() const
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    return m_pState->nState;
}

// Sets what SkinWindow answers when asked with window 0 and flag -1.
void CScriptedHost::SetSkinActive(std::int32_t nAnswer)
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    m_pState->nSkinActive = nAnswer;
}

void CScriptedHost::SetSkinColor(const std::string& strSection, const std::string& strItem, std::int32_t nColour)
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    m_pState->mapColours[{strSection, strItem}] = nColour;
}

std::vector<std::int32_t> CScriptedHost::SkinSwitches() const
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    return m_pState->vecSkinSwitches;
}

std::vector<std::string> CScriptedHost::TempFilesMade() const
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    return m_pState->vecTempFiles;
}

// Returns a copy, so that a caller can walk the lines while other threads add to the log.
std::vector<std::string> CScriptedHost::Log() const
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    return m_pState->vecLog;
}

// Picks the lines of the named operations and keeps their order. The whole name has to match, so
// "HostSkin" finds neither HostSkinSwitch nor HostSkinWindow.
std::vector<std::string> CScriptedHost::Log(std::initializer_list<const char*> operations) const
{
    std::vector<std::string> vec;
    for (const std::string& strLine : Log()) {
        // The name ends at the first parenthesis, so parentheses within the arguments do no harm.
        const std::string strOp = strLine.substr(0, strLine.find('('));
        for (const char* sz : operations)
            if (strOp == sz) {
                vec.push_back(strLine);
                // Without this, an operation named twice by the caller would list the line twice.
                break;
            }
    }
    return vec;
}

// Joins the lines with a newline between them and none at the end; an empty log gives an empty
// string.
std::string CScriptedHost::LogText() const
{
    std::string str;
    for (const std::string& strLine : Log()) {
        if (!str.empty())
            str += '\n';
        str += strLine;
    }
    return str;
}

void CScriptedHost::ClearLog()
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    m_pState->vecLog.clear();
}

// Concerns the getters of single files only. Calls on the host, file lists, playback and the
// playing list are logged regardless.
void CScriptedHost::SetLogFileReads(bool bLog)
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    m_pState->bLogFileReads = bLog;
}

// The operation must be spelled as it is passed to Call, such as PlaylistAddFile; another name is
// stored but matches nothing. Setting an operation again replaces its entry and starts the count
// from zero, so nSkip counts calls from here on and not from the start of the test.
void CScriptedHost::FailOn(const std::string& strOperation, HRESULT hr, int nSkip, int nTimes)
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    Failure f;
    f.hr = hr;
    f.nSkip = nSkip;
    f.nTimes = nTimes;
    m_pState->mapFailures[strOperation] = f;
}

void CScriptedHost::ClearFailures()
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    m_pState->mapFailures.clear();
}

void CScriptedHost::SetMissing(const std::string& strOperation, bool bMissing)
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    m_pState->mapMissing[strOperation] = bMissing;
}

// A test can withhold the object in two ways: a failure set with FailOn throws from Call, and
// SetMissing makes the result null. When both are set, the exception comes first. Each call makes
// a new object over the same state.
MJPlaybackPtr CScriptedHost::GetPlayback()
{
    m_pState->Call("HostGetPlayback", "");
    if (m_pState->Missing("HostGetPlayback"))
        return nullptr;
    return std::make_shared<CScriptedPlayback>(m_pState);
}

// Answers from the scripted results when the exact criteria text is among them, and otherwise
// matches the criteria against each library file. The lock is held throughout, so the result
// reflects one moment of the library.
MJFileListPtr CScriptedHost::Search(const std::string& strCriteria)
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    m_pState->Call("HostSearch", strCriteria);
    if (m_pState->Missing("HostSearch"))
        return nullptr;
    std::vector<MJFilePtr> vec;
    auto it = m_pState->mapSearch.find(strCriteria);
    if (it != m_pState->mapSearch.end()) {
        // Follows the scripted order and repeats a path listed twice; paths the library does not
        // hold are left out.
        for (const std::string& strPath : it->second)
            if (std::shared_ptr<CScriptedFile> p = m_pState->Find(strPath))
                vec.push_back(p);
    } else {
        // Parsed only when no result is scripted, so a scripted criteria text need not be well
        // formed.
        const CCriteria criteria(strCriteria);  // throws HostError(E_INVALIDARG) when malformed
        for (const auto& p : m_pState->vecFiles) {
            // Taken through Data and not through the getters, so that matching adds no file reads
            // to the log and sets off no failure scripted for them.
            const CScriptedFileData d = p->Data();
            CriteriaFields fields;
            fields.strArtist = d.strArtist;
            fields.strAlbum = d.strAlbum;
            fields.strName = d.strName;
            fields.strGenre = d.strGenre;
            fields.strType = d.strType;
            fields.strPath = d.strFilename;
            fields.strComment = d.strComment;
            fields.nYear = d.nYear;
            // Empty criteria select the whole library, in the order the files were added.
            if (criteria.IsEmpty() || criteria.Matches(fields))
                vec.push_back(p);
        }
    }
    return std::make_shared<CScriptedFileList>(m_pState, std::move(vec));
}

MJCurrentPlaylistPtr CScriptedHost::GetCurrentPlaylist()
{
    m_pState->Call("HostGetCurrentPlaylist", "");
    if (m_pState->Missing("HostGetCurrentPlaylist"))
        return nullptr;
    return std::make_shared<CScriptedPlaylist>(m_pState);
}

// Gives null for a path outside the library, where GetFile of the playing list would make up a
// file.
MJFilePtr CScriptedHost::GetFileByName(const std::string& strPath)
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    m_pState->Call("HostGetFileByName", strPath);
    return m_pState->Find(strPath);
}

void CScriptedHost::SkinSwitch(std::int32_t nOn)
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    m_pState->Call("HostSkinSwitch", Num(nOn));
    // Reached only when Call does not throw, so a failed switch is in the log but not in this
    // list.
    m_pState->vecSkinSwitches.push_back(nOn);
}

std::int32_t CScriptedHost::SkinWindow(HostWindow hwnd, std::int32_t nFlag)
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    m_pState->Call("HostSkinWindow", Num(static_cast<std::int64_t>(hwnd)) + "," + Num(nFlag));
    // This pair is a query, answered with the value from SetSkinActive. Another pair gets 1 and
    // leaves no mark beyond its log entry.
    if (hwnd == 0 && nFlag == -1)
        return m_pState->nSkinActive;
    return 1;
}

std::int32_t CScriptedHost::GetSkinColor(const std::string& strSection, const std::string& strItem)
{
    std::lock_guard<std::recursive_mutex> guard(m_pState->lock);
    m_pState->Call("HostGetSkinColor", strSection + "," + strItem);
    auto it = m_pState->mapColours.find({strSection, strItem});
    // A colour that was not set reads as -1. Section and item must both match exactly.
    return it == m_pState->mapColours.end() ? -1 : it->second;
}
