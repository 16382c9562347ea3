#pragma once
// A read-only host over a library listing: a UTF-8 text file whose first line
// names TAB-separated columns and whose further lines are one file each.
//
//   path  artist  album  name  duration  genre  year  bitrate  track  type
//   comment  custom1  custom2  custom3  rating  playcount  lyrics  notes
//   album artist  compilation  disc
//
// Column names ignore letter case. Unknown columns are ignored, missing
// ones read as empty or 0; compilation and disc are read as every host
// reads those tags ("yes" is 1, "1/2" is disc 1). Values escape
// TAB, line feed, carriage return and backslash as \t \n \r \\. Empty lines
// are skipped; a malformed line is reported with its line number and skipped.
// The playing list is empty and playback stays stopped.

#include "host/api/Criteria.h"
#include "host/api/HostApi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CListingFile;

class CListingHost : public MJHost {
public:
    // Reads the listing file (its path as bytes). Throws HostError when the
    // file cannot be read or has no usable header line.
    static std::shared_ptr<CListingHost> FromFile(const std::string& strPath);
    // The same over a listing held in memory; strName names it in messages.
    static std::shared_ptr<CListingHost> FromText(std::string_view strText,
                                                  const std::string& strName = "listing");

    CListingHost(std::string_view strText, const std::string& strName);

    // "NAME: line N: what is wrong", one per skipped line, in line order.
    const std::vector<std::string>& Diagnostics() const { return m_vecDiagnostics; }
    std::int32_t FileCount() const;

    // Writes one value with the listing's escapes (for exporters and tests).
    static std::string Escape(std::string_view strValue);

    MJPlaybackPtr GetPlayback() override;
    MJFileListPtr Search(const std::string& strCriteria) override;
    std::string CheckCriteria(const std::string& strCriteria) override { return CheckCriteriaText(strCriteria); }
    MJCurrentPlaylistPtr GetCurrentPlaylist() override;
    MJFilePtr GetFileByName(const std::string& strPath) override;
    std::vector<MJFilePtr> GetFilesByName(const std::vector<std::string_view>& vecPaths) override;
    void SkinSwitch(std::int32_t nOn) override;
    std::int32_t SkinWindow(HostWindow hwnd, std::int32_t nFlag) override;
    std::int32_t GetSkinColor(const std::string& strSection, const std::string& strItem) override;

private:
    struct CStore;
    void Parse(std::string_view strText);
    // The file whose path this is, or null; nHash is the path's hash.
    CListingFile* Find(std::string_view strPath) const;
    CListingFile* Find(std::string_view strPath, std::size_t nHash) const;
    MJFilePtr FilePtr(CListingFile& file) const;

    std::string m_strName;
    // Every file and its texts in a few blocks; the files handed out share
    // the store's ownership.
    std::shared_ptr<CStore> m_pStore;
    // Open addressing by path: a file's index + 1 per slot, 0 for none.
    std::vector<std::uint32_t> m_vecSlots;
    std::vector<std::string> m_vecDiagnostics;
    MJPlaybackPtr m_pPlayback;
    MJCurrentPlaylistPtr m_pPlaylist;
};
