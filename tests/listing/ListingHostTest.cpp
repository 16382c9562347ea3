/*
 * Builds CListingHost objects from tab-separated text or from a file and reads them back through
 * the host functions, such as HostSearch and HostGetFileByName. The first line of a listing names
 * its columns and the lines after it give one file each. A bad line is left out and reported in
 * Diagnostics with its line number, whereas an unusable header or file throws HostError. A search
 * with empty criteria gives the files in line order, which is how several tests see what was read.
 * The tests build their own hosts, so no listing carries over from one to the next.
 */
#include "host/listing/ListingHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Here \t is a real tab between fields, while \\t puts a backslash and a t into the listing for
// the reader to decode. Both file lines have 18 fields like the header; the empty ones of the
// second line still need their tabs, or the line would be refused for its field count.
const char* const kListing =
    "path\tartist\talbum\tname\tduration\tgenre\tyear\tbitrate\ttrack\ttype\tcomment\t"
    "custom1\tcustom2\tcustom3\trating\tplaycount\tlyrics\tnotes\n"
    "/m/Tobin Marrowby/Harrowdene/01.mp3\tTobin Marrowby\tHarrowdene\tPart One\t1162\tNew Age\t1975\t192\t1\tMP3\t"
    "first\\tsecond\tc1\tc2\tc3\t4\t17\tline1\\nline2\\r\\nline3\tback\\\\slash\n"
    "/m/Tobin Marrowby/Harrowdene/02.mp3\tTobin Marrowby\tHarrowdene\tPart Two\t1036\tNew Age\t1975\t192\t2\tMP3\t"
    "\t\t\t\t0\t0\t\t\n";

TEST(ListingHost, ReadsEveryColumnAndEscape)
{
    auto pHost = CListingHost::FromText(kListing);
    EXPECT_TRUE(pHost->Diagnostics().empty());
    MJFileListPtr pList = HostSearch(pHost, "");
    // Stops here on a wrong count, since reading a file past the end of the list throws.
    ASSERT_EQ(FileListGetCount(pList), 2);
    MJFilePtr p = FileListGetFile(pList, 0);
    EXPECT_EQ(FileGetFilename(p), "/m/Tobin Marrowby/Harrowdene/01.mp3");
    EXPECT_EQ(FileGetArtist(p), "Tobin Marrowby");
    EXPECT_EQ(FileGetAlbum(p), "Harrowdene");
    EXPECT_EQ(FileGetName(p), "Part One");
    EXPECT_EQ(FileGetDuration(p), 1162);
    EXPECT_EQ(FileGetGenre(p), "New Age");
    EXPECT_EQ(FileGetYear(p), 1975);
    EXPECT_EQ(FileGetBitrate(p), 192);
    EXPECT_EQ(FileGetTrackNumber(p), 1);
    EXPECT_EQ(FileGetType(p), "MP3");
    EXPECT_EQ(FileGetComment(p), "first\tsecond");
    EXPECT_EQ(FileGetCustom1(p), "c1");
    EXPECT_EQ(FileGetCustom2(p), "c2");
    EXPECT_EQ(FileGetCustom3(p), "c3");
    EXPECT_EQ(FileGetRating(p), 4);
    EXPECT_EQ(FileGetPlayCounter(p), 17);
    // The carriage return stays in the text: line breaks in lyrics are decoded but not unified.
    EXPECT_EQ(FileGetLyrics(p), "line1\nline2\r\nline3");
    EXPECT_EQ(FileGetNotes(p), "back\\slash");
    // Texts a listing does not give.
    EXPECT_EQ(FileGetFileSizeText(p), "");
    EXPECT_EQ(FileGetFileDateText(p), "");
    EXPECT_EQ(FileGetDurationText(p), "");
    EXPECT_EQ(FileGetLastPlayedText(p), "");
    EXPECT_EQ(FileGetImageFile(p, 1), "");
    EXPECT_EQ(FileGetImageFile(p, 2), "");
    EXPECT_EQ(FileGetName(FileListGetFile(pList, 1)), "Part Two");
}

TEST(ListingHost, EscapeRoundTrips)
{
    const std::string strValue = "a\tb\nc\rd\\e\\\\t";
    const std::string strText = "path\tnotes\n/x.mp3\t" + CListingHost::Escape(strValue) + "\n";
    auto pHost = CListingHost::FromText(strText);
    ASSERT_EQ(pHost->FileCount(), 1);
    EXPECT_EQ(FileGetNotes(HostGetFileByName(pHost, "/x.mp3")), strValue);
}

TEST(ListingHost, UnknownColumnsIgnoredMissingOnesEmpty)
{
    // A byte order mark, mixed case in the header, columns in another order and CR LF line ends.
    // Were the mark taken as part of the first column name, the rating would be lost and read as 0
    // instead of 3; were the CR kept, the artist would end in it.
    auto pHost = CListingHost::FromText(
        "\xEF\xBB\xBF" "Rating\tbpm\tPATH\tartist\r\n"
        "3\t120\t/a.flac\tSomeone\r\n");
    // The streamed text is evaluated when the check fails, and then there is a first entry to
    // index.
    ASSERT_TRUE(pHost->Diagnostics().empty()) << pHost->Diagnostics()[0];
    MJFilePtr p = HostGetFileByName(pHost, "/a.flac");
    ASSERT_TRUE(p);
    EXPECT_EQ(FileGetRating(p), 3);
    EXPECT_EQ(FileGetArtist(p), "Someone");
    // A missing text column reads as empty, a missing number column as 0.
    EXPECT_EQ(FileGetAlbum(p), "");
    EXPECT_EQ(FileGetYear(p), 0);
    EXPECT_EQ(FileGetDuration(p), 0);
    EXPECT_EQ(FileGetType(p), "");
}

TEST(ListingHost, MalformedLinesReportedWithLineNumbersAndSkipped)
{
    // The header and the empty lines count in the reported numbers, so that a report leads to the
    // right line in an editor.
    auto pHost = CListingHost::FromText(
        "path\tyear\tname\n"                 // 1
        "/ok1.mp3\t1990\tOne\n"              // 2
        "\n"                                 // 3: empty, skipped silently
        "/short.mp3\t1990\n"                 // 4: too few fields
        "/long.mp3\t1990\tx\ty\n"            // 5: too many
        "/year.mp3\tnineteen\tx\n"           // 6: not a number
        "/esc.mp3\t1990\tbad\\qescape\n"     // 7: unknown escape
        "/end.mp3\t1990\ttrailing\\\n"       // 8: backslash at the end
        "\t1990\tnopath\n"                   // 9: empty path
        "/ok1.mp3\t1991\tagain\n"            // 10: listed twice
        "\r\n"                               // 11: empty (CR LF)
        "/ok2.mp3\t\tTwo",                   // 12: no final line feed, empty year
        "lib.tsv");
    const auto& d = pHost->Diagnostics();
    ASSERT_EQ(d.size(), 7u);
    EXPECT_EQ(d[0], "lib.tsv: line 4: expected 3 fields, found 2");
    EXPECT_EQ(d[1], "lib.tsv: line 5: expected 3 fields, found 4");
    EXPECT_EQ(d[2], "lib.tsv: line 6: column \"year\": \"nineteen\" is not a whole number");
    // rfind with position 0 tests for a prefix, which leaves the rest of the message free to
    // change.
    EXPECT_EQ(d[3].rfind("lib.tsv: line 7: column \"name\": unknown escape \\q", 0), 0u) << d[3];
    EXPECT_EQ(d[4].rfind("lib.tsv: line 8: column \"name\": a backslash ends a value", 0), 0u) << d[4];
    EXPECT_EQ(d[5], "lib.tsv: line 9: the path is empty");
    EXPECT_EQ(d[6], "lib.tsv: line 10: the path /ok1.mp3 is listed twice");

    MJFileListPtr pAll = HostSearch(pHost, "");
    ASSERT_EQ(FileListGetCount(pAll), 2);
    EXPECT_EQ(FileGetName(FileListGetFile(pAll, 0)), "One");
    EXPECT_EQ(FileGetFilename(FileListGetFile(pAll, 1)), "/ok2.mp3");
    EXPECT_EQ(FileGetYear(FileListGetFile(pAll, 1)), 0);
    EXPECT_FALSE(HostGetFileByName(pHost, "/year.mp3"));
}

// A listing large enough to be read in parts side by side keeps line order
// across them: the files, the reports with their line numbers, and the first
// of two lines with one path.
TEST(ListingHost, LargeListingKeepsLineOrderAcrossItsParts)
{
    std::string strText = "path\tyear\tname\n";
    // Starts at 1 for the header. The lambda below raises it after appending, so between two calls
    // it is the number of the line added last.
    int nLine = 1;
    std::vector<std::string> vecReports;
    std::vector<std::string> vecPaths;
    auto add = [&](const std::string& strLine) {
        strText += strLine;
        strText += '\n';
        ++nLine;
    };
    // Lengthens the paths so that the text passes the 2 MB asserted further down.
    const std::string strPad(60, 'p');
    const int nBlocks = 10000;
    for (int b = 0; b < nBlocks; ++b) {
        const std::string strPath = "/m/" + std::to_string(b) + strPad + ".mp3";
        add(strPath + "\t" + std::to_string(1900 + b % 100) + "\tfirst " + std::to_string(b));
        vecPaths.push_back(strPath);
        add("");
        add("/short/" + std::to_string(b) + "\t1");
        vecReports.push_back("big.tsv: line " + std::to_string(nLine) + ": expected 3 fields, found 2");
        // A path listed once already, most often in an earlier part.
        const std::string strEarlier = "/m/" + std::to_string(b >= 4000 ? b - 4000 : b) + strPad + ".mp3";
        // Up to block 3999 this repeats the path of the block itself, from 4000 on the one from
        // 24000 lines earlier; block 9999 repeats the path of block 5999.
        add(strEarlier + "\t2000\tagain");
        vecReports.push_back("big.tsv: line " + std::to_string(nLine) + ": the path " + strEarlier +
                             " is listed twice");
        // With the line feed from the lambda this line ends in CR LF, and the CR must not become
        // part of the name.
        add("/m/" + std::to_string(b) + "/crlf.mp3\t1999\tCR\r");
        vecPaths.push_back("/m/" + std::to_string(b) + "/crlf.mp3");
        add("/year/" + std::to_string(b) + "\tsoon\tx");
        vecReports.push_back("big.tsv: line " + std::to_string(nLine) +
                             ": column \"year\": \"soon\" is not a whole number");
    }
    ASSERT_GT(strText.size(), 2u * 1024 * 1024);
    auto pHost = CListingHost::FromText(strText, "big.tsv");
    // Compares the whole vectors, so a report out of order fails as well as a missing one.
    EXPECT_EQ(pHost->Diagnostics(), vecReports);
    MJFileListPtr pAll = HostSearch(pHost, "");
    ASSERT_EQ(FileListGetCount(pAll), static_cast<std::int32_t>(vecPaths.size()));
    for (std::size_t i = 0; i < vecPaths.size(); ++i)
        ASSERT_EQ(FileGetFilename(FileListGetFile(pAll, static_cast<std::int32_t>(i))), vecPaths[i]) << i;
    // Blocks 0 and 3999 have their paths repeated twice, in the block itself and 4000 blocks
    // later. Block 4000 has its path repeated in block 8000, and block 9999 is the last one. The
    // file found must be the first line, not "again".
    for (int b : {0, 3999, 4000, 9999}) {
        const MJFilePtr p = HostGetFileByName(pHost, "/m/" + std::to_string(b) + strPad + ".mp3");
        ASSERT_TRUE(p) << b;
        EXPECT_EQ(FileGetName(p), "first " + std::to_string(b));
    }
    EXPECT_EQ(FileGetName(HostGetFileByName(pHost, "/m/9999/crlf.mp3")), "CR");
}

// Many paths asked at once are answered as one by one: in order, a missing
// path null, a path asked twice the same file.
TEST(ListingHost, ManyPathsAtOnceAnswerAsOneByOne)
{
    std::string strText = "path\tname\n";
    for (int i = 0; i < 100; ++i)
        strText += "/m/" + std::to_string(i) + ".mp3\tsong " + std::to_string(i) + "\n";
    auto pHost = CListingHost::FromText(strText);
    std::vector<std::string> vecAsked;
    // Mixes the order and repeats some paths: i = 116 asks for 119 - 116 = 3, and i = 3 asks for 3
    // again. Numbers from 100 on, such as 117, are not in the listing.
    for (int i = 120; i-- > 0;)
        vecAsked.push_back("/m/" + std::to_string(i % 3 == 0 ? i : 119 - i) + ".mp3");
    // Another letter case and an empty path, two more that the listing does not have.
    vecAsked.push_back("/m/5.MP3");
    vecAsked.push_back("");
    // The views point into the strings of vecAsked, which must not change or grow from here on.
    const std::vector<std::string_view> vecPaths(vecAsked.begin(), vecAsked.end());
    const std::vector<MJFilePtr> vecFiles = HostGetFilesByName(pHost, vecPaths);
    ASSERT_EQ(vecFiles.size(), vecAsked.size());
    for (std::size_t i = 0; i < vecAsked.size(); ++i) {
        const MJFilePtr pOne = HostGetFileByName(pHost, vecAsked[i]);
        // Compares the pointers, so a path asked twice has to give the same file object and a
        // missing one null in both ways.
        ASSERT_EQ(vecFiles[i], pOne) << vecAsked[i];
        if (pOne) {
            EXPECT_EQ(FileGetFilename(pOne), vecAsked[i]);
        }
    }
    // The first path asked is /m/0.mp3, which the listing above has and this one, a header without
    // files, has not.
    EXPECT_TRUE(HostGetFilesByName(CListingHost::FromText("path\n"), vecPaths)[0] == nullptr);
}

TEST(ListingHost, UnusableHeaderIsAnError)
{
    // No text at all, empty lines alone, a header without a path column and a header that names
    // path twice.
    for (const char* szText : {"", "\n\n", "artist\talbum\n/a.mp3\tx\n", "path\tname\tpath\n"}) {
        try {
            CListingHost::FromText(szText);
            // Reached when nothing was thrown. PrintToString shows the tabs and line feeds of the
            // text as escapes.
            FAIL() << "accepted: " << testing::PrintToString(szText);
        } catch (const HostError& e) {
            EXPECT_EQ(e.Code(), E_INVALIDARG);
        }
    }
}

TEST(ListingHost, LookupIsExactAndKeepsBytes)
{
    // Paths are bytes, not text: the single byte E9 must come back unchanged and must be found by
    // the same byte.
    const std::string strLatin1 = "/m/caf\xE9/01.mp3";  // not valid UTF-8
    auto pHost = CListingHost::FromText("path\tname\n/m/A.mp3\tupper\n/m/a.mp3\tlower\n" + strLatin1 + "\tbytes\n");
    EXPECT_EQ(FileGetName(HostGetFileByName(pHost, "/m/A.mp3")), "upper");
    EXPECT_EQ(FileGetName(HostGetFileByName(pHost, "/m/a.mp3")), "lower");
    // Neither another letter case nor a leading part of a path is a match.
    EXPECT_FALSE(HostGetFileByName(pHost, "/m/a.MP3"));
    EXPECT_FALSE(HostGetFileByName(pHost, "/m/a.mp"));
    MJFilePtr p = HostGetFileByName(pHost, strLatin1);
    ASSERT_TRUE(p);
    EXPECT_EQ(FileGetFilename(p), strLatin1);
}

TEST(ListingHost, SearchUsesTheCriteriaLanguage)
{
    auto pHost = CListingHost::FromText(
        "path\tartist\talbum\tname\tyear\ttype\tgenre\n"
        "/a/1.mp3\tTobin Marrowby\tHarrowdene\tPart One\t1975\tMP3\tNew Age\n"
        "/a/2.mp3\tTobin Marrowby\tHarrowdene\tPart Two\t1975\tMP3\tNew Age\n"
        "/b/1.flac\tOther Band\tLater\tSong\t1991\tFLAC\tRock\n");
    // Gives the names found, in list order and joined by commas, so that one string shows both the
    // matches and their order.
    auto names = [&](const std::string& strCriteria) {
        std::string s;
        MJFileListPtr p = HostSearch(pHost, strCriteria);
        for (std::int32_t i = 0; i < FileListGetCount(p); ++i)
        {
            if (!s.empty())
                s += ',';
            s += FileGetName(FileListGetFile(p, i));
        }
        return s;
    };
    EXPECT_EQ(names(""), "Part One,Part Two,Song");
    // Bare words may match different fields, here the album and the name, but both must match;
    // letter case does not count.
    EXPECT_EQ(names("harrowdene two"), "Part Two");
    EXPECT_EQ(names("year:1990-1999"), "Song");
    EXPECT_EQ(names("type:flac"), "Song");
    // The quotes hold the two words together as one value for artist.
    EXPECT_EQ(names("artist:\"tobin marrowby\" name:one"), "Part One");
    // Finding nothing gives an empty list, whereas criteria that cannot be read, like the open
    // quote below, throw.
    EXPECT_EQ(names("nothing"), "");
    try {
        HostSearch(pHost, "artist:\"unclosed");
        FAIL();
    } catch (const HostError& e) {
        EXPECT_EQ(e.Code(), E_INVALIDARG);
    }
}

TEST(ListingHost, StoppedEmptyAndUnskinned)
{
    auto pHost = CListingHost::FromText("path\n/a.mp3\n");
    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(pHost);
    EXPECT_EQ(PlaylistGetCount(pList), 0);
    EXPECT_LT(PlaylistGetPosition(pList), 0);
    // Refused although the listing has this path: the playlist stays empty.
    EXPECT_FALSE(PlaylistAddFile(pList, "/a.mp3", 0));
    EXPECT_EQ(PlaylistGetCount(pList), 0);
    EXPECT_THROW(PlaylistGetFile(pList, 0), HostError);
    MJPlaybackPtr pPlayback = HostGetPlayback(pHost);
    // Does nothing that can be seen: the state remains 0 afterwards.
    PlaybackPlay(pPlayback);
    EXPECT_EQ(PlaybackGetState(pPlayback), 0);
    EXPECT_EQ(HostSkinWindow(pHost, 0, -1), 0);
    EXPECT_EQ(HostGetSkinColor(pHost, "Tree", "Background"), -1);
    // The list has one file, so index 1 is the first past its end.
    EXPECT_THROW(FileListGetFile(HostSearch(pHost, ""), 1), HostError);
}

TEST(ListingHost, FromFile)
{
    const std::string strPath = testing::TempDir() + "listing-\xE9.tsv";  // a non-UTF-8 name
    {
        // The inner block closes the stream, which writes the text out before FromFile opens the
        // file. Binary mode keeps the line feeds as they are.
        std::ofstream out(strPath, std::ios::binary);
        out << "path\tname\n/f.mp3\tFrom a file\n/bad.mp3\n";
    }
    auto pHost = CListingHost::FromFile(strPath);
    EXPECT_EQ(FileGetName(HostGetFileByName(pHost, "/f.mp3")), "From a file");
    ASSERT_EQ(pHost->Diagnostics().size(), 1u);
    // The reports of a listing read from a file begin with the path as it was given.
    EXPECT_EQ(pHost->Diagnostics()[0], strPath + ": line 3: expected 2 fields, found 1");
    std::remove(strPath.c_str());
    // The file is gone now, so the path that worked above has to throw.
    EXPECT_THROW(CListingHost::FromFile(strPath), HostError);
}

// Audio properties from a damaged file are not passed on as they come: a
// negative bitrate or duration is 0, a duration over a week is unknown (0).
TEST(ListingHost, NonsenseAudioPropertiesBecomeUnknown)
{
    struct Case {
        const char* szDuration;
        const char* szBitrate;
        std::int32_t nDuration;
        std::int32_t nBitrate;
        const char* szDurationText;
    };
    // 97392 seconds are 27 hours (97200) and 192 seconds, so 27:03:12. 604800 is exactly seven
    // days and is kept; one second more becomes 0. The last case takes both numbers to the ends of
    // the 32-bit range.
    const Case cases[] = {
        {"97392", "-17", 97392, 0, "27:03:12"},
        {"-5", "192", 0, 192, "0:00"},
        {"604800", "0", 604800, 0, "168:00:00"},  // a week is still a length
        {"604801", "320", 0, 320, "0:00"},
        {"2147483647", "-2147483648", 0, 0, "0:00"},
    };
    std::string strText = "path\tduration\tbitrate\n";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        strText += "/m/" + std::to_string(i) + ".mpc\t" + cases[i].szDuration + "\t" + cases[i].szBitrate + "\n";
    auto pHost = CListingHost::FromText(strText);
    // The values are corrected without a report and their lines are kept.
    ASSERT_TRUE(pHost->Diagnostics().empty());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const MJFilePtr p = HostGetFileByName(pHost, "/m/" + std::to_string(i) + ".mpc");
        ASSERT_TRUE(p) << i;
        EXPECT_EQ(FileGetDuration(p), cases[i].nDuration) << cases[i].szDuration;
        EXPECT_EQ(FileGetBitrate(p), cases[i].nBitrate) << cases[i].szBitrate;
        EXPECT_EQ(HostDurationText(p->GetDuration()), cases[i].szDurationText) << cases[i].szDuration;
    }
}

// A listing that is no regular file is refused at once with the reason.
TEST(ListingHost, FromFileTakesOnlyARegularFile)
{
    const std::string strFifo = testing::TempDir() + "listing-fifo.tsv";
    // mkfifo fails when the name exists, for example after a run that was broken off.
    std::remove(strFifo.c_str());
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
    // Opening a fifo for reading blocks until a writer comes, and here none does. SIGALRM then
    // ends the process after 20 seconds, so a reader that blocks cannot hang the test run.
    alarm(20);
    try {
        CListingHost::FromFile(strFifo);
        ADD_FAILURE() << "a fifo was read";
    } catch (const HostError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot read the listing " + strFifo + ": not a regular file");
    }
    // Cancels the alarm, which would otherwise end the process during a later test.
    alarm(0);
    std::remove(strFifo.c_str());
}

} // namespace

// The optional tag columns, in any letter case; values read by the rules
// every host shares, and defaults where a listing has no such column.
TEST(ListingHost, OptionalAlbumArtistCompilationAndDiscColumns)
{
    auto pHost = CListingHost::FromText(
        "path\tALBUM ARTIST\tCompilation\tdisc\n"
        "/a/1.mp3\tDaft Punk\t\t1/2\n"
        "/a/2.mp3\tVarious Artists\tYes\t2\n"
        "/a/3.mp3\t\ttrue\tx\n"
        "/a/4.mp3\tLine\\nTwo\t2\t-1\n");
    // Values such as disc "x" or compilation "2" are read as 0 without a report, unlike a year
    // that is not a number.
    EXPECT_TRUE(pHost->Diagnostics().empty());
    MJFileListPtr pList = HostSearch(pHost, "");
    ASSERT_EQ(FileListGetCount(pList), 4);
    // "1/2" is disc 1 of two; "Yes" and "true" mean a compilation while "2" does not; -1 is no
    // disc number. The line break in the fourth artist becomes a blank.
    struct { const char* pszArtist; int nCompilation, nDisc; } const aExpected[] = {
        {"Daft Punk", 0, 1}, {"Various Artists", 1, 2}, {"", 1, 0}, {"Line Two", 0, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        MJFilePtr p = FileListGetFile(pList, i);
        EXPECT_EQ(FileGetAlbumArtist(p), aExpected[i].pszArtist);
        EXPECT_EQ(FileGetCompilation(p), aExpected[i].nCompilation);
        EXPECT_EQ(FileGetDiscNumber(p), aExpected[i].nDisc);
    }
    // The first listing of this file has none of the three columns, so the defaults show.
    MJFilePtr pPlain = FileListGetFile(HostSearch(CListingHost::FromText(kListing), ""), 0);
    EXPECT_EQ(FileGetAlbumArtist(pPlain), "");
    EXPECT_EQ(FileGetCompilation(pPlain), 0);
    EXPECT_EQ(FileGetDiscNumber(pPlain), 0);
    // A file without a title is named by its file name.
    EXPECT_EQ(FileGetName(FileListGetFile(pList, 0)), "1");
}
