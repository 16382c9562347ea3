/*
 * Builds a made-up music library on disk: folders of short tagged tone clips, cover pictures,
 * optional damaged files and a manifest. Plan first decides every name, tag and path from a seed
 * without touching the disk. Write then encodes one clip per format with GStreamer, lets several
 * threads tag copies of it in memory with TagLib, and saves each copy under its planned path.
 * Clips and pictures are both encoded through RunToBytes, which sends a pipeline's output through
 * a temporary file. A track finds its album by index in the result's album list, so the order of
 * that list must not change between planning and writing. Encoding, tagging and write errors reach
 * the caller as exceptions.
 */
#include "LibraryMaker.h"

#include <gst/gst.h>

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace MkLibrary {

namespace {

// Small deterministic generator; its sequence is the same everywhere.
class Rng {
public:
    // The added 1 gives seed 0 a state of 1. A state of 0 would stay 0 for ever, since shifting
    // and xoring zero gives zero.
    explicit Rng(std::uint64_t nSeed) : m_n(nSeed * 0x9E3779B97F4A7C15ull + 1) {}
    // Steps the 64-bit state and returns its bits 16 to 47. Changing a shift or the order of the
    // steps changes the library that a given seed produces.
    std::uint32_t Next()
    {
        m_n ^= m_n << 13;
        m_n ^= m_n >> 7;
        m_n ^= m_n << 17;
        return static_cast<std::uint32_t>(m_n >> 16);
    }
    // Gives 0 to n - 1 by remainder: a draw of 10 with n = 3 gives 1. For n of 0 or less it gives
    // 0 and does not advance the generator.
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
    template <std::size_t N>
    const char* Pick(const char* const (&a)[N]) { return a[Below(static_cast<int>(N))]; }

private:
    std::uint64_t m_n;
};

const char* const kAdjectives[] = {
    "Silver", "Quiet", "Electric", "Broken", "Golden", "Hollow", "Velvet", "Northern",
    "Crimson", "Distant", "Paper", "Wild", "Midnight", "Glass", "Lonely", "Bright",
    "Frozen", "Scarlet", "Amber", "Restless", "Hidden", "Falling", "Copper", "Early"};
const char* const kNouns[] = {
    "Harbour", "Lights", "Rivers", "Engines", "Gardens", "Wolves", "Echoes", "Mirrors",
    "Horizon", "Lanterns", "Orchard", "Signals", "Tides", "Satellites", "Pines", "Cathedral",
    "Meadows", "Machines", "Shadows", "Islands", "Comets", "Bridges", "Letters", "Winters"};
const char* const kFirst[] = {
    "Anna", "Ben", "Clara", "David", "Elena", "Frank", "Grace", "Hugo", "Iris", "Jonas",
    "Karin", "Leo", "Maya", "Nils", "Olga", "Paul", "Rosa", "Sven", "Tara", "Viktor"};
const char* const kLast[] = {
    "Berg", "Costa", "Dahl", "Evans", "Fischer", "Garcia", "Holm", "Ito", "Jensen", "Keller",
    "Lind", "Moreau", "Novak", "Olsen", "Petrov", "Quinn", "Rossi", "Stone", "Torres", "Weber"};
const char* const kGenres[] = {
    "Rock", "Jazz", "Folk", "Electronic", "Classical", "Pop", "Blues", "Ambient", "Soul", "Country"};

// Used when the options name no formats. Neighbours differ, also from the last entry back to the
// first, so consecutive albums never share a format here.
const char* const kRotation[] = {"mp3", "flac", "ogg", "m4a", "mp3", "opus", "flac", "wv", "mp3", "wav"};

std::string ArtistName(Rng& rng)
{
    if (rng.Below(3) == 0)
        return std::string(rng.Pick(kFirst)) + " " + rng.Pick(kLast);
    return std::string("The ") + rng.Pick(kAdjectives) + " " + rng.Pick(kNouns);
}

// The three forms are drawn equally often but differ in size: 24 x 24 = 576 names for the first,
// only 24 for "Songs for", 13824 for the last. Repeats are therefore common, and uniqueAlbumName
// in Plan filters them.
std::string AlbumName(Rng& rng)
{
    switch (rng.Below(3)) {
    case 0: return std::string(rng.Pick(kAdjectives)) + " " + rng.Pick(kNouns);
    case 1: return std::string("Songs for ") + rng.Pick(kNouns);
    default: return std::string("The ") + rng.Pick(kNouns) + " of " + rng.Pick(kAdjectives) + " " + rng.Pick(kNouns);
    }
}

std::string TitleName(Rng& rng)
{
    if (rng.Below(2) == 0)
        return std::string(rng.Pick(kAdjectives)) + " " + rng.Pick(kNouns);
    return std::string(rng.Pick(kNouns)) + " in the " + rng.Pick(kNouns);
}

// Changes only a to z, whatever the locale. The bytes of a multi-byte UTF-8 letter are all above
// that range and pass through unchanged. Plan uses the result as a key where letter case must not
// count.
std::string AsciiUpper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Pads to at least two digits and never cuts: 7 gives "07" and 123 gives "123".
std::string TwoDigits(int n)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "%02d", n);
    return sz;
}

// Replaces an existing file. The folder must already exist, since the stream does not create it; a
// failed open and a failed write both end in the one check below.
void WriteBytes(const std::string& strPath, const std::string& strData)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(strData.data(), static_cast<std::streamsize>(strData.size()));
    if (!out)
        throw std::runtime_error("cannot write " + strPath);
}

// A file that cannot be opened gives an empty string, which RunToBytes reports as an encoder that
// wrote nothing. The extra parentheses keep the line from being read as a function declaration.
std::string ReadBytes(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return s;
}

void InitGst()
{
    static std::once_flag once;
    // If the start fails, the exception leaves the flag unset, so the next caller tries again
    // instead of going on without GStreamer.
    std::call_once(once, [] {
        GError* pErr = nullptr;
        if (!gst_init_check(nullptr, nullptr, &pErr)) {
            std::string str = pErr ? pErr->message : "unknown error";
            if (pErr)
                g_error_free(pErr);
            throw std::runtime_error("GStreamer does not start: " + str);
        }
    });
}

// Runs a pipeline that ends by itself and writes into strOut.
void RunPipeline(const std::string& strDescription)
{
    InitGst();
    GError* pErr = nullptr;
    GstElement* pPipeline = gst_parse_launch(strDescription.c_str(), &pErr);
    // GStreamer can return a partly built pipeline together with an error, so either sign counts
    // as failure and both objects are released.
    if (!pPipeline || pErr) {
        std::string str = pErr ? pErr->message : "cannot build pipeline";
        if (pErr)
            g_error_free(pErr);
        if (pPipeline)
            gst_object_unref(pPipeline);
        throw std::runtime_error(str + " (" + strDescription + ")");
    }
    gst_element_set_state(pPipeline, GST_STATE_PLAYING);
    GstBus* pBus = gst_element_get_bus(pPipeline);
    // Waits for the end of the stream or an error, whichever comes first. A null message means
    // that neither came within 60 seconds.
    GstMessage* pMsg = gst_bus_timed_pop_filtered(pBus, 60 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    std::string strError;
    if (!pMsg)
        strError = "encoding timed out";
    else if (GST_MESSAGE_TYPE(pMsg) == GST_MESSAGE_ERROR) {
        GError* pE = nullptr;
        gst_message_parse_error(pMsg, &pE, nullptr);
        strError = pE ? pE->message : "encoding failed";
        if (pE)
            g_error_free(pE);
    }
    if (pMsg)
        gst_message_unref(pMsg);
    gst_object_unref(pBus);
    // An element must be back in the NULL state before its last reference goes. This also makes
    // the sink close its file, so RunToBytes reads finished output. The error is thrown only after
    // this cleanup, so the failing path releases everything as well.
    gst_element_set_state(pPipeline, GST_STATE_NULL);
    gst_object_unref(pPipeline);
    if (!strError.empty())
        throw std::runtime_error(strError + " (" + strDescription + ")");
}

// Creates an empty file under a fresh name and returns its path; the caller has to delete it.
// mkstemps overwrites the six X's in place, so it needs a writable, null-terminated copy, and it
// takes the suffix length (4 for ".mp3") to find them.
std::string TempPath(const std::string& strSuffix)
{
    std::string strTemplate = (fs::temp_directory_path() / ("sleevery-mklib-XXXXXX" + strSuffix)).string();
    std::vector<char> buf(strTemplate.begin(), strTemplate.end());
    buf.push_back('\0');
    int fd = mkstemps(buf.data(), static_cast<int>(strSuffix.size()));
    if (fd < 0)
        throw std::runtime_error("cannot make a temporary file");
    // Only the name is needed, as filesink opens the path itself. The file stays, which keeps the
    // name taken.
    close(fd);
    return buf.data();
}

// strHead is a pipeline without its sink; this adds one that writes to a temporary file and
// returns that file's bytes. The file is removed on success and on failure alike.
std::string RunToBytes(const std::string& strHead, const std::string& strSuffix)
{
    std::string strTemp = TempPath(strSuffix);
    try {
        RunPipeline(strHead + " ! filesink location=\"" + strTemp + "\"");
    } catch (...) {
        fs::remove(strTemp);
        throw;
    }
    std::string strData = ReadBytes(strTemp);
    fs::remove(strTemp);
    if (strData.empty())
        throw std::runtime_error("encoder wrote nothing for " + strSuffix);
    return strData;
}

// The length is passed on its own so that zero bytes inside pictures and clips do not end the data
// early.
TagLib::ByteVector Bv(const std::string& s)
{
    return TagLib::ByteVector(s.data(), static_cast<unsigned int>(s.size()));
}

// The encoding is named because TagLib otherwise takes a std::string as Latin-1, which would turn
// "é" into two letters.
TagLib::String Str(const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); }

// POPM value for 0..5 stars.
int PopmValue(int nStars)
{
    static const int an[] = {0, 1, 64, 128, 196, 255};
    // Values outside the range are clamped: -1 gives 0 and 7 gives 255.
    return an[nStars < 0 ? 0 : nStars > 5 ? 5 : nStars];
}

// Adds what Properties leaves out for mp3 and wav: the rating and the pictures. The tag takes
// ownership of every frame added, so none is deleted here. A null pstrCover means no pictures at
// all, not even the back cover.
void AddId3Extras(TagLib::ID3v2::Tag* pTag, const Track& t, const std::string* pstrCover)
{
    if (!pTag)
        return;
    // An unrated track gets no rating frame at all, rather than one holding 0.
    if (t.nRating > 0) {
        auto* pPop = new TagLib::ID3v2::PopularimeterFrame();
        pPop->setEmail("sleevery");
        pPop->setRating(PopmValue(t.nRating));
        pTag->addFrame(pPop);
    }
    if (pstrCover) {
        // A back cover first, so readers must pick the front one.
        auto* pBack = new TagLib::ID3v2::AttachedPictureFrame();
        pBack->setMimeType("image/jpeg");
        pBack->setType(TagLib::ID3v2::AttachedPictureFrame::BackCover);
        // Runs on the writer threads too, but MakeJpeg caches by colour and size, so this small
        // picture is not encoded again for each track.
        pBack->setPicture(Bv(MakeJpeg(0x202020, 8)));
        pTag->addFrame(pBack);
        auto* pPic = new TagLib::ID3v2::AttachedPictureFrame();
        pPic->setMimeType("image/jpeg");
        pPic->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        pPic->setPicture(Bv(*pstrCover));
        pTag->addFrame(pPic);
    }
}

// The caller must hand the picture to addPicture, of a FLAC file or a Xiph comment, which then
// owns it.
TagLib::FLAC::Picture* FlacPicture(const std::string& strData)
{
    auto* p = new TagLib::FLAC::Picture();
    p->setType(TagLib::FLAC::Picture::FrontCover);
    p->setMimeType("image/jpeg");
    p->setData(Bv(strData));
    return p;
}

// Builds the tags that all formats share. Empty texts and numbers of 0 leave their key out, so a
// field that is not set is absent from the file, not blank. For the disc, a text in strDisc such
// as "1/2" wins over the number in nDisc. bRatingProperty is true for flac, ogg, opus and wv; mp3,
// wav and m4a get their rating in TagClip by other means.
TagLib::PropertyMap Properties(const Track& t, bool bRatingProperty)
{
    TagLib::PropertyMap map;
    auto set = [&](const char* pszKey, const std::string& s) {
        if (!s.empty())
            map.replace(pszKey, TagLib::StringList(Str(s)));
    };
    set("ARTIST", t.strArtist);
    set("TITLE", t.strTitle);
    set("ALBUM", t.strAlbum);
    set("GENRE", t.strGenre);
    set("COMMENT", t.strComment);
    set("LYRICS", t.strLyrics);
    set("CUSTOM1", t.strCustom1);
    if (t.nYear > 0)
        set("DATE", std::to_string(t.nYear));
    if (t.nTrack > 0)
        set("TRACKNUMBER", std::to_string(t.nTrack));
    set("DISCNUMBER", !t.strDisc.empty() ? t.strDisc : t.nDisc > 0 ? std::to_string(t.nDisc) : std::string());
    set("ALBUMARTIST", t.strAlbumArtist);
    if (t.bCompilation)
        set("COMPILATION", "1");
    // Stars are written on a scale of 100, so 3 stars become "60".
    if (bRatingProperty && t.nRating > 0)
        set("RATING", std::to_string(t.nRating * 20));
    return map;
}

// Tags a copy of the template in memory and returns the file's bytes.
std::string TagClip(const std::string& strFormat, const std::string& strTemplate, const Track& t,
                    const std::string* pstrCover)
{
    // The stream holds its own copy of the clip, and saving changes that copy alone. The same
    // template can thus serve every track of its format.
    TagLib::ByteVectorStream stream(Bv(strTemplate));
    bool bOk = false;
    if (strFormat == "mp3") {
        TagLib::MPEG::File f(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        f.setProperties(Properties(t, false));
        AddId3Extras(f.ID3v2Tag(true), t, pstrCover);
        // Leaves ID3v2 as the only tag in the file, so no second tag can hold different values.
        bOk = f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers);
    } else if (strFormat == "flac") {
        TagLib::FLAC::File f(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        f.setProperties(Properties(t, true));
        if (pstrCover)
            f.addPicture(FlacPicture(*pstrCover));
        bOk = f.save();
    } else if (strFormat == "ogg" || strFormat == "opus") {
        // The tag pointer is taken from the concrete Vorbis or Opus file, since the shared base
        // class does not offer the Xiph comment that addPicture needs. After that both formats go
        // the same way.
        std::unique_ptr<TagLib::Ogg::File> pFile;
        TagLib::Ogg::XiphComment* pTag = nullptr;
        if (strFormat == "ogg") {
            auto* p = new TagLib::Ogg::Vorbis::File(&stream, false);
            pTag = p->tag();
            pFile.reset(p);
        } else {
            auto* p = new TagLib::Ogg::Opus::File(&stream, false);
            pTag = p->tag();
            pFile.reset(p);
        }
        pFile->setProperties(Properties(t, true));
        if (pstrCover && pTag)
            pTag->addPicture(FlacPicture(*pstrCover));
        bOk = pFile->save();
    } else if (strFormat == "m4a") {
        TagLib::MP4::File f(&stream, false);
        f.setProperties(Properties(t, false));
        // Free-form items, which TagLib's property map does not write here.
        auto freeform = [&](const char* pszName, const std::string& strValue) {
            if (!strValue.empty())
                f.tag()->setItem(std::string("----:com.apple.iTunes:") + pszName,
                                 TagLib::MP4::Item(TagLib::StringList(Str(strValue))));
        };
        // CUSTOM1 is also in the property map above; this writes it as an item of its own.
        freeform("CUSTOM1", t.strCustom1);
        // The same scale of 20 per star as in Properties, which was called without the rating for
        // this format.
        if (t.nRating > 0)
            freeform("RATING", std::to_string(t.nRating * 20));
        if (pstrCover && f.tag()) {
            TagLib::MP4::CoverArtList list;
            list.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, Bv(*pstrCover)));
            f.tag()->setItem("covr", TagLib::MP4::Item(list));
        }
        bOk = f.save();
    } else if (strFormat == "wav") {
        TagLib::RIFF::WAV::File f(&stream, false);
        f.ID3v2Tag()->setProperties(Properties(t, false));
        AddId3Extras(f.ID3v2Tag(), t, pstrCover);
        // Saves the ID3v2 tag alone, without a RIFF INFO list beside it.
        bOk = f.save(TagLib::RIFF::WAV::File::ID3v2);
    } else if (strFormat == "wma") {
        // Not in the standard rotation; no picture is written.
        TagLib::ASF::File f(&stream, false);
        f.setProperties(Properties(t, false));
        bOk = f.save();
    } else if (strFormat == "wv") {
        TagLib::WavPack::File f(&stream, false);
        TagLib::APE::Tag* pTag = f.APETag(true);
        pTag->setProperties(Properties(t, true));
        if (pstrCover) {
            TagLib::ByteVector data("cover.jpg");
            // An APE cover item is a file name, a zero byte and then the picture. Building the
            // vector from the literal leaves out its terminator, so the zero has to be added by
            // hand.
            data.append('\0');
            data.append(Bv(*pstrCover));
            pTag->setData("Cover Art (Front)", data);
        }
        bOk = f.save();
    } else {
        throw std::runtime_error("no tagger for format " + strFormat);
    }
    if (!bOk)
        throw std::runtime_error("TagLib could not tag a " + strFormat + " clip");
    const TagLib::ByteVector* pData = stream.data();
    // Copies the bytes out, since the data belongs to the local stream and goes with it on return.
    return std::string(pData->data(), pData->size());
}

// Tabs and line breaks become spaces, so a name cannot add a column or a line to the manifest.
std::string Tsv(const std::string& s)
{
    std::string r;
    for (char c : s)
        r += (c == '\t' || c == '\n') ? ' ' : c;
    return r;
}

} // namespace

// Encodes a quiet mono sine tone with the encoder for the format and returns the whole file, still
// untagged. An unknown format throws before any pipeline is built.
std::string EncodeClip(const std::string& strFormat, int nClipMs)
{
    int nRate = 44100;
    std::string strEncoder;
    if (strFormat == "mp3")
        strEncoder = "lamemp3enc target=bitrate bitrate=64 cbr=true";
    else if (strFormat == "flac")
        strEncoder = "flacenc";
    else if (strFormat == "ogg")
        strEncoder = "vorbisenc quality=0.1 ! oggmux";
    else if (strFormat == "opus") {
        // Opus does not take 44100 Hz, and the pipeline converts sample formats but does not
        // resample, so the source itself must run at a rate the encoder accepts.
        nRate = 48000;
        strEncoder = "opusenc bitrate=32000 ! oggmux";
    } else if (strFormat == "m4a")
        strEncoder = "avenc_aac bitrate=64000 ! mp4mux";
    else if (strFormat == "wav") {
        // Wav is stored uncompressed here: at this rate one second takes 22050 x 2 = 44100 bytes,
        // half of what 44100 Hz would need.
        nRate = 22050;
        strEncoder = "wavenc";
    } else if (strFormat == "wv")
        strEncoder = "wavpackenc";
    else if (strFormat == "wma")
        strEncoder = "avenc_wmav2 bitrate=64000 ! avmux_asf";
    else
        throw std::runtime_error("no encoder for format " + strFormat);
    // One buffer lasts 10 ms, because it holds a hundredth of the rate in samples. A clip of 1000
    // ms is 100 buffers of 441 samples at 44100 Hz; 25 ms is cut to 2 buffers, and anything under
    // 10 ms still gets one.
    int nBuffers = std::max(1, nClipMs / 10);
    std::string strHead = "audiotestsrc wave=sine freq=440 volume=0.1 num-buffers=" + std::to_string(nBuffers) +
        " samplesperbuffer=" + std::to_string(nRate / 100) + " ! audio/x-raw,format=S16LE,channels=1,rate=" +
        std::to_string(nRate) + " ! audioconvert ! " + strEncoder;
    return RunToBytes(strHead, "." + strFormat);
}

// Returns a square picture of one colour, nSize pixels wide. Results are kept for the life of the
// process, one for each pair of colour and size.
std::string MakeJpeg(std::uint32_t nRgb, int nSize)
{
    char szColour[16];
    // Puts an opaque alpha byte before the colour: 0x202020 becomes "0xff202020". The mask and the
    // zero padding keep it at six colour digits.
    std::snprintf(szColour, sizeof szColour, "0xff%06x", nRgb & 0xffffffu);
    std::string strHead = "videotestsrc num-buffers=1 pattern=solid-color foreground-color=" + std::string(szColour) +
        " ! video/x-raw,format=I420,width=" + std::to_string(nSize) + ",height=" + std::to_string(nSize) +
        " ! jpegenc quality=80";
    static std::mutex mtx;
    static std::map<std::pair<std::uint32_t, int>, std::string> cache;
    {
        std::lock_guard lock(mtx);
        auto it = cache.find({nRgb, nSize});
        if (it != cache.end())
            return it->second;
    }
    // The lock is not held while encoding, so other pictures need not wait. Two threads may both
    // encode a missing picture; the later one then simply replaces the entry.
    std::string strData = RunToBytes(strHead, ".jpg");
    std::lock_guard lock(mtx);
    cache[{nRgb, nSize}] = strData;
    return strData;
}

// Decides the whole library in memory. Special cases are chosen by the album index modulo
// different primes, so they depend on the position and not on the draws. A repeated album, a
// compilation and a re-cased artist exclude one another; two discs, a missing album name and a
// missing artist are then decided on top of that.
Result Plan(const Options& options)
{
    Result result;
    // One generator serves all names in turn, so adding or removing a draw shifts everything drawn
    // after it.
    Rng rng(options.nSeed);
    std::vector<std::string> vecFormats = options.vecFormats;
    if (vecFormats.empty())
        vecFormats.assign(std::begin(kRotation), std::end(kRotation));
    int nTracksPer = std::max(1, options.nTracksPerAlbum);
    std::map<std::string, int> mapFolderUse;

    // Album names are unique (letter case ignored) unless a case asks for a
    // repeat, so the manifest names each album once.
    std::set<std::string> setAlbumNames;
    // Tries up to 50 plain names and stops at the first unused one. If all were taken, the second
    // loop draws again with a growing number at the end, as in "Songs for Tides 2", until a name
    // is free.
    auto uniqueAlbumName = [&] {
        std::string strName;
        for (int nTry = 0; nTry < 50; ++nTry) {
            strName = AlbumName(rng);
            if (!setAlbumNames.count(AsciiUpper(strName)))
                break;
        }
        for (int n = 2; setAlbumNames.count(AsciiUpper(strName)); ++n)
            strName = AlbumName(rng) + " " + std::to_string(n);
        setAlbumNames.insert(AsciiUpper(strName));
        return strName;
    };
    std::set<std::string> setUnnamed;  // artist and format of the unnamed albums
    for (int i = 0; i < options.nAlbums; ++i) {
        Album a;
        a.strArtist = ArtistName(rng);
        a.strAlbum = uniqueAlbumName();
        a.strGenre = rng.Pick(kGenres);
        a.nYear = 1960 + rng.Below(60);
        a.strFormat = vecFormats[static_cast<std::size_t>(i) % vecFormats.size()];
        a.nTracks = nTracksPer;
        static const char* const kCovers[] = {"folder.jpg", "front", "embedded", "none"};
        // Covers change with every album, formats in their own cycle. With the ten standard
        // formats the pairs repeat after 20 albums; album 10, for example, is an mp3 with an
        // embedded cover.
        a.strCover = kCovers[i % 4];
        std::string strSuffix;

        if (i % 19 == 9 && i > 0 && vecFormats.size() > 1) {
            // The same album text once more, in another format.
            const Album& prev = result.vecAlbums.back();
            // The names drawn for this album are dropped, but the draws were made and its unique
            // name stays reserved.
            a.strArtist = prev.strArtist;
            a.strAlbum = prev.strAlbum;
            a.bCompilation = prev.bCompilation;
            std::size_t n = static_cast<std::size_t>(i) % vecFormats.size();
            // Takes the next format in the list, or the one after that if the previous album
            // already has it. In the standard rotation album 9 looks at entry 0, mp3, which is
            // album 8's format, and so becomes flac.
            a.strFormat = vecFormats[(n + 1) % vecFormats.size()] == prev.strFormat
                ? vecFormats[(n + 2) % vecFormats.size()] : vecFormats[(n + 1) % vecFormats.size()];
            strSuffix = " [" + AsciiUpper(a.strFormat) + "]";
        } else if (i % 7 == 3) {
            // Only the album carries this artist; each of its tracks draws a name of its own
            // below.
            a.bCompilation = true;
            a.strArtist = "Various Artists";
        } else if (i % 23 == 10 && i > 0) {
            // The artist of the album before, in another letter case.
            a.strArtist = AsciiUpper(result.vecAlbums.back().strArtist);
        }
        // Not for compilations: a build cuts a compilation whose numbers
        // restart into one album per artist, so the manifest would not say
        // what a build makes of it.
        if (i % 11 == 5 && nTracksPer >= 2 && !a.bCompilation)
            a.nDiscs = 2;
        // A build groups every unnamed album of a type together and cuts the
        // group by artist, so an unnamed album always has one artist.
        if (i % 13 == 6 && !a.bCompilation &&
            setUnnamed.insert(AsciiUpper(a.strArtist) + "\t" + a.strFormat).second)
            a.strAlbum.clear();
        // An album that has just lost its name keeps its artist here.
        if (i % 17 == 8 && !a.bCompilation && !a.strAlbum.empty())
            a.strArtist.clear();

        // The "Unknown" names and "Compilations" appear only in the path. The tags keep the real
        // values, so a missing artist or album name stays missing there.
        std::string strArtistFolder = a.bCompilation ? "Compilations"
            : a.strArtist.empty() ? "Unknown Artist" : a.strArtist;
        std::string strAlbumFolder = (a.strAlbum.empty() ? "Unknown Album" : a.strAlbum) + strSuffix;
        std::string strFolder = strArtistFolder + "/" + strAlbumFolder;
        // The key ignores letter case, so two folders never differ by case alone, which some file
        // systems could not keep apart. The first use keeps the plain name; on the second the
        // count has risen to 2 and " (2)" is added.
        int& nUse = mapFolderUse[AsciiUpper(strFolder)];
        if (nUse++ > 0)
            strFolder += " (" + std::to_string(nUse) + ")";
        a.strFolder = strFolder;

        // Rounds up, so the first disc takes the odd track: 5 tracks on 2 discs give 3 and 2.
        int nPerDisc = (a.nTracks + a.nDiscs - 1) / a.nDiscs;
        for (int n = 0; n < a.nTracks; ++n) {
            Track t;
            t.nAlbum = i;
            t.strAlbum = a.strAlbum;
            t.strArtist = a.bCompilation ? ArtistName(rng) : a.strArtist;
            t.strTitle = TitleName(rng);
            t.strGenre = a.strGenre;
            t.nYear = a.nYear;
            // With 3 tracks per disc, n = 3 gives disc 1 + 3 / 3 = 2 and track 1 + 3 % 3 = 1. An
            // album with one disc gets 0, which writes no disc tag.
            t.nDisc = a.nDiscs > 1 ? 1 + n / nPerDisc : 0;
            t.nTrack = a.nDiscs > 1 ? 1 + n % nPerDisc : n + 1;
            t.strComment = "Made by sleevery-mklibrary";
            if (n == 0)
                t.strLyrics = "Words of " + t.strTitle;
            // Runs from 0 to 5 and starts again at the seventh track, so six tracks cover unrated
            // and every number of stars.
            t.nRating = n % 6;
            // Unique for each track made in this loop: "C1-12-3" is the third track of the album
            // with index 12.
            t.strCustom1 = "C1-" + std::to_string(i) + "-" + std::to_string(n + 1);
            t.bEmbeddedCover = a.strCover == "embedded";
            std::string strName = (a.nDiscs > 1 ? std::to_string(t.nDisc) + "-" : std::string()) +
                TwoDigits(t.nTrack) + " " + t.strTitle;
            // Only the last track of the first album is changed. Its title tag holds the same word
            // in valid UTF-8, so just the path is odd, and strOddName tells the caller which path
            // that is.
            if (options.bOddNames && i == 0 && n == a.nTracks - 1) {
                // A Latin-1 byte in the name: not valid UTF-8.
                t.strTitle = "Caf\xC3\xA9";
                strName = TwoDigits(t.nTrack) + " Caf\xE9";
                result.strOddName = strFolder + "/" + strName + "." + a.strFormat;
            }
            t.strPath = strFolder + "/" + strName + "." + a.strFormat;
            // Without this option the files carry no album artist or compilation tag, although the
            // manifest still marks the compilations.
            if (options.bAlbumTags) {
                t.strAlbumArtist = a.strArtist;
                t.bCompilation = a.bCompilation;
            }
            result.vecTracks.push_back(std::move(t));
        }
        result.vecAlbums.push_back(std::move(a));
    }
    if (options.bAlbumTagCases) {
        Result cases = AlbumTagCases(vecFormats.front(), "Tagged/");
        const int nFirst = static_cast<int>(result.vecAlbums.size());
        for (Track& t : cases.vecTracks) {
            // The cases count their albums from 0. Moved behind 100 planned albums, their album 0
            // becomes 100, and Write looks the album up by this number.
            t.nAlbum += nFirst;
            result.vecTracks.push_back(std::move(t));
        }
        for (Album& a : cases.vecAlbums)
            result.vecAlbums.push_back(std::move(a));
    }

    if (options.bDamaged && options.nAlbums > 0) {
        static const char* const kDamaged[] = {"Empty.mp3", "Noise.flac", "Cut.m4a", "Notes.ogg"};
        // Every kind in a small library, one in 25 albums in a large one.
        int nDamaged = std::max(4, options.nAlbums / 25);
        for (int k = 0; k < nDamaged; ++k) {
            // With 100 albums the four files go to albums 0, 25, 50 and 75. With 10 they go to 0,
            // 5, 0 and 5, where the differing names keep them apart. The modulo uses the planned
            // count, so the tag cases added above get none.
            const Album& a = result.vecAlbums[static_cast<std::size_t>((k * 25) % options.nAlbums)];
            result.vecDamaged.push_back(a.strFolder + "/99 " + kDamaged[k % 4]);
        }
    }
    return result;
}

// Returns a fixed list of albums that test how album artist, compilation and disc tags group
// tracks; nothing is random. The prefix is put straight before each folder, so it must end in a
// slash or be empty.
Result AlbumTagCases(const std::string& strFormat, const std::string& strPrefix)
{
    Result result;
    // Call this before the tracks it holds. The track count is stated by hand and must equal the
    // number of track calls that follow, because the manifest prints it.
    auto album = [&](const std::string& strFolder, const std::string& strArtist, const std::string& strAlbum,
                     int nTracks, int nDiscs, bool bCompilation) {
        Album a;
        a.strFolder = strPrefix + strFolder;
        a.strArtist = strArtist;
        a.strAlbum = strAlbum;
        a.strFormat = strFormat;
        a.strGenre = strAlbum.empty() ? "" : "Pop";
        a.nYear = strAlbum.empty() ? 0 : 2001;
        a.nTracks = nTracks;
        a.nDiscs = nDiscs;
        a.bCompilation = bCompilation;
        a.strCover = "none";
        result.vecAlbums.push_back(a);
    };
    // One track of the album last added; sub is a disc folder or "".
    auto track = [&](const std::string& strSub, const std::string& strArtist, const std::string& strTitle, int nTrack,
                     const std::string& strDisc, const std::string& strAlbumArtist, bool bCompilation) {
        const Album& a = result.vecAlbums.back();
        Track t;
        t.nAlbum = static_cast<int>(result.vecAlbums.size()) - 1;
        t.strAlbum = a.strAlbum;
        t.strArtist = strArtist;
        t.strTitle = strTitle;
        t.strGenre = a.strGenre;
        t.nYear = a.nYear;
        t.nTrack = nTrack;
        t.strDisc = strDisc;
        t.strAlbumArtist = strAlbumArtist;
        t.bCompilation = bCompilation;
        // A track without a title gets a fixed file name without a number, so nothing can be read
        // from the name either.
        const std::string strName = strTitle.empty() ? "untitled take" : TwoDigits(nTrack) + " " + strTitle;
        t.strPath = a.strFolder + "/" + (strSub.empty() ? "" : strSub + "/") + strName + "." + strFormat;
        result.vecTracks.push_back(std::move(t));
    };
    // One track names a guest in its artist, while the album artist is the same on all three.
    album("Daft Punk/Discovery", "Daft Punk", "Discovery", 3, 1, false);
    track("", "Daft Punk", "One More Time", 1, "", "Daft Punk", false);
    track("", "Daft Punk feat. Romanthony", "Too Long", 2, "", "Daft Punk", false);
    track("", "Daft Punk", "Aerodynamic", 3, "", "Daft Punk", false);

    // Each disc has its own folder, track numbers restart at 1, and the disc tag has the form
    // "1/2". The artists vary under one shared album artist.
    album("Various Artists/Now 56", "Various Artists", "Now 56", 6, 2, true);
    static const char* const kNow[2][3] = {{"Kylie Minogue", "Blue", "Atomic Kitten"},
                                           {"Kylie Minogue", "Westlife", "Shaggy"}};
    for (int d = 0; d < 2; ++d)
        for (int n = 0; n < 3; ++n)
            track("CD" + std::to_string(d + 1), kNow[d][n], "Now " + std::to_string(d + 1) + "." + std::to_string(n + 1),
                  n + 1, std::to_string(d + 1) + "/2", "Various Artists", true);

    // This album and the next share a title but not an album artist, so the title alone does not
    // tell them apart.
    album("Queen/Greatest Hits", "Queen", "Greatest Hits", 3, 1, false);
    track("", "Queen", "Bohemian Rhapsody", 1, "", "Queen", false);
    track("", "Queen & David Bowie", "Under Pressure", 2, "", "Queen", false);
    track("", "Queen", "Radio Ga Ga", 3, "", "Queen", false);
    album("ABBA/Greatest Hits", "ABBA", "Greatest Hits", 3, 1, false);
    track("", "ABBA", "Waterloo", 1, "", "ABBA", false);
    track("", "ABBA", "Fernando", 2, "", "ABBA", false);
    track("", "ABBA", "Mamma Mia", 3, "", "ABBA", false);

    // Marked as a compilation but without an album artist. Both discs lie in one folder, so only
    // the disc tag separates the two tracks numbered 1.
    album("Summer Mix", "", "Summer Mix", 4, 2, true);
    track("", "Ana Lenz", "Sunrise", 1, "1", "", true);
    track("", "The Quillers", "Noon", 2, "1", "", true);
    track("", "Tobin Marrowby", "Dusk", 1, "2", "", true);
    track("", "Olga Garcia", "Night", 2, "2", "", true);

    // A single file with no artist, album, title or track number.
    album("Loose", "", "", 1, 1, false);
    track("", "", "", 0, "", "", false);
    return result;
}

Result Make(const std::string& strDir, const Options& options)
{
    Result result = Plan(options);
    Write(strDir, result, options);
    return result;
}

// Turns a plan into files. Folders and templates come first, then the tagged tracks and the
// damaged files, and the manifest last, so a run that throws earlier does not write one. Files
// already in strDir are overwritten where paths match but never removed.
void Write(const std::string& strDir, const Result& result, const Options& options)
{
    fs::create_directories(strDir);

    // One template per format used, and the cover pictures.
    std::map<std::string, std::string> mapTemplates;
    // The map keeps one entry per format, so even thousands of tracks need only one encoding run
    // for each.
    for (const Album& a : result.vecAlbums)
        mapTemplates.emplace(a.strFormat, std::string());
    for (auto& [strFormat, strData] : mapTemplates)
        strData = EncodeClip(strFormat, options.nClipMs);
    std::vector<std::string> vecCovers;
    static const std::uint32_t kColours[] = {0xc03030, 0x30a040, 0x3050c0, 0xd0a020, 0x8040a0, 0x20a0a0};
    for (std::uint32_t nColour : kColours)
        vecCovers.push_back(MakeJpeg(nColour, 96));

    for (std::size_t i = 0; i < result.vecAlbums.size(); ++i) {
        const Album& a = result.vecAlbums[i];
        fs::path dir = fs::path(strDir) / a.strFolder;
        fs::create_directories(dir);
        // Six colours are used in turn by album index, so album 7 gets the second one. The writer
        // threads pick embedded covers by the same rule. "embedded" and "none" put no picture file
        // in the folder.
        const std::string& strCover = vecCovers[i % vecCovers.size()];
        if (a.strCover == "folder.jpg")
            WriteBytes((dir / "folder.jpg").string(), strCover);
        else if (a.strCover == "front")
            WriteBytes((dir / ((a.strAlbum.empty() ? std::string("Album") : a.strAlbum) + " Front.JPG")).string(), strCover);
    }

    // Tracks may lie in disc folders below the album's, and WriteBytes does not create folders.
    for (const Track& t : result.vecTracks)
        fs::create_directories((fs::path(strDir) / t.strPath).parent_path());

    // TagLib fills some static key tables on first use without a lock: tag
    // one clip of every format before the writers run side by side.
    {
        Track warm;
        // The title, custom text, rating and cover make TagClip go through its optional branches
        // as well. The tagged bytes are thrown away.
        warm.strTitle = "warm";
        warm.strCustom1 = "x";
        warm.nRating = 1;
        for (const auto& [strFormat, strData] : mapTemplates)
            TagClip(strFormat, strData, warm, &vecCovers[0]);
    }
    // hardware_concurrency may return 0 when the number is unknown, hence the minimum of one
    // thread.
    int nThreads = options.nThreads > 0 ? options.nThreads
        : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    std::atomic<std::size_t> nNext{0};
    std::mutex mtxError;
    std::string strError;
    auto work = [&] {
        for (;;) {
            // Each number is handed out once, so no two threads write the same track. A thread
            // ends when its number is past the last track.
            std::size_t n = nNext.fetch_add(1);
            if (n >= result.vecTracks.size())
                return;
            const Track& t = result.vecTracks[n];
            const Album& a = result.vecAlbums[static_cast<std::size_t>(t.nAlbum)];
            try {
                const std::string* pCover = t.bEmbeddedCover
                    ? &vecCovers[static_cast<std::size_t>(t.nAlbum) % vecCovers.size()] : nullptr;
                // Every planned format already has its template, so this lookup adds nothing to
                // the map while the threads share it.
                WriteBytes((fs::path(strDir) / t.strPath).string(),
                           TagClip(a.strFormat, mapTemplates[a.strFormat], t, pCover));
            } catch (const std::exception& e) {
                // An exception that left the thread function would end the whole program, so its
                // text is kept for the caller. Only the first is stored; moving the counter to the
                // end lets the other threads finish their current track and stop.
                std::lock_guard lock(mtxError);
                if (strError.empty())
                    strError = e.what();
                nNext = result.vecTracks.size();
            }
        }
    };
    std::vector<std::thread> vecThreads;
    for (int k = 0; k < nThreads; ++k)
        vecThreads.emplace_back(work);
    // All threads use locals of this function, so they must have ended before it throws or
    // returns. After that strError can be read without the lock.
    for (auto& th : vecThreads)
        th.join();
    if (!strError.empty())
        throw std::runtime_error(strError);

    for (std::size_t k = 0; k < result.vecDamaged.size(); ++k) {
        std::string strPath = (fs::path(strDir) / result.vecDamaged[k]).string();
        // The four cases follow the order of the names in Plan's kDamaged; change both together.
        switch (k % 4) {
        case 0: WriteBytes(strPath, ""); break;
        case 1: {
            std::string s;
            // A generator of its own, so the noise depends on the seed and the file's position but
            // not on the draws made while planning.
            Rng rng(options.nSeed + k);
            for (int j = 0; j < 4096; ++j)
                s += static_cast<char>(rng.Next() & 0xff);
            WriteBytes(strPath, s);
            break;
        }
        case 2: {
            // Keeps just the first 40 bytes of a real clip. If the library has no m4a album, the
            // first format by name is cut instead, still under the m4a file name.
            const std::string& strTemplate = mapTemplates.count("m4a") ? mapTemplates["m4a"]
                                                                       : mapTemplates.begin()->second;
            WriteBytes(strPath, strTemplate.substr(0, 40));
            break;
        }
        default: WriteBytes(strPath, "These are not the sounds you are looking for.\n"); break;
        }
    }

    std::string strManifest =
        "# kind\tfolder\tartist\talbum\tformat\ttracks\tdiscs\tcompilation\tcover\tyear\tgenre\n";
    // One line per album in list order, with the values as planned: a missing artist or name is an
    // empty column. Single tracks are not listed.
    for (const Album& a : result.vecAlbums)
        strManifest += "album\t" + Tsv(a.strFolder) + "\t" + Tsv(a.strArtist) + "\t" + Tsv(a.strAlbum) + "\t" +
            a.strFormat + "\t" + std::to_string(a.nTracks) + "\t" + std::to_string(a.nDiscs) + "\t" +
            (a.bCompilation ? "1" : "0") + "\t" + a.strCover + "\t" + std::to_string(a.nYear) + "\t" +
            Tsv(a.strGenre) + "\n";
    // These lines have two columns only, so a reader must look at the kind before it expects the
    // rest.
    for (const std::string& s : result.vecDamaged)
        strManifest += "damaged\t" + Tsv(s) + "\n";
    WriteBytes((fs::path(strDir) / ".sleevery-manifest.tsv").string(), strManifest);
}

} // namespace MkLibrary
