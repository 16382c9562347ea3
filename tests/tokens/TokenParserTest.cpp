#include "tokens/TokenParser.h"

#include "database/Records.h"
#include "platform/Locale.h"
#include "core/SleeveryCore.h"
#include "tokens/FakeFile.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A small album: its artist, the album and n tracks linked to it.
struct AlbumFixture {
    // The album points at this artist and each track points at the album, so a fixture has to stay
    // where it was built. Moving one would leave those pointers aimed at the old object.
    CArtist artist;
    CAlbum album;
    // Owns the tracks. Holding them by unique_ptr keeps each address fixed while the vector grows,
    // which the raw pointers in album.m_mapTracks depend on.
    std::vector<std::unique_ptr<CTrack>> vecTracks;

    // Tracks get the ids 1 to nTracks; 0 would leave the album's track map empty.
    explicit AlbumFixture(int nTracks = 3)
    {
        artist.m_lId = 7;
        // Both names start out equal. Tests that change a name set m_strName alone and see the
        // output follow it, so that is the field the tokens read.
        artist.m_strName = artist.m_strRawName = "The Quiet Ones";
        album.m_lId = 4;
        album.m_strName = album.m_strRawName = "Low Tide";
        album.m_pArtist = &artist;
        album.m_strType = "FLAC";
        // The two bitrates differ so that the expected 1011 proves <Bitrate> shows the maximum.
        album.m_lMinBitrate = 700;
        album.m_lMaxBitrate = 1011;
        album.m_lYear = 2004;
        // 11109 seconds, which <Duration> writes as 03:05:09.
        album.m_lDuration = 3 * 3600 + 5 * 60 + 9;
        album.m_strGenre = "Ambient";
        album.m_strAlbumPath = "/srv/music/The Quiet Ones/Low Tide";
        album.m_lRank = 3;
        // Dates are packed as year * 10000 + month * 100 + day, so this is 15 March 2004; 0 means
        // no date.
        album.m_lNewDate = 20040315;
        for (int i = 1; i <= nTracks; ++i)
            AddTrack(i);
    }
    // Links the new track both ways, to the album and into its map. The returned reference stays
    // valid after later calls because the track lives on the heap. A repeated id would replace the
    // map entry while the earlier track stayed owned by the vector.
    CTrack& AddTrack(int nId)
    {
        vecTracks.push_back(std::make_unique<CTrack>());
        CTrack& t = *vecTracks.back();
        t.m_lId = nId;
        t.m_pAlbum = &album;
        album.m_mapTracks[nId] = &t;
        return t;
    }
};

// One row: the template, a change made to a new fixture before expanding, and the text that must
// come out.
struct TokenCase {
    const char* szTemplate;
    std::function<void(AlbumFixture&)> fnSetUp;
    std::string strExpected;
};

// Stands in for rows that change nothing. The loop calls fnSetUp without testing it, and calling
// an empty std::function throws.
void NoChange(AlbumFixture&) {}

TEST(AlbumTokens, EveryTokenAndItsForms)
{
    // The rows with tokens inside values fix the replacement order. An album named "<Artist>" ends
    // as the artist's name because Artist is replaced after Album, while an artist named "<Album>"
    // stays as it is because that step is already over. Hours are not wrapped into days: 100 *
    // 3600 + 59 seconds gives 100:00:59. In the last row the escape \0 cuts the text before any
    // token is looked at, so <Artist> never appears.
    const TokenCase aCases[] = {
        {"", NoChange, ""},
        {"<Album>", NoChange, "Low Tide"},
        {"<AlbumPath>", NoChange, "/srv/music/The Quiet Ones/Low Tide"},
        {"<Artist>", NoChange, "The Quiet Ones"},
        {"<ARTIST>|<artist>|<Artist>", NoChange, "The Quiet Ones|The Quiet Ones|The Quiet Ones"},
        {"<Bitrate>", NoChange, "1011"},
        {"<Duration>", NoChange, "03:05:09"},
        {"<Duration>", [](AlbumFixture& f) { f.album.m_lDuration = 100 * 3600 + 59; }, "100:00:59"},
        {"<Duration>", [](AlbumFixture& f) { f.album.m_lDuration = 0; }, "00:00:00"},
        {"<Favourite>", NoChange, "Not a Favourite"},
        {"<Favourite>", [](AlbumFixture& f) { f.album.m_dwFlags = AF_FAVOURITE; }, "Favourite"},
        {"<Compilation>", NoChange, "Not a Compilation"},
        {"<Compilation>", [](AlbumFixture& f) { f.album.m_dwFlags = AF_COMPILATION; }, "Compilation"},
        {"<Genre>", NoChange, "Ambient"},
        {"<New>", NoChange, "Old"},
        {"<New>", [](AlbumFixture& f) { f.album.m_dwFlags = AF_NEW; }, "New"},
        {"<NewDate>", NoChange, Locale::LongDate(2004, 3, 15)},
        {"<NewDate>", [](AlbumFixture& f) { f.album.m_lNewDate = 0; f.album.m_dwFlags = AF_NEW; }, ""},
        {"<NumTracks>", NoChange, "3"},
        {"<NumTracksEx>", NoChange, "3 Tracks"},
        {"<NumTracksEx>", [](AlbumFixture& f) { f.album.m_mapTracks.erase(2); f.album.m_mapTracks.erase(3); }, "1 Track"},
        {"<NumTracksEx>", [](AlbumFixture& f) { f.album.m_mapTracks.clear(); }, "0 Tracks"},
        {"<NumTracks> <NumTracksEx>", NoChange, "3 3 Tracks"},
        {"<Rank>/<RankEx>", NoChange, "3/Rank 3"},
        {"<Rank>/<RankEx>", [](AlbumFixture& f) { f.album.m_lRank = 0; }, "0/Not Ranked"},
        {"<Type>", NoChange, "FLAC"},
        {"<Year>", NoChange, "2004"},
        {"<Year>", [](AlbumFixture& f) { f.album.m_lYear = 0; }, "No Year"},
        {"<Year>", [](AlbumFixture& f) { f.album.m_lYear = -1; }, "-1"},
        {"<Year><Year>", NoChange, "20042004"},
        // New is not a prefix of NewDate.
        {"<New>,<NewDate>", [](AlbumFixture& f) { f.album.m_lNewDate = 0; }, "Old,"},
        // Values are inserted verbatim and later tokens see them.
        {"<Album>", [](AlbumFixture& f) { f.album.m_strName = "<Album>"; }, "<Album>"},
        {"<Album>", [](AlbumFixture& f) { f.album.m_strName = "<Artist>"; }, "The Quiet Ones"},
        {"<Artist>", [](AlbumFixture& f) { f.artist.m_strName = "<Album>"; }, "<Album>"},
        {"<Genre>/<Year>", [](AlbumFixture& f) { f.album.m_strGenre = "<Year>"; }, "2004/2004"},
        {"<Album> by <Artist>", [](AlbumFixture& f) { f.artist.m_strName = "mIxEd CaSe"; }, "Low Tide by mIxEd CaSe"},
        // Unknown and unfinished tokens stay as typed.
        {"<Unknown> <Album", NoChange, "<Unknown> <Album"},
        {"<<Album>>", NoChange, "<Low Tide>"},
        // The escape pass runs first.
        {"a\\tb", NoChange, "a\tb"},
        {"C:\\Music", NoChange, "C:Music"},
        {"\\<Album>", NoChange, "Low Tide"},
        {"\\\\<Album>", NoChange, "\\Low Tide"},
        {"\\x3c\\x41lbum>", NoChange, "Low Tide"},
        {"<Album>\\0<Artist>", NoChange, "Low Tide"},
    };
    for (const TokenCase& c : aCases) {
        // A new fixture for each row keeps one row's change from reaching the next.
        AlbumFixture f;
        c.fnSetUp(f);
        EXPECT_EQ(ExpandAlbumTokens(c.szTemplate, f.album), c.strExpected) << "template: " << c.szTemplate;
    }
}

// A backslash before an unlisted character just disappears, and so does one at the very end.
// Numbers start with \x for hex or \0 for octal, take all the digits that follow and keep the low
// byte: \x141 is 321, and 321 - 256 = 65, the letter A. A result of 0 ends the text, which is also
// what happens when no digits follow. \1 does not start with 0, so it is no octal number and
// yields a plain 1.
TEST(EscapePass, Table)
{
    const std::pair<std::string, std::string> aCases[] = {
        {"a\\ab", std::string("a\ab")},
        {"\\b\\f\\n\\r\\t\\v", "\b\f\n\r\t\v"},
        {"\\x41", "A"},
        {"\\x4a\\x4A", "JJ"},
        {"\\x041", "A"},          // every hex digit counts
        {"\\x141", "A"},          // only the low byte is kept
        {"\\x41g", "Ag"},
        {"\\0101", "A"},
        {"\\0101\\0102", "AB"},
        {"\\0501", "A"},          // 0501 octal = 321, low byte 65
        {"\\08", ""},             // no octal digits: character 0 ends the text
        {"abc\\0def", "abc"},
        {"ab\\x", "ab"},
        {"ab\\xzz", "ab"},
        {"ab\\x100 cd", "ab"},    // low byte 0 ends the text too
        {"\\1\\7", "17"},
        {"\\\\", "\\"},
        {"\\<", "<"},
        {"\\q", "q"},
        {"end\\", "end"},
        {"\\xFFFFFFFFFFFF41", "A"},  // an overflowing number wraps to its low byte
        {"caf\xC3\xA9\\n", "caf\xC3\xA9\n"},
    };
    for (const auto& [strIn, strOut] : aCases)
        EXPECT_EQ(UnescapeTemplate(strIn), strOut) << "input: " << strIn;
}

TEST(EscapePass, LongTemplateIsProcessedWhole)
{
    // The escape and the token sit behind 10000 plain characters, so the test fails if either pass
    // stops early or cuts the text at a smaller size.
    std::string strTemplate(10000, 'x');
    strTemplate += "\\t<Album>";
    AlbumFixture f;
    EXPECT_EQ(ExpandAlbumTokens(strTemplate, f.album), std::string(10000, 'x') + "\tLow Tide");
}

// The search must resume behind the inserted text. Here the value contains the token itself, so
// starting again from the front would never finish. The match ignores case, which is why <A> is
// replaced as well.
TEST(ReplaceToken, ContinuesAfterTheInsertedValue)
{
    std::string s = "<a>-<A>";
    ReplaceTokenNoCase(s, "<a>", "<a><a>");
    EXPECT_EQ(s, "<a><a>-<a><a>");
    std::string t = "x<Rank>y";
    ReplaceTokenNoCase(t, "<Rank>", "");
    EXPECT_EQ(t, "xy");
    // The closing bracket belongs to the token, so <Rank> does not match the start of <RankEx>.
    std::string u = "<RankEx>";
    ReplaceTokenNoCase(u, "<Rank>", "1");
    EXPECT_EQ(u, "<RankEx>");
}

TEST(TrackTokens, SampleValues)
{
    EXPECT_EQ(ExpandTrackTokens(DEFAULT_TRACK_TOKENS, g_SampleTrack1, TPF_SAMPLE), "  1.  Part One   (19:22)");
    EXPECT_EQ(ExpandTrackTokens(DEFAULT_HOTKEY1_TOKENS, g_SampleTrack1, TPF_SAMPLE),
              "/me is playing: Part One - Harrowdene  [Time: 19:22 | 192 kbps MP3 | 22,714kb]");
    EXPECT_EQ(ExpandTrackTokens(DEFAULT_HOTKEY2_TOKENS, g_SampleTrack1, TPF_SAMPLE),
              "Listening To: Part One from Harrowdene by Tobin Marrowby (192 kbps MP3)");
    EXPECT_EQ(ExpandTrackTokens("<Filename>|<Genre>|<Year>|<Number>|<FileDate>|<Custom1>|<Custom2>|<Custom3>|"
                                "<PlayCounter>|<LastPlayed>|<Rating>",
                                g_SampleTrack2, TPF_SAMPLE | TPF_HOSTNAMES),
              "02 - Part Two.mp3|New Age|1975|1|15 September 2002|Custom1|Custom2|Custom3|1|15 September 2002|1");
    // Only the low byte of the flags counts.
    EXPECT_EQ(ExpandTrackTokens("<Name>", g_SampleTrack1, 0x100 | TPF_SAMPLE), "Part One");
}

// Adds a host file to a one-track album. Its genre, year, bitrate and names differ from the
// album's, so an expected text shows which of the two a value came from.
struct TrackFixture : AlbumFixture {
    std::shared_ptr<CFakeFile> pFile = std::make_shared<CFakeFile>();
    // Refers to the track owned by the base's vecTracks. The base is constructed first with one
    // track, so front() exists when this is bound.
    CTrack& track;

    TrackFixture() : AlbumFixture(1), track(*vecTracks.front())
    {
        track.m_strFilename = "/srv/music/The Quiet Ones/Low Tide/01 - Ebb.flac";
        // The track and the fixture share the fake file, so a test can change its values before a
        // call and read its call log afterwards.
        track.m_pMJFile = pFile;
        pFile->strArtist = "Host Artist";
        pFile->strAlbum = "Host Album";
        pFile->strName = "Ebb";
        pFile->strFileSizeText = "31,002kb";
        pFile->strDurationText = "4:31";
        pFile->strGenre = "Drone";
        pFile->nYear = 2003;
        pFile->nBitrate = 987;
        pFile->nTrack = 1;
        pFile->strFileDateText = "2 March 2004";
        pFile->strCustom1 = "one";
        pFile->strCustom2 = "two";
        pFile->strCustom3 = "three";
        pFile->nPlayCounter = 12;
        pFile->strLastPlayedText = "1 April 2005";
        pFile->nRating = 4;
        pFile->strType = "FLAC";
    }
};

// With flags 0 the artist and album names come from the records, so the log holds no Artist or
// Album call. <Number> and <NumberEx> share a single TrackNumber call.
TEST(TrackTokens, HostValuesFetchedInTableOrder)
{
    TrackFixture f;
    EXPECT_EQ(ExpandTrackTokens("<Filename>|<Artist>|<Album>|<Name>|<FileSize>|<Duration>|<Genre>|<Year>|"
                                "<Bitrate>|<Number>|<NumberEx>|<FileDate>|<Custom1>|<Custom2>|<Custom3>|"
                                "<PlayCounter>|<LastPlayed>|<Rating>|<Type>",
                                f.track, 0),
              "/srv/music/The Quiet Ones/Low Tide/01 - Ebb.flac|The Quiet Ones|Low Tide|Ebb|31,002kb|4:31|Drone|2003|"
              "987|1|  1|2 March 2004|one|two|three|12|1 April 2005|4|FLAC");
    // The fetch order is fixed and does not follow the template, which asks for the year before
    // the bitrate but also names the file and artist first.
    const std::vector<std::string> vecExpected = {
        "Name", "FileSizeText", "DurationText", "Genre", "Year", "Bitrate", "TrackNumber", "FileDateText",
        "Custom1", "Custom2", "Custom3", "PlayCounter", "LastPlayedText", "Rating", "Type"};
    EXPECT_EQ(f.pFile->vecCalls, vecExpected);

    // The same calls for a template that uses none of them.
    f.pFile->vecCalls.clear();
    EXPECT_EQ(ExpandTrackTokens("plain", f.track, 0), "plain");
    EXPECT_EQ(f.pFile->vecCalls, vecExpected);
}

// TPF_HOSTNAMES takes artist and album from the host file instead of the records. An empty host
// name becomes "(Unassigned)" rather than falling back to the record's name.
TEST(TrackTokens, HostNames)
{
    TrackFixture f;
    EXPECT_EQ(ExpandTrackTokens("<Artist> - <Album>", f.track, TPF_HOSTNAMES), "Host Artist - Host Album");
    // With this flag the artist is the first value asked of the host, ahead of the list checked in
    // the test above.
    EXPECT_EQ(f.pFile->vecCalls.front(), "Artist");
    f.pFile->strArtist.clear();
    f.pFile->strAlbum.clear();
    EXPECT_EQ(ExpandTrackTokens("<Artist> - <Album>", f.track, TPF_HOSTNAMES), "(Unassigned) - (Unassigned)");
    // A track made for the playing file has no album record.
    f.track.m_pAlbum = nullptr;
    // The expansion must not touch m_pAlbum in this mode, since the pointer is null here.
    f.pFile->strArtist = "A";
    EXPECT_EQ(ExpandTrackTokens("<Artist>", f.track, TPF_HOSTNAMES), "A");
}

TEST(TrackTokens, NumberExAndRatingForms)
{
    // One digit gets two leading spaces and two or more digits get none, so 9 takes three
    // characters but 10 takes two. A plain fixed-width format of 2 or 3 would not pass these rows.
    const std::tuple<std::int32_t, const char*> aNumbers[] = {
        {0, "  0"}, {9, "  9"}, {10, "10"}, {12, "12"}, {100, "100"}};
    for (const auto& [n, sz] : aNumbers) {
        TrackFixture f;
        f.pFile->nTrack = n;
        EXPECT_EQ(ExpandTrackTokens("<NumberEx>", f.track, 0), sz) << n;
    }
    const std::tuple<std::int32_t, const char*> aRatings[] = {{-1, "Not Rated"}, {0, "Not Rated"}, {1, "1"}, {5, "5"}};
    for (const auto& [n, sz] : aRatings) {
        TrackFixture f;
        f.pFile->nRating = n;
        EXPECT_EQ(ExpandTrackTokens("<Rating>", f.track, 0), sz) << n;
    }
    TrackFixture f;
    // The year is the host file's: 0 gives "No Year" although the album record still says 2004.
    f.pFile->nYear = 0;
    EXPECT_EQ(ExpandTrackTokens("<Year>", f.track, 0), "No Year");
}

TEST(TrackTokens, FailuresReturnNoText)
{
    TrackFixture f;
    f.track.m_pMJFile = nullptr;
    try {
        ExpandTrackTokens("<Name>", f.track, 0);
        // FAIL records the failure and leaves the test by returning, so the catch below does not
        // swallow it.
        FAIL() << "no error without a host file";
    } catch (const HostError& e) {
        EXPECT_EQ(e.Code(), E_POINTER);
    }
    // The sample form needs no host file.
    EXPECT_EQ(ExpandTrackTokens("<Name>", f.track, TPF_SAMPLE), "Part One");

    TrackFixture g;
    // The template needs only the name, which is fetched well before the rating. The call still
    // throws because all values are fetched whatever the template uses, and one failure ends the
    // expansion.
    g.pFile->strFailOn = "Rating";
    EXPECT_THROW(ExpandTrackTokens("<Name>", g.track, 0), HostError);
}

TEST(ArtworkTokens, NoEscapePassAndTheirOwnSet)
{
    AlbumFixture f;
    // The folder's trailing slash is dropped before insertion, so "/covers/" and "/covers" both
    // give a single slash before the file name.
    EXPECT_EQ(ExpandArtworkTokens("<MJArtworkDir>/<Artist> - <Album>.jpg", f.album, "/covers/"),
              "/covers/The Quiet Ones - Low Tide.jpg");
    EXPECT_EQ(ExpandArtworkTokens("<mjartworkdir>/x", f.album, "/covers"), "/covers/x");
    EXPECT_EQ(ExpandArtworkTokens("<AlbumPath>/*front*.jpg", f.album, ""),
              "/srv/music/The Quiet Ones/Low Tide/*front*.jpg");
    // Backslashes survive here, and \t stays two characters instead of becoming a tab as it would
    // in an album template.
    EXPECT_EQ(ExpandArtworkTokens("C:\\Music\\<Genre>\\t", f.album, ""), "C:\\Music\\Ambient\\t");
    EXPECT_EQ(ExpandArtworkTokens("<Bitrate>|<NumTracks>|<Type>|<Year>", f.album, ""), "1011|3|FLAC|2004");
    f.album.m_lYear = 0;
    // <Rank> and <Duration> are not artwork tokens and stay as typed, though album templates know
    // both.
    EXPECT_EQ(ExpandArtworkTokens("<Year>|<Rank>|<Duration>", f.album, ""), "No Year|<Rank>|<Duration>");
    EXPECT_EQ(ExpandArtworkTokens("", f.album, "/covers"), "");
}

// The marks hold one entry for each byte of the result: true for bytes typed in the template,
// false for bytes from a value. That tells a * in an album name from a * in the template.
TEST(ArtworkTokens, MarksWhichBytesAreTheTemplates)
{
    AlbumFixture f;
    f.album.m_strName = "a*";
    std::vector<bool> vecMarks;
    EXPECT_EQ(ExpandArtworkTokens("<Album>?", f.album, "", &vecMarks), "a*?");
    EXPECT_EQ(vecMarks, (std::vector<bool>{false, false, true}));
    // A token written by a value is still value text.
    f.album.m_strName = "<Artist>";
    f.artist.m_strName = "Q";
    // "*<Album>" first becomes "*<Artist>" with the inserted part marked false, and the Q that
    // replaces it stays false. The vector still holds three marks from the call above, so the call
    // has to replace them, not append.
    EXPECT_EQ(ExpandArtworkTokens("*<Album>", f.album, "", &vecMarks), "*Q");
    EXPECT_EQ(vecMarks, (std::vector<bool>{true, false}));
}

TEST(SampleRecords, AsDefined)
{
    EXPECT_EQ(g_SampleArtist.m_lId, 1);
    EXPECT_EQ(g_SampleArtist.m_strName, "Tobin Marrowby");
    EXPECT_EQ(g_SampleArtist.m_strRawName, "Tobin Marrowby");
    EXPECT_EQ(g_SampleAlbum.m_lId, 1);
    EXPECT_EQ(g_SampleAlbum.m_pArtist, &g_SampleArtist);
    EXPECT_EQ(g_SampleAlbum.m_dwFlags, AF_NEW | AF_FAVOURITE);
    EXPECT_EQ(g_SampleAlbum.m_lMinBitrate, 192);
    // Stops the test if an entry is missing, since at() below would throw.
    ASSERT_EQ(g_SampleAlbum.m_mapTracks.size(), 2u);
    EXPECT_EQ(g_SampleAlbum.m_mapTracks.at(1), &g_SampleTrack1);
    EXPECT_EQ(g_SampleAlbum.m_mapTracks.at(2), &g_SampleTrack2);
    EXPECT_EQ(g_SampleTrack1.m_pAlbum, &g_SampleAlbum);
    EXPECT_EQ(g_SampleTrack2.m_strFilename, "02 - Part Two.mp3");
    EXPECT_FALSE(g_SampleTrack1.m_pMJFile);

    EXPECT_EQ(ExpandAlbumTokens(DEFAULT_ICON_VIEW_TOKENS, g_SampleAlbum),
              "Harrowdene - 1975\r\nTobin Marrowby\r\n(192 kbps MP3)");
    EXPECT_EQ(ExpandAlbumTokens(DEFAULT_TILE_VIEW_TOKENS, g_SampleAlbum),
              "Tobin Marrowby - Harrowdene - 1975\r\n  192 kbps MP3, Rank 1, New, Favourite\r\n"
              "  2 Tracks, 00:36:38\r\n  /My Music/Tobin Marrowby/Harrowdene");
    EXPECT_EQ(ExpandAlbumTokens(DEFAULT_HEADING_TOKENS, g_SampleAlbum),
              "Tobin Marrowby - Harrowdene - 1975\r\n192 kbps MP3");
    EXPECT_EQ(ExpandAlbumTokens("<NewDate>", g_SampleAlbum), Locale::LongDate(2002, 1, 1));
    EXPECT_EQ(ExpandArtworkTokens("<MJArtworkDir>/<Artist> - <Album>.jpg", g_SampleAlbum, "/home/u/Cover Art"),
              "/home/u/Cover Art/Tobin Marrowby - Harrowdene.jpg");
}

TEST(ArtworkTokens, CoverArtFolderOfTheProgram)
{
    // Without a folder argument the folder comes from this setting, which is shared by the whole
    // process.
    Core().m_strMJArtworkDir = "/home/u/.local/share/sleevery/Cover Art/";
    EXPECT_EQ(ExpandArtworkTokens("<MJArtworkDir>/<Album>.jpg", g_SampleAlbum),
              "/home/u/.local/share/sleevery/Cover Art/Harrowdene.jpg");
    // Puts the shared setting back for later tests. EXPECT_EQ does not leave the test on a
    // mismatch, so this line runs either way.
    Core().m_strMJArtworkDir.clear();
}

// The same default texts are kept in two places and have to be changed together. STREQ compares
// the characters, not the pointers.
TEST(DefaultTemplates, SameAsTheGeneralSettingsDefaults)
{
    EXPECT_STREQ(DEFAULT_ICON_VIEW_TOKENS, CSleeveryCore::ICON_VIEW_TOKENS_DEFAULT);
    EXPECT_STREQ(DEFAULT_TILE_VIEW_TOKENS, CSleeveryCore::TILE_VIEW_TOKENS_DEFAULT);
}

// Spacing and order count too. A token added to either help text must be added here.
TEST(HelpTexts, Exact)
{
    EXPECT_EQ(GetArtworkTokenHelp(),
              "Supported Tokens (case insensitive):\n\n<MJArtworkDir>  <Album>  <AlbumPath>  <Artist>  <Bitrate>  "
              "<Genre>  <NumTracks>  <Type>  <Year>");
    EXPECT_EQ(GetTrackTokenHelp(),
              "Supported Tokens (case insensitive):\n\n<Album>  <Artist>  <Bitrate>  <Custom1>  <Custom2>  <Custom3>  "
              "<Duration>  <FileDate>  <Filename>  <FileSize>  <FileSize>  <Genre>  <LastPlayed>  <Name>  <Number>  "
              "<NumberEx>  <PlayCounter>  <Rating>  <Type>  <Year>");
}

} // namespace
