/*
 * Finds the cover picture inside an audio file and returns its bytes and MIME type, or writes them
 * to a temporary file. FrontCover first tries the ID3v2 tag at the start of an MP3; if that yields
 * no front cover, TagLib opens the whole file and Pictures collects from the tag kinds it may
 * hold. The first picture marked as front wins, else the first of all, so the order in which
 * Pictures looks matters. PrepareThreads must run before any of this.
 */
#include "host/pictures/EmbeddedPictures.h"

#include "host/api/HostApi.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/tbytevectorstream.h>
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
#include <taglib/speexfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace EmbeddedPictures {

namespace {

// The has tests matter: TagLib may hand out a tag object even when the file on disk has none, and
// null tells Pictures that there is nothing to look at.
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

// One candidate for the cover; strData holds raw bytes, zeros included.
struct Picture {
    std::string strData, strMime;
    bool bFront = false;
};

// Empty pictures are dropped here, so a non-empty list means there is something to return.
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

// Appends in a fixed order: ID3v2, FLAC, Xiph, MP4, APE, ASF. A FLAC file can pass through the
// first three steps, and FrontCover then prefers the earlier of two front covers.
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
                // A format other than PNG, GIF and BMP is taken as JPEG, an unknown one too.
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
            // The map is sorted by key, which puts "(BACK)" before "(FRONT)", so the front mark
            // comes from the exact key and not from the position.
            if (!key.upper().startsWith("COVER ART") || item.type() != TagLib::APE::Item::Binary)
                continue;
            // "file name\0picture bytes"
            const TagLib::ByteVector value = item.binaryData();
            // For "cover.png", a zero and the bytes, nZero is 9 and the picture starts at 10. An
            // item without a zero is skipped.
            const int nZero = value.find('\0');
            if (nZero < 0)
                continue;
            const TagLib::ByteVector data = value.mid(static_cast<unsigned int>(nZero + 1));
            const std::string strName = Text::AsciiLower(std::string_view(value.data(), static_cast<std::size_t>(nZero)));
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

// Where an MP3 file keeps its pictures, its ID3v2 tag comes first: that tag
// alone, read in one go and looked at from memory, spares TagLib's search of
// the whole file for its other tags. Only a front cover found there settles
// the answer (the tag's pictures come before any other, and the first front
// one wins); otherwise the whole file is looked at as before.
bool FrontCoverFromLeadingTag(const std::string& strPath, std::string& strData, std::string& strMimeType)
{
    // The length test keeps size() - 4 from wrapping round for a shorter path.
    if (strPath.size() < 4 || !Text::EqualsNoCase(std::string_view(strPath).substr(strPath.size() - 4), ".mp3"))
        return false;
    std::uint64_t nSize = 0;
    const int fd = FileSystem::OpenRegularFile(strPath, std::numeric_limits<std::uint64_t>::max(), nSize);
    if (fd < 0)
        return false;
    unsigned char aHead[10];
    TagLib::ByteVector tag;
    // The tests run left to right, so aHead is looked at only once all ten bytes were read. Each
    // size byte carries seven bits, so a set high bit rules the header out.
    bool bRead = FileSystem::ReadAll(fd, reinterpret_cast<char*>(aHead), sizeof aHead)
        && aHead[0] == 'I' && aHead[1] == 'D' && aHead[2] == '3' && aHead[3] >= 2 && aHead[3] <= 4
        && ((aHead[6] | aHead[7] | aHead[8] | aHead[9]) & 0x80) == 0;
    if (bRead) {
        // The size leaves out the header and a footer (flag 0x10).
        std::uint64_t nTag = (static_cast<std::uint64_t>(aHead[6]) << 21) | (aHead[7] << 14) | (aHead[8] << 7)
            | aHead[9];
        // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257; with the header that is 267, with a footer
        // 277.
        nTag += sizeof aHead + ((aHead[5] & 0x10) ? 10 : 0);
        // Checked before memory is set aside, because the size comes from the file and can claim
        // up to 256 MiB.
        bRead = nTag <= nSize && nTag <= FileSystem::kMaxPictureBytes;
        if (bRead) {
            tag.resize(static_cast<unsigned int>(nTag));
            // The header bytes are already consumed from fd, so they are copied in and reading
            // goes on behind them.
            std::memcpy(tag.data(), aHead, sizeof aHead);
            bRead = FileSystem::ReadAll(fd, tag.data() + sizeof aHead, nTag - sizeof aHead);
        }
    }
    close(fd);
    if (!bRead)
        return false;
    // The file object reads through stream without owning it, so stream is declared first and
    // destroyed last. The false below skips the audio properties, as this memory holds only the
    // tag.
    TagLib::ByteVectorStream stream(tag);
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid() || !file.hasID3v2Tag())
        return false;
    for (TagLib::ID3v2::Frame* pFrame : file.ID3v2Tag()->frameListMap()["APIC"]) {
        auto* p = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pFrame);
        if (!p || p->type() != TagLib::ID3v2::AttachedPictureFrame::FrontCover || p->picture().isEmpty())
            continue;
        // The outputs are written only on success; a false return leaves them as they were.
        strData.assign(p->picture().data(), p->picture().size());
        strMimeType = p->mimeType().to8Bit(true);
        return true;
    }
    return false;
}

} // namespace

// Like ApeOf, gives null when the file on disk has no such tag.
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

void PrepareThreads()
{
    // Some tag classes fill a static key table on first use without a lock;
    // fill them once here, before readers run side by side.
    static std::once_flag once;
    // Threads that arrive while the first is still filling the tables wait here until it is done.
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

// pbReadable may be null. It tells a file without a picture (false returned, true stored) from one
// TagLib could not read (false both times).
bool FrontCover(const std::string& strPath, std::string& strData, std::string& strMimeType, bool* pbReadable)
{
    PrepareThreads();
    if (FrontCoverFromLeadingTag(strPath, strData, strMimeType)) {
        if (pbReadable)
            *pbReadable = true;
        return true;
    }
    TagLib::FileRef ref(strPath.c_str(), false);
    const bool bReadable = ref.file() && ref.file()->isValid();
    if (pbReadable)
        *pbReadable = bReadable;
    if (!bReadable)
        return false;
    std::vector<Picture> vec = Pictures(ref.file());
    if (vec.empty())
        return false;
    // With a back cover first and a front cover second, the second is taken; with no front mark at
    // all, the first picture stands in.
    auto it = std::find_if(vec.begin(), vec.end(), [](const Picture& p) { return p.bFront; });
    Picture& pic = it != vec.end() ? *it : vec.front();
    strData = std::move(pic.strData);
    strMimeType = std::move(pic.strMime);
    return true;
}

// An empty result means no picture, while a failed write throws. Nothing here removes the file
// after a success, so that falls to the caller.
std::string FrontCoverFile(const std::string& strPath, bool* pbReadable)
{
    std::string strData, strMime;
    if (!FrontCover(strPath, strData, strMime, pbReadable))
        return {};
    // Compared exactly; other types, an empty one included, get .jpg.
    const char* pszSuffix = strMime == "image/png" ? ".png" : strMime == "image/gif" ? ".gif"
        : strMime == "image/bmp" ? ".bmp" : strMime == "image/webp" ? ".webp" : ".jpg";
    const std::string strTemp = FileSystem::MakeTempFile(pszSuffix);
    if (strTemp.empty())
        throw HostError(E_FAIL, "Cannot make a temporary file for the picture of " + strPath);
    std::FILE* pFile = std::fopen(strTemp.c_str(), "wb");
    const bool bOk = pFile && std::fwrite(strData.data(), 1, strData.size(), pFile) == strData.size();
    // Buffered bytes may be written only in fclose, so its failure counts as a failed write. A
    // null pFile is already caught by bOk.
    const bool bClosed = !pFile || std::fclose(pFile) == 0;
    if (!bOk || !bClosed) {
        std::remove(strTemp.c_str());
        throw HostError(E_FAIL, "Cannot write " + strTemp);
    }
    return strTemp;
}

} // namespace EmbeddedPictures
