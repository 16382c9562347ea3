#include "app/shell/ShellHost.h"

#include "host/local/LocalHost.h"

#include <QtCore/QStandardPaths>

#include <filesystem>

namespace {

class CLocalShellHost : public CShellHost {
public:
    explicit CLocalShellHost(std::shared_ptr<CLocalHost> pHost) : m_pHost(std::move(pHost)) {}

    MJHostPtr Host() override { return m_pHost; }
    std::string Describe() override
    {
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
    std::string Rescan(const std::function<void(int, int)>& progress) override
    {
        return FormatScanSummary(m_pHost->Scan(progress));
    }

private:
    std::shared_ptr<CLocalHost> m_pHost;
};

std::string Absolute(const std::string& strPath)
{
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(strPath, ec);
    return ec ? strPath : path.lexically_normal().string();
}

} // namespace

std::unique_ptr<CShellHost> CreateShellHost(const ShellOptions& options)
{
    std::vector<std::string> vecFolders;
    for (const std::string& strFolder : options.vecLibraries)
        vecFolders.push_back(Absolute(strFolder));
    LocalHostOptions localOptions;
    localOptions.bScan = false;
    std::shared_ptr<CLocalHost> pHost = OpenLocalHost(vecFolders, localOptions);
    if (pHost->Folders().empty()) {
        // First start without --library: the user's music folder.
        const QString strMusic = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        if (!strMusic.isEmpty())
            pHost->SetFolders({std::string(strMusic.toLocal8Bit().constData())});
    }
    return std::make_unique<CLocalShellHost>(std::move(pHost));
}
