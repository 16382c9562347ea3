// The ".sl2" reader: any file is either refused or loaded; a loaded
// database saved again loads to the same records. The dump, which reads
// without a host, takes every file too.

#include "FuzzSupport.h"

#include "database/Database.h"
#include "database/DatabaseDump.h"
#include "database/DatabaseReader.h"
#include "database/DatabaseViews.h"
#include "database/Records.h"
#include "core/SleeveryCore.h"
#include "support/ScriptedHost.h"

#include <QtCore/QCoreApplication>

#include <string>

namespace {

// A host that knows every path it is asked for.
class CAnyFileHost : public CScriptedHost {
public:
    MJFilePtr GetFileByName(const std::string& strPath) override
    {
        CScriptedFileData data;
        data.strFilename = strPath;
        return AddFile(data);
    }
};

void Put(std::string& str, std::int64_t n)
{
    str += std::to_string(n);
    str += ',';
}

void Put(std::string& str, const std::string& strText)
{
    Put(str, static_cast<std::int64_t>(strText.size()));
    str += strText;
}

// The three tables as the program sees them (links, not the ids stored
// beside them), without file offsets.
std::string Records()
{
    std::string str;
    for (const auto& [lId, p] : g_mapTracks) {
        Put(str, lId);
        Put(str, p->m_dwFlags);
        Put(str, p->m_strFilename);
        Put(str, p->m_pAlbum ? p->m_pAlbum->m_lId : -1);
    }
    str += '|';
    for (const auto& [lId, p] : g_mapAlbums) {
        Put(str, lId);
        Put(str, p->m_dwFlags);
        Put(str, p->m_strRawName);
        Put(str, p->m_strName);
        Put(str, p->m_strType);
        Put(str, p->m_pArtist ? p->m_pArtist->m_lId : 0);
        Put(str, p->m_strGenre);
        for (std::int32_t n : {p->m_lDuration, p->m_lMinBitrate, p->m_lMaxBitrate, p->m_lYear, p->m_lRank,
                               p->m_lNewDate})
            Put(str, n);
        for (const auto& [lTrackId, pTrack] : p->m_mapTracks)
            Put(str, lTrackId);
        Put(str, p->m_strAlbumPath);
        Put(str, p->m_strImagePath);
    }
    str += '|';
    for (const auto& [lId, p] : g_mapArtists) {
        Put(str, lId);
        Put(str, p->m_dwFlags);
        Put(str, p->m_strRawName);
        Put(str, p->m_strName);
        Put(str, p->m_bComplete ? 1 : 0);
        for (const auto& [lAlbumId, pAlbum] : p->m_mapAlbums)
            Put(str, lAlbumId);
    }
    return str;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv)
{
    static QCoreApplication s_app(*pArgc, *pArgv);
    FuzzQuietMessages();
    SetDatabaseViews(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const char* pszFile = reinterpret_cast<const char*>(pData);
    std::string strJson;
    (void)DumpDatabaseBuffer(pszFile, static_cast<std::uint32_t>(nSize), "fuzz.sl2", strJson);

    const std::string strIn = FuzzDir() + "/in.sl2";
    const std::string strOut = FuzzDir() + "/out.sl2";
    FuzzWriteFile(strIn, pData, nSize);
    Core().m_pMJHost = std::make_shared<CAnyFileHost>();
    ClearDatabase(false);
    g_dwDatabaseFlags = 0;
    if (LoadDatabase(strIn)) {
        // The save takes pictures from the image files, not from the file
        // loaded: leave the picture section out.
        g_dwDatabaseFlags &= ~SL2_HEADER_PICTURES;
        g_lPictureCount = 0;
        FUZZ_CHECK(SaveDatabase(0, strOut));
        const std::string strSaved = Records();
        ClearDatabase(false);
        FUZZ_CHECK(LoadDatabase(strOut));
        FUZZ_CHECK(Records() == strSaved);
    }
    ClearDatabase(false);
    Core().m_pMJHost.reset();
    return 0;
}
