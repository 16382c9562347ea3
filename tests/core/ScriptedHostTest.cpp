/*
 * Drives the scripted host through the same free functions a client would use, then checks both
 * the answers and the call log the host keeps. A test first fills the host with files, a playing
 * list, search results or failures, then asks it for list, file or playback handles and works
 * through those. Client calls are logged in the order they are made, while set-up calls such as
 * AddFile and direct queries such as State leave no entry. The last test uses one host from two
 * threads, so log and playing list have to stand concurrent calls.
 */
#include "platform/FileSystem.h"
#include "support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

TEST(ScriptedHost, EveryFieldOfAFile)
{
    // The fields below get values that differ from one another, so a getter wired to the wrong
    // field shows up as a mismatch.
    CScriptedHostPtr pHost = CScriptedHost::Create();
    CScriptedFileData d;
    d.strFilename = "/a/01.mp3";
    d.strArtist = "Abba";
    d.strAlbum = "Arrival";
    d.strName = "Dancing Queen";
    d.nDuration = 231;
    d.strGenre = "Pop";
    d.nYear = 1976;
    d.strComment = "c";
    d.nBitrate = 320;
    d.nTrackNumber = 2;
    d.strCustom1 = "c1";
    d.strCustom2 = "c2";
    d.strCustom3 = "c3";
    d.nPlayCounter = 9;
    d.nRating = 4;
    d.strType = "FLAC";
    d.strLyrics = "ly";
    d.strNotes = "no";
    d.strImageFile = "/a/cover.jpg";
    d.strFileSizeText = "5 MB";
    d.strFileDateText = "today";
    d.strDurationText = "3:51";
    d.strLastPlayedText = "never";
    pHost->AddFile(d);
    const MJFilePtr p = HostGetFileByName(pHost, "/a/01.mp3");
    ASSERT_TRUE(p);
    EXPECT_EQ(FileGetFilename(p), "/a/01.mp3");
    EXPECT_EQ(FileGetArtist(p), "Abba");
    EXPECT_EQ(FileGetAlbum(p), "Arrival");
    EXPECT_EQ(FileGetName(p), "Dancing Queen");
    EXPECT_EQ(FileGetDuration(p), 231);
    EXPECT_EQ(FileGetGenre(p), "Pop");
    EXPECT_EQ(FileGetYear(p), 1976);
    EXPECT_EQ(FileGetComment(p), "c");
    EXPECT_EQ(FileGetBitrate(p), 320);
    EXPECT_EQ(FileGetTrackNumber(p), 2);
    EXPECT_EQ(FileGetCustom1(p), "c1");
    EXPECT_EQ(FileGetCustom2(p), "c2");
    EXPECT_EQ(FileGetCustom3(p), "c3");
    EXPECT_EQ(FileGetPlayCounter(p), 9);
    EXPECT_EQ(FileGetRating(p), 4);
    EXPECT_EQ(FileGetType(p), "FLAC");
    EXPECT_EQ(FileGetLyrics(p), "ly");
    EXPECT_EQ(FileGetNotes(p), "no");
    // The second argument selects the picture source: 1 answers with the image file of the record,
    // 2 with a file made from the embedded picture. This record has no embedded bytes, so 2 gives
    // an empty string instead of an error.
    EXPECT_EQ(FileGetImageFile(p, 1), "/a/cover.jpg");
    EXPECT_EQ(FileGetImageFile(p, 2), "");  // no embedded picture
    EXPECT_EQ(FileGetFileSizeText(p), "5 MB");
    EXPECT_EQ(FileGetFileDateText(p), "today");
    EXPECT_EQ(FileGetDurationText(p), "3:51");
    EXPECT_EQ(FileGetLastPlayedText(p), "never");
    // An unknown path yields a null handle and does not throw, so callers must test the handle
    // before use.
    EXPECT_FALSE(HostGetFileByName(pHost, "/a/02.mp3"));
    // The first entry is the lookup although AddFile ran before it, which shows that set-up is not
    // logged. File getters are logged with the path of their file, as the next check shows.
    EXPECT_EQ(pHost->Log().front(), "HostGetFileByName(/a/01.mp3)");
    EXPECT_EQ(pHost->Log()[1], "FileGetFilename(/a/01.mp3)");
    // Given function names, Log returns just the matching entries, still in call order and with
    // their arguments.
    EXPECT_EQ(pHost->Log({"FileGetImageFile"}),
              (std::vector<std::string>{"FileGetImageFile(/a/01.mp3,1)", "FileGetImageFile(/a/01.mp3,2)"}));
}

TEST(ScriptedHost, EmbeddedPictureGoesToANewTemporaryFile)
{
    CScriptedHostPtr pHost = CScriptedHost::Create();
    CScriptedFileData d;
    d.strFilename = "/a/01.mp3";
    // The explicit length covers four leading bytes and the eight characters of " picture", 12 in
    // all. The space also ends the \xe0 escape, which would otherwise take in a following hex
    // digit.
    d.strEmbeddedImage = std::string("\xff\xd8\xff\xe0 picture", 12);
    const MJFilePtr p = pHost->AddFile(d);
    const std::string str1 = FileGetImageFile(p, 2);
    const std::string str2 = FileGetImageFile(p, 2);
    ASSERT_FALSE(str1.empty());
    // Two requests for the same picture make two separate files. The host keeps their paths in
    // creation order but leaves the files on disk, so the test unlinks both.
    EXPECT_NE(str1, str2);
    EXPECT_EQ(FileSystem::ReadFile(str1, FileSystem::kMaxPictureBytes).value_or(""), d.strEmbeddedImage);
    EXPECT_EQ(pHost->TempFilesMade(), (std::vector<std::string>{str1, str2}));
    unlink(str1.c_str());
    unlink(str2.c_str());

    // The bytes of a host that cannot hand them over come through such a
    // file, which is gone afterwards; none is none.
    std::string strData;
    ASSERT_TRUE(FileGetImageData(p, strData));
    EXPECT_EQ(strData, d.strEmbeddedImage);
    // Two files came from the direct calls above and the third from FileGetImageData, which has
    // already deleted its own by the time it returns.
    ASSERT_EQ(pHost->TempFilesMade().size(), 3u);
    EXPECT_FALSE(FileSystem::Exists(pHost->TempFilesMade()[2]));
    d.strFilename = "/a/02.mp3";
    d.strEmbeddedImage.clear();
    // strData still holds the earlier picture here, so the check after this one proves that a file
    // without a picture empties the output as well as returning false.
    EXPECT_FALSE(FileGetImageData(pHost->AddFile(d), strData));
    EXPECT_EQ(strData, "");
}

TEST(ScriptedHost, PlayingListAndPlayback)
{
    CScriptedHostPtr pHost = CScriptedHost::Create();
    pHost->AddTrack("Abba", "Arrival", 1);
    // Starting with two entries and position 1 gives PlaylistClear something to undo: afterwards
    // the position is -1 and the count 0.
    pHost->SetPlaylist({"/x/1.mp3", "/x/2.mp3"}, 1);
    const MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(pHost);
    PlaylistClear(pList);
    EXPECT_EQ(PlaylistGetPosition(pList), -1);
    const int nBase = PlaylistGetCount(pList);
    PlaylistAddFile(pList, "/a/01.mp3", nBase + 0);
    PlaylistAddFile(pList, "/a/02.mp3", nBase + 1);
    // Inserting at 0 pushes the two earlier entries back, giving 00, 01, 02. Position 1, set
    // afterwards, therefore means 01.mp3.
    PlaylistAddFile(pList, "/a/00.mp3", 0);
    PlaylistSetPosition(pList, 1);
    const MJPlaybackPtr pPlayback = HostGetPlayback(pHost);
    EXPECT_EQ(PlaybackGetState(pPlayback), 0);
    PlaybackPlay(pPlayback);
    // Playing moves the state from 0 to 2. State, PlaylistPaths and Position are read before the
    // full log is compared, and none of them appears in it.
    EXPECT_EQ(pHost->State(), 2);
    EXPECT_EQ(pHost->PlaylistPaths(), (std::vector<std::string>{"/a/00.mp3", "/a/01.mp3", "/a/02.mp3"}));
    EXPECT_EQ(pHost->Position(), 1);
    EXPECT_EQ(pHost->Log(), (std::vector<std::string>{
                                "HostGetCurrentPlaylist()", "PlaylistClear()", "PlaylistGetPosition()",
                                "PlaylistGetCount()", "PlaylistAddFile(/a/01.mp3,0)", "PlaylistAddFile(/a/02.mp3,1)",
                                "PlaylistAddFile(/a/00.mp3,0)", "PlaylistSetPosition(1)", "HostGetPlayback()",
                                "PlaybackGetState()", "PlaybackPlay()"}));
    // Entries in and out of the library both answer with their path.
    pHost->SetLogFileReads(false);
    EXPECT_EQ(FileGetFilename(PlaylistGetFile(pList, 2)), "/a/02.mp3");
    pHost->SetPlaylist({"/music/Abba/Arrival/01.mp3"}, 0);
    EXPECT_EQ(FileGetArtist(PlaylistGetFile(pList, 0)), "Abba");
    // The list was just replaced by a single entry, so index 5 is out of range and throws instead
    // of giving a null handle.
    EXPECT_THROW(PlaylistGetFile(pList, 5), HostError);

    // From state 1, resuming leads to the same state 2 that PlaybackPlay reached from 0.
    pHost->SetState(1);
    PlaybackResume(pPlayback);
    EXPECT_EQ(pHost->State(), 2);
}

TEST(ScriptedHost, Search)
{
    CScriptedHostPtr pHost = CScriptedHost::Create();
    pHost->AddTrack("Abba", "Arrival", 1);
    pHost->AddTrack("Abba", "Arrival", 2);
    pHost->AddTrack("Queen", "Jazz", 1);
    // An empty query matches the whole library. The files come back in the order they were added,
    // so index 2 is the Queen track.
    MJFileListPtr pList = HostSearch(pHost, "");
    ASSERT_EQ(FileListGetCount(pList), 3);
    EXPECT_EQ(FileGetFilename(FileListGetFile(pList, 2)), "/music/Queen/Jazz/01.mp3");
    // The match ignores case: "abba" finds both tracks tagged "Abba".
    EXPECT_EQ(FileListGetCount(HostSearch(pHost, "artist:abba")), 2);
    // A scripted result answers this exact query text. The path that is not in the library is
    // dropped, so two paths give a count of 1.
    pHost->SetSearchResult("my list", {"/music/Queen/Jazz/01.mp3", "/not/there.mp3"});
    EXPECT_EQ(FileListGetCount(HostSearch(pHost, "my list")), 1);
    // pList still belongs to the first search and holds three files, unaffected by the later
    // searches. Index 3 is one past its end.
    EXPECT_THROW(FileListGetFile(pList, 3), HostError);
    EXPECT_EQ(pHost->Log({"HostSearch"}),
              (std::vector<std::string>{"HostSearch()", "HostSearch(artist:abba)", "HostSearch(my list)"}));
}

TEST(ScriptedHost, FailuresOnDemand)
{
    CScriptedHostPtr pHost = CScriptedHost::Create();
    const MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(pHost);
    // The two numbers mean one call let through, then one failure: "/a" succeeds, "/b" throws with
    // the given code and "/c" succeeds again.
    pHost->FailOn("PlaylistAddFile", E_OUTOFMEMORY, 1, 1);
    EXPECT_NO_THROW(PlaylistAddFile(pList, "/a", 0));
    try {
        PlaylistAddFile(pList, "/b", 1);
        ADD_FAILURE() << "no failure";
    } catch (const HostError& e) {
        EXPECT_EQ(e.Code(), E_OUTOFMEMORY);
    }
    // "/c" goes to index 1, the place "/b" was meant for, because the failed call added nothing to
    // the list.
    EXPECT_NO_THROW(PlaylistAddFile(pList, "/c", 1));
    EXPECT_EQ(pHost->PlaylistPaths(), (std::vector<std::string>{"/a", "/c"}));
    EXPECT_EQ(pHost->Log({"PlaylistAddFile"}).size(), 3u);  // the failing call is logged too

    // A function set as missing gives a null handle without throwing, unlike FailOn, which raises
    // HostError.
    pHost->SetMissing("HostGetPlayback");
    EXPECT_FALSE(HostGetPlayback(pHost));
    pHost->FailOn("HostSkinWindow", E_FAIL);
    EXPECT_THROW(HostSkinWindow(pHost, 0, -1), HostError);
    pHost->ClearFailures();
    pHost->SetSkinActive(1);
    EXPECT_EQ(HostSkinWindow(pHost, 0, -1), 1);
    HostSkinSwitch(pHost, 0);
    HostSkinSwitch(pHost, 1);
    EXPECT_EQ(pHost->SkinSwitches(), (std::vector<std::int32_t>{0, 1}));
    // A colour that was never scripted answers -1.
    EXPECT_EQ(HostGetSkinColor(pHost, "Tree", "BackColor"), -1);
}

TEST(ScriptedHost, TwoThreadsAtOnce)
{
    CScriptedHostPtr pHost = CScriptedHost::Create();
    // The library is filled before the worker starts, so its searches see all 50 tracks from the
    // first round.
    for (int i = 1; i <= 50; ++i)
        pHost->AddTrack("A", "B", i);
    // 20 rounds over 50 files make the 1000 artist reads counted at the end. The lambda holds
    // pHost by reference, so the thread must be joined before pHost goes out of scope.
    std::thread worker([&] {
        for (int k = 0; k < 20; ++k) {
            MJFileListPtr pList = HostSearch(pHost, "");
            for (int i = 0; i < FileListGetCount(pList); ++i)
                FileGetArtist(FileListGetFile(pList, i));
        }
    });
    const MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(pHost);
    // This thread alone changes the playing list, so the count is still the end index when the add
    // runs, even though the worker is calling the host in between.
    for (int i = 0; i < 500; ++i)
        PlaylistAddFile(pList, "/p", PlaylistGetCount(pList));
    // Joining first makes both totals final; counting earlier could miss reads still to come.
    worker.join();
    EXPECT_EQ(pHost->PlaylistPaths().size(), 500u);
    EXPECT_EQ(pHost->Log({"FileGetArtist"}).size(), 1000u);
}

} // namespace
