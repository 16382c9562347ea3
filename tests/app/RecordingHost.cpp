/*
 * Stands in for a player host in tests: the playback and playlist objects it hands out append the
 * calls they get, as text, to one shared list in the host. Those objects hold no state of their
 * own but a shared pointer back to the host, so two playlists fetched separately see the same
 * entries and position. Searches and lookups by name answer from the library vector that the test
 * fills. A test sets up the host's fields, runs the code under test and then calls Take to compare
 * the recorded text.
 */
#include "RecordingHost.h"

#include <chrono>
#include <thread>

namespace {

class CRecordingPlayback : public MJPlayback {
public:
    explicit CRecordingPlayback(std::shared_ptr<CRecordingHost> p) : m_p(std::move(p)) {}
    std::int32_t GetState() override
    {
        m_p->m_vecCalls.push_back("GetState");
        return m_p->m_nState;
    }
    void Resume() override { m_p->m_vecCalls.push_back("Resume"); }
    void Play() override { m_p->m_vecCalls.push_back("Play"); }

private:
    std::shared_ptr<CRecordingHost> m_p;
};

class CRecordingPlaylist : public MJCurrentPlaylist {
public:
    explicit CRecordingPlaylist(std::shared_ptr<CRecordingHost> p) : m_p(std::move(p)) {}
    // Reading the position leaves no entry in the call list, while setting it does, so expected
    // call lists must not mention position reads.
    std::int32_t GetPosition() override { return m_p->m_nPosition; }
    void SetPosition(std::int32_t n) override
    {
        m_p->m_vecCalls.push_back("SetPosition(" + std::to_string(n) + ")");
        m_p->m_nPosition = n;
    }
    std::int32_t GetCount() override
    {
        m_p->m_vecCalls.push_back("GetCount");
        return static_cast<std::int32_t>(m_p->m_vecPlaylist.size());
    }
    MJFilePtr GetFile(std::int32_t) override { return nullptr; }
    void Clear() override
    {
        m_p->m_vecCalls.push_back("Clear");
        m_p->m_vecPlaylist.clear();
    }
    bool AddFile(const std::string& strPath, std::int32_t n) override
    {
        m_p->m_vecCalls.push_back("AddFile(" + strPath + "," + std::to_string(n) + ")");
        // An index equal to the size appends: with two entries, 2 is accepted and 3 leaves the
        // list as it was. The call is recorded and true returned in either case.
        if (n >= 0 && n <= static_cast<std::int32_t>(m_p->m_vecPlaylist.size()))
            m_p->m_vecPlaylist.insert(m_p->m_vecPlaylist.begin() + n, strPath);
        return true;
    }

private:
    std::shared_ptr<CRecordingHost> m_p;
};

class CRecordingFile : public MJFile {
public:
    explicit CRecordingFile(RecordingFile file) : m_file(std::move(file)) {}
    std::string GetFilename() override { return m_file.strPath; }
    std::string GetArtist() override { return m_file.strArtist; }
    std::string GetAlbum() override { return m_file.strAlbum; }
    std::string GetName() override { return m_file.strName; }
    std::int32_t GetDuration() override { return 180; }
    std::string GetGenre() override { return "Jazz"; }
    std::int32_t GetYear() override { return 1999; }
    std::string GetComment() override { return {}; }
    std::int32_t GetBitrate() override { return 192; }
    std::int32_t GetTrackNumber() override { return m_file.nTrack; }
    std::string GetCustom1() override { return {}; }
    std::string GetCustom2() override { return {}; }
    std::string GetCustom3() override { return {}; }
    std::int32_t GetPlayCounter() override { return 0; }
    std::int32_t GetRating() override { return 0; }
    std::string GetType() override { return "MP3"; }
    std::string GetLyrics() override { return {}; }
    std::string GetNotes() override { return {}; }
    std::string GetImageFile(std::int32_t) override { return {}; }
    std::string GetFileSizeText() override { return "1,000kb"; }
    std::string GetFileDateText() override { return {}; }
    std::string GetDurationText() override { return "3:00"; }
    std::string GetLastPlayedText() override { return {}; }

private:
    RecordingFile m_file;
};

class CRecordingFileList : public MJFileList {
public:
    explicit CRecordingFileList(std::vector<RecordingFile> vec) : m_vec(std::move(vec)) {}
    std::int32_t GetCount() override { return static_cast<std::int32_t>(m_vec.size()); }
    MJFilePtr GetFile(std::int32_t n) override
    {
        // Throwing here makes a bad index show up as a host error, not as a null file; with three
        // files, 0 to 2 are valid.
        if (n < 0 || n >= GetCount())
            throw HostError(E_INVALIDARG, "no such file");
        return std::make_shared<CRecordingFile>(m_vec[static_cast<std::size_t>(n)]);
    }

private:
    std::vector<RecordingFile> m_vec;
};

} // namespace

MJPlaybackPtr CRecordingHost::GetPlayback()
{
    // Needs the host to be owned by a shared_ptr already; on a stack object shared_from_this has
    // nothing to share.
    return std::make_shared<CRecordingPlayback>(shared_from_this());
}

MJFileListPtr CRecordingHost::Search(const std::string&)
{
    // The sleep blocks the calling thread, so a slow search holds up whoever runs it.
    if (m_nSearchDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_nSearchDelayMs));
    // The list gets a copy of the library, so later changes to m_vecLibrary don't alter results
    // already handed out.
    return std::make_shared<CRecordingFileList>(m_vecLibrary);
}

MJFilePtr CRecordingHost::GetFileByName(const std::string& strPath)
{
    // The match is exact and case-sensitive, and with duplicate paths the first entry wins.
    for (const RecordingFile& file : m_vecLibrary)
        if (file.strPath == strPath)
            return std::make_shared<CRecordingFile>(file);
    return nullptr;
}

MJCurrentPlaylistPtr CRecordingHost::GetCurrentPlaylist()
{
    return std::make_shared<CRecordingPlaylist>(shared_from_this());
}

std::vector<std::string> CRecordingHost::Take()
{
    std::vector<std::string> vec;
    // Swapping with an empty vector returns the calls and clears the record in one step.
    vec.swap(m_vecCalls);
    return vec;
}
