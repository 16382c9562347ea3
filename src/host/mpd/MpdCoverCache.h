#pragma once

#include "host/mpd/MpdCommon.h"
#include "host/mpd/MpdHost.h"
#include "platform/FileSystem.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>

namespace Mpd {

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
        if (!std::filesystem::is_regular_file(strPath, ec))
            return std::nullopt;  // deleted by the user: ask again
        return strPath;
    }

    // Records an answer ("" = none); the picture's file, or "".
    std::string Store(bool bAlbumArt, const std::string& strKey, const std::string& strData, std::uint64_t nStamp)
    {
        Load(nStamp);
        std::string strName;
        std::string strPath;
        if (!strData.empty()) {
            // Covers keep the name of the server and folder they always had.
            strName = Sha256Hex(bAlbumArt ? m_strServer + "\n" + strKey : m_strServer + "\npicture\n" + strKey) +
                PictureExtension(strData);
            // The folder once: each look checks the chain of folders above it.
            const std::string strDir = MpdCoverCacheDir();
            strPath = strDir + "/" + strName;
            FileSystem::CreateDirectories(strDir);
            std::string strWhy;
            if (!FileSystem::WriteFileAtomic(strPath, strData, &strWhy, 0600)) {
                LogLine("Could not write the cover cache file " + strPath + ": " + strWhy);
                return {};
            }
        }
        m_mapEntries[EntryKey(bAlbumArt, strKey)] = strName;
        m_bDirty = true;
        return strPath;
    }

    void Save()
    {
        if (!m_bDirty)
            return;
        std::string strText = "sleevery-mpd-covers 1 " + std::to_string(m_nStamp) + "\n";
        for (const auto& [strKey, strName] : m_mapEntries)
            strText += strKey + "\t" + strName + "\n";
        const std::string strDir = MpdCoverCacheDir();
        const std::string strIndex = IndexPath(strDir);
        FileSystem::CreateDirectories(strDir);
        std::string strWhy;
        if (!FileSystem::WriteFileAtomic(strIndex, strText, &strWhy, 0600))
            LogLine("Could not write the cover cache index " + strIndex + ": " + strWhy);
        m_bDirty = false;
    }

private:
    static std::string EntryKey(bool bAlbumArt, const std::string& strKey)
    {
        return Sha256Hex((bAlbumArt ? "albumart\n" : "readpicture\n") + strKey);
    }

    std::string IndexPath(const std::string& strDir) const { return strDir + "/" + Sha256Hex(m_strServer) + ".index"; }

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
        const std::optional<std::string> text =
            FileSystem::ReadFile(IndexPath(MpdCoverCacheDir()), FileSystem::kMaxListingBytes);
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

} // namespace Mpd
