/*
 * Fills a track's tag record from an audio file through TagLib, and turns the various rating
 * notations into 0 to 5 stars. Read opens the file once as a stream, takes size and time from it
 * when asked, rejects what has no usable audio properties, then copies the plain tag fields. The
 * remaining fields come from one property map, which is first completed with MP4 free-form items,
 * so that step has to precede the lookups. Ratings prefer an ID3v2 popularimeter frame over the
 * map's text.
 */
#include "host/local/TagReader.h"

#include "host/local/FileReadStream.h"

#include "host/api/HostApi.h"
#include "host/pictures/EmbeddedPictures.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/speexfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>


#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace LocalTagReader {

namespace {

std::string Utf8(const TagLib::String& s)
{
    return s.to8Bit(true);
}

// The keys the reader takes, made once: PropertyMap::find would upper-case
// a copy of its key on every call; these are upper case already, so the
// plain map's find (no copy) finds the same.
struct Keys {
    const TagLib::String strLyrics{"LYRICS"}, strLyricsPrefix{"LYRICS:"}, strUnsyncedLyrics{"UNSYNCEDLYRICS"};
    const TagLib::String astrCustom[3]{"CUSTOM1", "CUSTOM2", "CUSTOM3"};
    const TagLib::String strRating{"RATING"}, strAlbumArtist{"ALBUMARTIST"}, strAlbumArtistSpaced{"ALBUM ARTIST"};
    const TagLib::String strDisc{"DISCNUMBER"}, strCompilation{"COMPILATION"}, strDate{"DATE"};
};

const Keys& TheKeys()
{
    // Built on the first call; the language lets just one thread construct it while others wait,
    // which matters because files are read on several threads at once.
    static const Keys keys;
    return keys;
}

std::string Property(const TagLib::PropertyMap& map, const TagLib::String& key)
{
    // Going through the base type selects its find, so the key has to be upper case already. A
    // missing key and an empty value list both give "", and of several values just the first is
    // used.
    const TagLib::SimplePropertyMap& plain = map;
    auto it = plain.find(key);
    if (it == plain.end() || it->second.isEmpty())
        return {};
    return Utf8(it->second.front());
}

bool StartsWith(const TagLib::String& s, const TagLib::String& prefix)
{
    // The size test comes first, as std::equal would otherwise read past the end of a shorter s.
    return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin());
}

// ID3v2 keeps lyrics under "LYRICS" or "LYRICS:<description>".
std::string Lyrics(const TagLib::PropertyMap& map)
{
    const Keys& keys = TheKeys();
    std::string s = Property(map, keys.strLyrics);
    if (!s.empty())
        return s;
    // Reached when the plain key is missing or empty. The first described entry in key order that
    // has a value wins, ahead of UNSYNCEDLYRICS.
    for (const auto& [key, values] : map)
        if (StartsWith(key, keys.strLyricsPrefix) && !values.isEmpty())
            return Utf8(values.front());
    s = Property(map, keys.strUnsyncedLyrics);
    return s;
}

// The first popularimeter frame decides even when its rating is 0; the RATING text counts only for
// files without such a frame.
int Rating(TagLib::File* pFile, const TagLib::PropertyMap& map)
{
    if (TagLib::ID3v2::Tag* pId3 = EmbeddedPictures::Id3v2Of(pFile)) {
        const TagLib::ID3v2::FrameList& list = pId3->frameListMap()["POPM"];
        for (TagLib::ID3v2::Frame* pFrame : list)
            if (auto* pPop = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(pFrame))
                return StarsFromPopm(pPop->rating());
    }
    return StarsFromText(Property(map, TheKeys().strRating));
}

std::int32_t Leading(const std::string& s)
{
    std::int32_t n = 0;
    // Parsing stops at the first character that is not part of the number, so "2004-05-17" gives
    // 2004. Text without a leading number, or with one too large, leaves n at 0.
    std::from_chars(s.data(), s.data() + s.size(), n);
    return n;
}

} // namespace

bool IsAudioName(std::string_view strName)
{
    const std::size_t nDot = strName.rfind('.');
    // The length counts the dot, so ".flac" with 5 just passes; longer endings are turned away
    // before the lower-case copy is made.
    if (nDot == std::string_view::npos || strName.size() - nDot > 5)
        return false;
    const std::string strExt = Text::AsciiLower(strName.substr(nDot + 1));
    static const char* const kExtensions[] = {"mp3", "flac", "ogg",  "oga", "opus", "m4a", "mp4", "aac",
                                              "wma", "wav",  "aif",  "aiff", "ape", "wv",  "mpc"};
    for (const char* psz : kExtensions)
        if (strExt == psz)
            return true;
    return false;
}

// Maps the popularimeter byte to stars by bands that begin at 1, 64, 128, 196 and 255: 127 is
// still 2 stars, 128 is 3, and only 255 or more gives 5.
int StarsFromPopm(int n)
{
    if (n <= 0)
        return 0;
    if (n < 64)
        return 1;
    if (n < 128)
        return 2;
    if (n < 196)
        return 3;
    if (n < 255)
        return 4;
    return 5;
}

int StarsFromText(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    if (s.empty())
        return 0;
    // strtod needs a terminated string, which a string_view does not promise.
    const std::string str(s);
    char* pEnd = nullptr;
    const double d = std::strtod(str.c_str(), &pEnd);
    if (pEnd == str.c_str() || !std::isfinite(d) || d <= 0)
        return 0;
    // The decimal point tells a fraction from a star count: "1.0" is 5 stars but "1" is 1. Halves
    // round up, so "0.5" gives 2.5 and then 3.
    if (str.find('.') != std::string::npos && d <= 1.0)
        return static_cast<int>(std::lround(d * 5));  // 0.0..1.0
    if (d <= 5)
        return static_cast<int>(std::lround(d));
    // Above 5 the number is read as a percentage: "80" gives 4 stars.
    if (d <= 100)
        return static_cast<int>(std::lround(d / 20));
    // Anything above 100 is taken on the popularimeter scale, so "196" gives 4 stars. Capping the
    // double first keeps a huge number from overflowing the int conversion.
    return StarsFromPopm(static_cast<int>(std::min(d, 255.0)));
}

bool Read(const std::string& strPath, LocalTags& tags, LocalTrack* pStamped)
{
    CFileReadStream stream(strPath);
    // Stamps are taken before parsing, so a file that turns out not to be audio gets them too. If
    // the stream did not open, the path is asked instead; if that fails as well, both become 0,
    // which replaces the -1 that marks a size not looked at.
    if (pStamped) {
        struct stat st {};
        if (stream.isOpen()) {
            pStamped->nSize = stream.length();
            pStamped->nMtime = stream.Mtime();
        } else if (stat(strPath.c_str(), &st) == 0) {
            pStamped->nSize = static_cast<std::int64_t>(st.st_size);
            pStamped->nMtime = FileSystem::ModifiedNs(st);
        } else {
            pStamped->nSize = pStamped->nMtime = 0;
        }
    }
    // The FileRef borrows the stream without owning it; the stream is declared earlier and so
    // outlives it.
    TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
    TagLib::File* pFile = ref.file();
    if (!pFile || !pFile->isValid() || !ref.audioProperties())
        return false;
    const TagLib::AudioProperties* pProps = ref.audioProperties();
    // Either a length or a bitrate is enough to accept the file; it is refused only when both are
    // missing.
    if (pProps->lengthInMilliseconds() <= 0 && pProps->bitrate() <= 0)
        return false;
    tags = LocalTags();
    // Rounds to the nearest second: 2499 ms gives 2, 2500 ms gives 3.
    tags.nDuration = (pProps->lengthInMilliseconds() + 500) / 1000;
    tags.nBitrate = pProps->bitrate();
    if (TagLib::Tag* pTag = ref.tag()) {
        tags.strArtist = Utf8(pTag->artist());
        tags.strAlbum = Utf8(pTag->album());
        tags.strTitle = Utf8(pTag->title());
        tags.strGenre = Utf8(pTag->genre());
        tags.strComment = Utf8(pTag->comment());
        tags.nYear = static_cast<std::int32_t>(pTag->year());
        tags.nTrack = static_cast<std::int32_t>(pTag->track());
    }
    TagLib::PropertyMap map = pFile->properties();
    if (auto* pMp4 = dynamic_cast<TagLib::MP4::File*>(pFile)) {
        // Free-form iTunes items the property map leaves out.
        if (pMp4->hasMP4Tag()) {
            for (const char* pszKey : {"CUSTOM1", "CUSTOM2", "CUSTOM3", "RATING"}) {
                const TagLib::String strItem = TagLib::String("----:com.apple.iTunes:") + pszKey;
                // An entry the map already has wins over the free-form item. Items are stored
                // under the bare key, so the custom fields and the rating below find them like
                // those of any other format.
                if (!map.contains(pszKey) && pMp4->tag()->contains(strItem))
                    map.replace(pszKey, pMp4->tag()->item(strItem).toStringList());
            }
        }
    }
    tags.strLyrics = Lyrics(map);
    const Keys& keys = TheKeys();
    for (int i = 0; i < 3; ++i)
        tags.astrCustom[i] = Property(map, keys.astrCustom[i]);
    tags.nRating = Rating(pFile, map);
    // TagLib names TPE2, aART, WM/AlbumArtist and APE "Album Artist"
    // ALBUMARTIST; Xiph comments also use "ALBUM ARTIST". Likewise
    // DISCNUMBER (TPOS, disk, WM/PartOfSet, APE "Disc") and COMPILATION
    // (TCMP, cpil).
    tags.strAlbumArtist = Property(map, keys.strAlbumArtist);
    if (!tags.strAlbumArtist)
        tags.strAlbumArtist = Property(map, keys.strAlbumArtistSpaced);
    tags.nDisc = HostDiscNumber(Property(map, keys.strDisc));
    tags.bCompilation = HostCompilationFlag(Property(map, keys.strCompilation)) != 0;
    // DATE is consulted only when the plain tag gave no year; without a leading number there the
    // year stays 0.
    if (tags.nYear == 0)
        tags.nYear = Leading(Property(map, keys.strDate));
    return true;
}

} // namespace LocalTagReader
