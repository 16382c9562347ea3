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
        if (n >= 0 && n <= static_cast<std::int32_t>(m_p->m_vecPlaylist.size()))
            m_p->m_vecPlaylist.insert(m_p->m_vecPlaylist.begin() + n, strPath);
        return true;
    }

private:
    std::shared_ptr<CRecordingHost> m_p;
};

class CEmptyFileList : public MJFileList {
public:
    std::int32_t GetCount() override { return 0; }
    MJFilePtr GetFile(std::int32_t) override { return nullptr; }
};

} // namespace

MJPlaybackPtr CRecordingHost::GetPlayback()
{
    return std::make_shared<CRecordingPlayback>(shared_from_this());
}

MJFileListPtr CRecordingHost::Search(const std::string&)
{
    if (m_nSearchDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_nSearchDelayMs));
    return std::make_shared<CEmptyFileList>();
}

MJCurrentPlaylistPtr CRecordingHost::GetCurrentPlaylist()
{
    return std::make_shared<CRecordingPlaylist>(shared_from_this());
}

std::vector<std::string> CRecordingHost::Take()
{
    std::vector<std::string> vec;
    vec.swap(m_vecCalls);
    return vec;
}
