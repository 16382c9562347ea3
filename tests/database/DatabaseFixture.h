#pragma once
// Shared set-up of the database tests: a scratch folder, recorded message
// boxes and log rows, a listing host, and the tables cleared around each test.

#include "database/ActivityLog.h"
#include "database/Database.h"
#include "database/DatabaseViews.h"
#include "host/listing/ListingHost.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One listing row: the columns of kListingHeader in order.
struct Row {
    Row(std::string path, std::string artist, std::string album, std::int32_t track = 0,
        std::string type = "MP3", std::int32_t duration = 0, std::int32_t bitrate = 0, std::string genre = "",
        std::int32_t year = 0)
        : strPath(std::move(path)), strArtist(std::move(artist)), strAlbum(std::move(album)), nTrack(track),
          strType(std::move(type)), nDuration(duration), nBitrate(bitrate), strGenre(std::move(genre)), nYear(year)
    {
    }
    std::string strPath;
    std::string strArtist;
    std::string strAlbum;
    std::int32_t nTrack;
    std::string strType;
    std::int32_t nDuration;
    std::int32_t nBitrate;
    std::string strGenre;
    std::int32_t nYear;
    // Optional tags; the listing has their columns only when a row sets one.
    std::string strAlbumArtist;
    std::string strCompilation;
    std::string strDisc;
};

std::string MakeListing(const std::vector<Row>& vecRows);

std::string ReadBytes(const std::string& strPath);
void WriteBytes(const std::string& strPath, const std::string& strData);

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Installs a listing host over the rows.
    void UseHost(const std::vector<Row>& vecRows);
    // Clears the tables and runs the build (tables stay filled); the
    // database file is m_strDb.
    bool Build(const std::vector<Row>& vecRows);
    // Clears the tables and loads m_strDb through the host.
    bool Load();

    // Album summaries in id order: "name|type|artist|tracks|genre|year|flags".
    static std::vector<std::string> AlbumSummaries();
    // Texts of the message boxes shown so far.
    std::vector<std::string> Messages() const;

    std::string m_strDir;
    std::string m_strDb;
    std::vector<MessageBox::Request> m_vecMessages;
    CLogRecorder m_log;

private:
    MessageBox::Handler m_oldHandler;
    ILogSink* m_pOldSink = nullptr;
};
