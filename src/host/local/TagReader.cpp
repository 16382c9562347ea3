#include "host/local/TagReader.h"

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

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace LocalTagReader {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = Lower(c);
    return r;
}

std::string Utf8(const TagLib::String& s)
{
    return s.to8Bit(true);
}

std::string Property(const TagLib::PropertyMap& map, const char* pszKey)
{
    auto it = map.find(pszKey);
    if (it == map.end() || it->second.isEmpty())
        return {};
    return Utf8(it->second.front());
}

// ID3v2 keeps lyrics under "LYRICS" or "LYRICS:<description>".
std::string Lyrics(const TagLib::PropertyMap& map)
{
    std::string s = Property(map, "LYRICS");
    if (!s.empty())
        return s;
    for (const auto& [key, values] : map)
        if (key.startsWith("LYRICS:") && !values.isEmpty())
            return Utf8(values.front());
    s = Property(map, "UNSYNCEDLYRICS");
    return s;
}

TagLib::ID3v2::Tag* Id3v2Of(TagLib::File* pFile)
{
    if (auto* p = dynamic_cast<TagLib::MPEG::File*>(pFile))
        return p->hasID3v2Tag() ? p->ID3v2Tag() : nullptr;
    if (auto* p = dynamic_cast<TagLib::RIFF::WAV::File*>(pFile))
        return p->hasID3v2Tag() ? p->ID3v2Tag() : nullptr;
    if (auto* p = dynamic_cast<TagLib::RIFF::AIFF::File*>(pFile))
        return p->hasID3v2Tag() ? p->tag() : nullptr;
    if (auto* p = dynamic_cast<TagLib::FLAC::File*>(pFile))
        return p->hasID3v2Tag() ? p->ID3v2Tag() : nullptr;
    return nullptr;
}

TagLib::APE::Tag* ApeOf(TagLib::File* pFile)
{
    if (auto* p = dynamic_cast<TagLib::APE::File*>(pFile))
        return p->hasAPETag() ? p->APETag() : nullptr;
    if (auto* p = dynamic_cast<TagLib::WavPack::File*>(pFile))
        return p->hasAPETag() ? p->APETag() : nullptr;
    if (auto* p = dynamic_cast<TagLib::MPC::File*>(pFile))
        return p->hasAPETag() ? p->APETag() : nullptr;
    if (auto* p = dynamic_cast<TagLib::MPEG::File*>(pFile))
        return p->hasAPETag() ? p->APETag() : nullptr;
    return nullptr;
}

TagLib::Ogg::XiphComment* XiphOf(TagLib::File* pFile)
{
    if (auto* p = dynamic_cast<TagLib::Ogg::Vorbis::File*>(pFile))
        return p->tag();
    if (auto* p = dynamic_cast<TagLib::Ogg::Opus::File*>(pFile))
        return p->tag();
    if (auto* p = dynamic_cast<TagLib::Ogg::FLAC::File*>(pFile))
        return p->tag();
    if (auto* p = dynamic_cast<TagLib::Ogg::Speex::File*>(pFile))
        return p->tag();
    if (auto* p = dynamic_cast<TagLib::FLAC::File*>(pFile))
        return p->hasXiphComment() ? p->xiphComment() : nullptr;
    return nullptr;
}

int Rating(TagLib::File* pFile, const TagLib::PropertyMap& map)
{
    if (TagLib::ID3v2::Tag* pId3 = Id3v2Of(pFile)) {
        const TagLib::ID3v2::FrameList& list = pId3->frameListMap()["POPM"];
        for (TagLib::ID3v2::Frame* pFrame : list)
            if (auto* pPop = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(pFrame))
                return StarsFromPopm(pPop->rating());
    }
    return StarsFromText(Property(map, "RATING"));
}

struct Picture {
    std::string strData, strMime;
    bool bFront = false;
};

void Add(std::vector<Picture>& vec, const TagLib::ByteVector& data, const TagLib::String& mime, bool bFront)
{
    if (data.isEmpty())
        return;
    vec.push_back({std::string(data.data(), data.size()), mime.to8Bit(true), bFront});
}

void AddFlac(std::vector<Picture>& vec, const TagLib::List<TagLib::FLAC::Picture*>& list)
{
    for (TagLib::FLAC::Picture* p : list)
        Add(vec, p->data(), p->mimeType(), p->type() == TagLib::FLAC::Picture::FrontCover);
}

std::vector<Picture> Pictures(TagLib::File* pFile)
{
    std::vector<Picture> vec;
    if (TagLib::ID3v2::Tag* pId3 = Id3v2Of(pFile)) {
        for (TagLib::ID3v2::Frame* pFrame : pId3->frameListMap()["APIC"])
            if (auto* p = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pFrame))
                Add(vec, p->picture(), p->mimeType(), p->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    }
    if (auto* p = dynamic_cast<TagLib::FLAC::File*>(pFile))
        AddFlac(vec, p->pictureList());
    if (TagLib::Ogg::XiphComment* pXiph = XiphOf(pFile))
        AddFlac(vec, pXiph->pictureList());
    if (auto* p = dynamic_cast<TagLib::MP4::File*>(pFile)) {
        if (p->hasMP4Tag() && p->tag()->contains("covr")) {
            const TagLib::MP4::CoverArtList list = p->tag()->item("covr").toCoverArtList();
            bool bFirst = true;
            for (const TagLib::MP4::CoverArt& art : list) {
                const char* pszMime = art.format() == TagLib::MP4::CoverArt::PNG ? "image/png"
                    : art.format() == TagLib::MP4::CoverArt::GIF ? "image/gif"
                    : art.format() == TagLib::MP4::CoverArt::BMP ? "image/bmp" : "image/jpeg";
                // MP4 keeps no picture type; the first is the front by custom.
                Add(vec, art.data(), pszMime, bFirst);
                bFirst = false;
            }
        }
    }
    if (TagLib::APE::Tag* pApe = ApeOf(pFile)) {
        for (const auto& [key, item] : pApe->itemListMap()) {
            if (!key.upper().startsWith("COVER ART") || item.type() != TagLib::APE::Item::Binary)
                continue;
            // "file name\0picture bytes"
            const TagLib::ByteVector value = item.binaryData();
            const int nZero = value.find('\0');
            if (nZero < 0)
                continue;
            const TagLib::ByteVector data = value.mid(static_cast<unsigned int>(nZero + 1));
            const std::string strName = AsciiLower(std::string(value.data(), static_cast<std::size_t>(nZero)));
            const char* pszMime = strName.ends_with(".png") ? "image/png" : "image/jpeg";
            Add(vec, data, pszMime, key.upper() == "COVER ART (FRONT)");
        }
    }
    if (auto* p = dynamic_cast<TagLib::ASF::File*>(pFile)) {
        if (p->tag()) {
            for (const TagLib::ASF::Attribute& attr : p->tag()->attribute("WM/Picture")) {
                const TagLib::ASF::Picture pic = attr.toPicture();
                if (pic.isValid())
                    Add(vec, pic.picture(), pic.mimeType(), pic.type() == TagLib::ASF::Picture::FrontCover);
            }
        }
    }
    return vec;
}

std::int32_t Leading(const std::string& s)
{
    std::int32_t n = 0;
    std::from_chars(s.data(), s.data() + s.size(), n);
    return n;
}

} // namespace

bool IsAudioName(std::string_view strName)
{
    const std::size_t nDot = strName.rfind('.');
    if (nDot == std::string_view::npos || strName.size() - nDot > 5)
        return false;
    const std::string strExt = AsciiLower(strName.substr(nDot + 1));
    static const char* const kExtensions[] = {"mp3", "flac", "ogg",  "oga", "opus", "m4a", "mp4", "aac",
                                              "wma", "wav",  "aif",  "aiff", "ape", "wv",  "mpc"};
    for (const char* psz : kExtensions)
        if (strExt == psz)
            return true;
    return false;
}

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
    const std::string str(s);
    char* pEnd = nullptr;
    const double d = std::strtod(str.c_str(), &pEnd);
    if (pEnd == str.c_str() || !std::isfinite(d) || d <= 0)
        return 0;
    if (str.find('.') != std::string::npos && d <= 1.0)
        return static_cast<int>(std::lround(d * 5));  // 0.0..1.0
    if (d <= 5)
        return static_cast<int>(std::lround(d));
    if (d <= 100)
        return static_cast<int>(std::lround(d / 20));
    return StarsFromPopm(static_cast<int>(std::min(d, 255.0)));
}

void PrepareThreads()
{
    // Some tag classes fill a static key table on first use without a lock;
    // fill them once here, before readers run side by side.
    static std::once_flag once;
    std::call_once(once, [] {
        auto warm = [](TagLib::Tag&& tag) {
            tag.properties();
            tag.setProperties(TagLib::PropertyMap());
        };
        warm(TagLib::MP4::Tag());
        warm(TagLib::ASF::Tag());
        warm(TagLib::APE::Tag());
        warm(TagLib::ID3v2::Tag());
        warm(TagLib::Ogg::XiphComment());
    });
}

bool Read(const std::string& strPath, LocalTags& tags)
{
    TagLib::FileRef ref(strPath.c_str(), true, TagLib::AudioProperties::Average);
    TagLib::File* pFile = ref.file();
    if (!pFile || !pFile->isValid() || !ref.audioProperties())
        return false;
    const TagLib::AudioProperties* pProps = ref.audioProperties();
    if (pProps->lengthInMilliseconds() <= 0 && pProps->bitrate() <= 0)
        return false;
    tags = LocalTags();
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
                if (!map.contains(pszKey) && pMp4->tag()->contains(strItem))
                    map.replace(pszKey, pMp4->tag()->item(strItem).toStringList());
            }
        }
    }
    tags.strLyrics = Lyrics(map);
    tags.astrCustom[0] = Property(map, "CUSTOM1");
    tags.astrCustom[1] = Property(map, "CUSTOM2");
    tags.astrCustom[2] = Property(map, "CUSTOM3");
    tags.nRating = Rating(pFile, map);
    if (tags.nYear == 0)
        tags.nYear = Leading(Property(map, "DATE"));
    return true;
}

bool FrontCover(const std::string& strPath, std::string& strData, std::string& strMimeType)
{
    TagLib::FileRef ref(strPath.c_str(), false);
    if (!ref.file() || !ref.file()->isValid())
        return false;
    std::vector<Picture> vec = Pictures(ref.file());
    if (vec.empty())
        return false;
    auto it = std::find_if(vec.begin(), vec.end(), [](const Picture& p) { return p.bFront; });
    const Picture& pic = it != vec.end() ? *it : vec.front();
    strData = pic.strData;
    strMimeType = pic.strMime;
    return true;
}

std::string FolderPicture(const std::string& strDir)
{
    static const char* const kNames[] = {"cover", "folder", "front", "albumart"};
    static const char* const kExtensions[] = {"jpg", "jpeg", "png", "gif", "bmp", "webp"};
    DIR* pDir = opendir(strDir.c_str());
    if (!pDir)
        return {};
    std::string strBest;
    int nBest = 99;
    while (dirent* p = readdir(pDir)) {
        const std::string_view strName(p->d_name);
        const std::size_t nDot = strName.rfind('.');
        if (nDot == std::string_view::npos || nDot == 0)
            continue;
        const std::string strExt = AsciiLower(strName.substr(nDot + 1));
        if (std::none_of(std::begin(kExtensions), std::end(kExtensions),
                         [&](const char* psz) { return strExt == psz; }))
            continue;
        const std::string strBase = AsciiLower(strName.substr(0, nDot));
        int nRank = 99;
        for (int k = 0; k < 4; ++k)
            if (strBase == kNames[k])
                nRank = k;
        if (nRank == 99 && strBase.find("front") != std::string::npos)
            nRank = 4;
        if (nRank < nBest || (nRank == nBest && nRank < 99 && std::string(strName) < strBest)) {
            nBest = nRank;
            strBest = strName;
        }
    }
    closedir(pDir);
    return nBest < 99 ? strDir + "/" + strBest : std::string();
}

} // namespace LocalTagReader
