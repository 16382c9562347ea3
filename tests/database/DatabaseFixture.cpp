/*
 * Turns rows into a tab-separated listing, serves it to the database code through a host, and
 * brackets each test with a reset of process-wide state. The tables, settings, log sink and
 * message-box handler outlive a single test, so SetUp resets or replaces them and TearDown puts
 * the old sink and handler back. A test needs UseHost or Build before Load, because loading looks
 * the stored paths up in the installed host.
 */
#include "DatabaseFixture.h"

#include "database/DatabaseViews.h"
#include "database/Records.h"
#include "core/SleeveryCore.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string MakeListing(const std::vector<Row>& vecRows)
{
    // One row with a tag is enough to give the header and every row the three extra columns, so
    // the column count stays the same throughout.
    const bool bTags = std::any_of(vecRows.begin(), vecRows.end(), [](const Row& r) {
        return !r.strAlbumArtist.empty() || !r.strCompilation.empty() || !r.strDisc.empty();
    });
    std::string s = "path\tartist\talbum\ttrack\ttype\tduration\tbitrate\tgenre\tyear";
    s += bTags ? "\talbum artist\tcompilation\tdisc\n" : "\n";
    for (const Row& r : vecRows) {
        s += CListingHost::Escape(r.strPath) + "\t" + CListingHost::Escape(r.strArtist) + "\t" +
             CListingHost::Escape(r.strAlbum) + "\t" + std::to_string(r.nTrack) + "\t" + r.strType + "\t" +
             std::to_string(r.nDuration) + "\t" + std::to_string(r.nBitrate) + "\t" +
             CListingHost::Escape(r.strGenre) + "\t" + std::to_string(r.nYear);
        if (bTags)
            for (const std::string* p : {&r.strAlbumArtist, &r.strCompilation, &r.strDisc}) {
                s += '\t';
                s += CListingHost::Escape(*p);
            }
        s += "\n";
    }
    return s;
}

std::string ReadBytes(const std::string& strPath)
{
    // Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string.
    std::ifstream f(strPath, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void WriteBytes(const std::string& strPath, const std::string& strData)
{
    std::ofstream f(strPath, std::ios::binary | std::ios::trunc);
    f.write(strData.data(), static_cast<std::streamsize>(strData.size()));
}

void DatabaseTest::SetUp()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_strDir = ::testing::TempDir() + "sleevery-database-" + info->test_suite_name() + "-" + info->name();
    // A run that was killed may have left its folder behind; starting empty lets tests count the
    // files in it.
    std::filesystem::remove_all(m_strDir);
    std::filesystem::create_directories(m_strDir);
    m_strDb = m_strDir + "/test.sl2";

    // Nothing waits for a user: Yes/No questions get No, the rest OK. The handler captures this,
    // so TearDown must replace it before the fixture goes away.
    m_oldHandler = MessageBox::SetHandler([this](const MessageBox::Request& request) {
        m_vecMessages.push_back(request);
        return (request.nType & MessageBox::MB_YESNO) ? MessageBox::IDNO : MessageBox::IDOK;
    });
    m_pOldSink = SetLogSink(&m_log);
    SetDatabaseViews(nullptr);
    ClearDatabase(false);
    DatabaseSettings().SetDefaults();
    DatabaseSettings().m_strLastUsed = m_strDb;
    g_dwDatabaseFlags = 0;
    g_lPictureCount = 0;
    while (LogIndentLevel() > 0)
        LogOutdent();
}

void DatabaseTest::TearDown()
{
    ClearDatabase(false);
    Core().m_pMJHost.reset();
    SetLogSink(m_pOldSink);
    MessageBox::SetHandler(m_oldHandler);
    SetLogClock(nullptr);
    std::filesystem::remove_all(m_strDir);
}

void DatabaseTest::UseHost(const std::vector<Row>& vecRows)
{
    Core().m_pMJHost = CListingHost::FromText(MakeListing(vecRows), "test listing");
}

bool DatabaseTest::Build(const std::vector<Row>& vecRows)
{
    UseHost(vecRows);
    ClearDatabase(false);
    return BuildDatabase(m_strDb);
}

bool DatabaseTest::Load()
{
    ClearDatabase(false);
    return LoadDatabase(m_strDb);
}

std::vector<std::string> DatabaseTest::AlbumSummaries()
{
    std::vector<std::string> vec;
    for (auto& [lId, pAlbum] : g_mapAlbums) {
        char szFlags[16];
        // AF_SAMENAME is masked out, so an album whose only flag it is shows "00".
        std::snprintf(szFlags, sizeof szFlags, "%02x", pAlbum->m_dwFlags & ~AF_SAMENAME);
        vec.push_back(pAlbum->m_strName + "|" + pAlbum->m_strType + "|" +
                      (pAlbum->m_pArtist ? pAlbum->m_pArtist->m_strName : "-") + "|" +
                      std::to_string(pAlbum->m_mapTracks.size()) + "|" + pAlbum->m_strGenre + "|" +
                      std::to_string(pAlbum->m_lYear) + "|" + szFlags);
    }
    return vec;
}

std::vector<std::string> DatabaseTest::Messages() const
{
    std::vector<std::string> vec;
    for (const auto& r : m_vecMessages)
        vec.push_back(r.strText);
    return vec;
}
