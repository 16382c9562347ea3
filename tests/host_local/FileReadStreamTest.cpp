// The scanner's own read-only TagLib stream against TagLib's FileStream:
// the same bytes for any sequence of seeks and reads, and the same tags,
// properties and pictures for real files of every format, whole, cut short
// and with tags larger than the stream's windows.

#include "LibraryMaker.h"
#include "host/local/FileReadStream.h"
#include "host/local/TagReader.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Bytes(const TagLib::ByteVector& v) { return std::string(v.data(), v.size()); }

// Everything the catalogue or the cover search could take from a file, as
// one text: tags, audio properties, the whole property map and the pictures.
std::string Describe(TagLib::FileRef& ref)
{
    TagLib::File* pFile = ref.file();
    if (!pFile)
        return "no file";
    std::ostringstream out;
    out << "valid " << pFile->isValid() << "\n";
    if (!pFile->isValid())
        return out.str();
    if (const TagLib::Tag* pTag = ref.tag())
        out << pTag->artist().to8Bit(true) << "|" << pTag->album().to8Bit(true) << "|" << pTag->title().to8Bit(true)
            << "|" << pTag->genre().to8Bit(true) << "|" << pTag->comment().to8Bit(true) << "|" << pTag->year() << "|"
            << pTag->track() << "\n";
    if (const TagLib::AudioProperties* p = ref.audioProperties())
        out << p->lengthInMilliseconds() << " ms " << p->bitrate() << " kbit/s " << p->sampleRate() << " Hz "
            << p->channels() << " ch\n";
    out << pFile->properties().toString().to8Bit(true);
    auto id3 = [&](TagLib::ID3v2::Tag* pId3) {
        if (pId3)
            out << "ID3v2 " << Bytes(pId3->render()).size() << " " << std::hash<std::string>()(Bytes(pId3->render()))
                << "\n";
    };
    if (auto* pMpeg = dynamic_cast<TagLib::MPEG::File*>(pFile))
        id3(pMpeg->ID3v2Tag());
    if (auto* pFlac = dynamic_cast<TagLib::FLAC::File*>(pFile)) {
        id3(pFlac->ID3v2Tag());
        for (const TagLib::FLAC::Picture* pPic : pFlac->pictureList())
            out << "FLAC picture " << pPic->type() << " " << Bytes(pPic->data()).size() << " "
                << std::hash<std::string>()(Bytes(pPic->data())) << "\n";
    }
    if (auto* pXiph = dynamic_cast<TagLib::Ogg::XiphComment*>(pFile->tag()))
        for (const TagLib::FLAC::Picture* pPic : pXiph->pictureList())
            out << "Xiph picture " << Bytes(pPic->data()).size() << "\n";
    if (auto* pMp4 = dynamic_cast<TagLib::MP4::File*>(pFile))
        if (pMp4->hasMP4Tag() && pMp4->tag()->contains("covr"))
            for (const TagLib::MP4::CoverArt& c : pMp4->tag()->item("covr").toCoverArtList())
                out << "covr " << Bytes(c.data()).size() << "\n";
    return out.str();
}

// The file read through TagLib's own stream and through ours.
void ExpectSameThroughBoth(const std::string& strPath)
{
    SCOPED_TRACE(strPath);
    TagLib::FileRef theirs(strPath.c_str(), true, TagLib::AudioProperties::Average);
    CFileReadStream stream(strPath);
    TagLib::FileRef ours(&stream, true, TagLib::AudioProperties::Average);
    EXPECT_EQ(Describe(ours), Describe(theirs));
}

class FileReadStreamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_dir.strPath.empty()); }
    std::string Path(const std::string& strName) const { return m_dir.strPath + "/" + strName; }

    TempDir m_dir{"sleevery-readstream"};
};

// Seeks and reads at random, and at the edges, on files around the window
// size: every answer (bytes, position, length) is FileStream's.
TEST_F(FileReadStreamTest, EverySeekAndReadAnswersAsTagLibsOwnStream)
{
    std::mt19937 random(7);
    for (const long nSize : {0L, 1L, 100L, 16L * 1024 - 1, 16L * 1024, 16L * 1024 + 1, 3L * 16 * 1024 + 7, 200000L}) {
        SCOPED_TRACE(nSize);
        std::string strData(static_cast<std::size_t>(nSize), '\0');
        for (char& c : strData)
            c = static_cast<char>(random());
        const std::string strPath = Path("bytes" + std::to_string(nSize));
        WriteFileBytes(strPath, strData);
        TagLib::FileStream theirs(strPath.c_str(), true);
        CFileReadStream ours(strPath);
        ASSERT_TRUE(ours.isOpen());
        EXPECT_TRUE(ours.readOnly());
        EXPECT_EQ(ours.length(), theirs.length());
        const long aOffsets[] = {0, 1, -1, -128, -10, nSize / 2, nSize - 1, nSize, nSize + 5, -nSize - 1, 16 * 1024};
        const unsigned long aLengths[] = {0, 1, 10, 128, 1024, 4096, 16 * 1024 - 3, 16 * 1024, 40000, 1ul << 31};
        for (int k = 0; k < 400; ++k) {
            const long nOffset = aOffsets[random() % std::size(aOffsets)];
            const auto pos = static_cast<TagLib::IOStream::Position>(random() % 3);
            SCOPED_TRACE(std::to_string(k) + ": seek " + std::to_string(nOffset) + " from " + std::to_string(pos));
            theirs.seek(nOffset, pos);
            ours.seek(nOffset, pos);
            ASSERT_EQ(ours.tell(), theirs.tell());
            const unsigned long nLength = aLengths[random() % std::size(aLengths)];
            ASSERT_EQ(Bytes(ours.readBlock(nLength)), Bytes(theirs.readBlock(nLength))) << "read " << nLength;
            ASSERT_EQ(ours.tell(), theirs.tell());
        }
    }
}

// Every file of a generated library in every format, the damaged ones too,
// then each cut short at several points.
TEST_F(FileReadStreamTest, EveryFormatReadsAsThroughTagLibsOwnStream)
{
    MkLibrary::Options make;
    make.nAlbums = 16;
    make.nTracksPerAlbum = 2;
    make.nClipMs = 300;
    make.nThreads = 2;
    make.bAlbumTags = true;
    make.vecFormats = {"mp3", "flac", "ogg", "opus", "m4a", "wav", "wv", "wma"};
    const std::string strLibrary = Path("music");
    const MkLibrary::Result result = MkLibrary::Make(strLibrary, make);
    std::vector<std::string> vecFiles;
    for (const auto& e : fs::recursive_directory_iterator(strLibrary))
        if (e.is_regular_file() && LocalTagReader::IsAudioName(e.path().filename().string()))
            vecFiles.push_back(e.path().string());
    ASSERT_GE(vecFiles.size(), result.vecTracks.size());
    std::set<std::string> setFormats;
    for (const std::string& strPath : vecFiles) {
        setFormats.insert(fs::path(strPath).extension().string());
        ExpectSameThroughBoth(strPath);
    }
    EXPECT_EQ(setFormats.size(), 8u);

    // Cut short: nothing, a header, half, all but the last byte.
    int nCut = 0;
    for (const std::string& strPath : vecFiles) {
        const std::string strData = ReadFileBytes(strPath);
        for (const std::size_t nKeep : {std::size_t(0), std::size_t(12), strData.size() / 2, strData.size() - 1}) {
            const std::string strCut = Path("cut" + std::to_string(nCut++) + fs::path(strPath).extension().string());
            WriteFileBytes(strCut, strData.substr(0, std::min(nKeep, strData.size())));
            ExpectSameThroughBoth(strCut);
        }
    }
}

// Tags larger than the windows (a large picture at the start, as tag
// editors write them): read whole, as before.
TEST_F(FileReadStreamTest, TagsLargerThanTheWindowsReadWhole)
{
    std::mt19937 random(3);
    std::string strPicture(300 * 1024, '\0');
    for (char& c : strPicture)
        c = static_cast<char>(random());
    const TagLib::ByteVector picture(strPicture.data(), static_cast<unsigned int>(strPicture.size()));
    for (const char* pszFormat : {"mp3", "flac"}) {
        const std::string strPath = Path(std::string("big.") + pszFormat);
        WriteFileBytes(strPath, MkLibrary::EncodeClip(pszFormat, 300));
        if (std::string(pszFormat) == "mp3") {
            TagLib::MPEG::File f(strPath.c_str());
            auto* pFrame = new TagLib::ID3v2::AttachedPictureFrame;
            pFrame->setMimeType("image/jpeg");
            pFrame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
            pFrame->setPicture(picture);
            f.ID3v2Tag(true)->addFrame(pFrame);
            f.ID3v2Tag()->setTitle("Large");
            ASSERT_TRUE(f.save());
        } else {
            TagLib::FLAC::File f(strPath.c_str());
            auto* pPic = new TagLib::FLAC::Picture;
            pPic->setMimeType("image/jpeg");
            pPic->setType(TagLib::FLAC::Picture::FrontCover);
            pPic->setData(picture);
            f.addPicture(pPic);
            f.xiphComment(true)->setTitle("Large");
            ASSERT_TRUE(f.save());
        }
        ASSERT_GT(fs::file_size(strPath), strPicture.size());
        ExpectSameThroughBoth(strPath);
        LocalTags tags;
        ASSERT_TRUE(LocalTagReader::Read(strPath, tags));
        EXPECT_EQ(*tags.strTitle, "Large");
        EXPECT_GT(tags.nDuration + tags.nBitrate, 0);
    }
}

// Paths that are no file to read: not open, and the reader says so rather
// than waiting (a FIFO) or reading a folder.
TEST_F(FileReadStreamTest, WhatIsNoRegularFileIsNotOpened)
{
    const std::string strFifo = Path("pipe.mp3");
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
    const std::string strDir = Path("folder.flac");
    fs::create_directory(strDir);
    const std::string strLink = Path("dangling.ogg");
    fs::create_symlink(Path("nowhere.ogg"), strLink);
    for (const std::string& strPath : {strFifo, strDir, strLink, Path("missing.mp3")}) {
        SCOPED_TRACE(strPath);
        CFileReadStream stream(strPath);
        EXPECT_FALSE(stream.isOpen());
        EXPECT_EQ(stream.length(), 0);
        EXPECT_EQ(stream.readBlock(100).size(), 0u);
        LocalTags tags;
        EXPECT_FALSE(LocalTagReader::Read(strPath, tags));
    }
}

// A scan into an empty catalogue takes each file's size and time from its
// reader: those of the file it opened, else of what is at the path now,
// else none.
TEST_F(FileReadStreamTest, TheReaderStampsWhatItRead)
{
    const std::string strFile = Path("clip.ogg");
    WriteFileBytes(strFile, MkLibrary::EncodeClip("ogg", 300));
    struct timespec ts[2] = {{0, UTIME_OMIT}, {1234567890, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, strFile.c_str(), ts, 0), 0);
    const std::string strFifo = Path("pipe.mp3");
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, strFifo.c_str(), ts, 0), 0);
    struct Case {
        std::string strPath;
        bool bAudio;
        std::int64_t nSize;
    } const aCases[] = {
        {strFile, true, static_cast<std::int64_t>(fs::file_size(strFile))},
        {strFifo, false, 0},
        {Path("missing.mp3"), false, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.strPath);
        LocalTrack t;
        t.nSize = t.nMtime = -1;
        EXPECT_EQ(LocalTagReader::Read(c.strPath, t.tags, &t), c.bAudio);
        EXPECT_EQ(t.nSize, c.nSize);
        EXPECT_EQ(t.nMtime, c.strPath.ends_with("missing.mp3") ? 0 : 1234567890123456789);
    }
}

// A file cut short or grown while it is read: reads give what the file
// holds, within the size it had when opened.
TEST_F(FileReadStreamTest, AFileChangedWhileReadGivesWhatItHolds)
{
    const std::string strPath = Path("changing.mp3");
    const std::string strClip = MkLibrary::EncodeClip("mp3", 300);
    ASSERT_GT(strClip.size(), 1000u);
    WriteFileBytes(strPath, strClip);
    CFileReadStream stream(strPath);
    ASSERT_EQ(stream.length(), static_cast<long>(strClip.size()));
    ASSERT_EQ(truncate(strPath.c_str(), 500), 0);
    stream.seek(400);
    EXPECT_EQ(Bytes(stream.readBlock(1000)), strClip.substr(400, 100));
    EXPECT_EQ(stream.tell(), 500);
    EXPECT_EQ(stream.readBlock(10).size(), 0u);
    // Grown to twice its size: the end is still where it was at opening.
    WriteFileBytes(strPath, strClip + strClip);
    stream.seek(-10, TagLib::IOStream::End);
    EXPECT_EQ(Bytes(stream.readBlock(100)), strClip.substr(strClip.size() - 10));
    EXPECT_EQ(stream.tell(), static_cast<long>(strClip.size()));
}

} // namespace
