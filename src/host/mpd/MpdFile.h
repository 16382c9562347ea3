/*
 * Presents one MPD song through the host's file interface. Listing tags are answered from a
 * constant MpdSongInfo, while Comments() and Sticker() fill their caches under one mutex and may
 * have to query MPD. Numbers are parsed from stored text at each call, and values out of range
 * become 0 or are capped. The core is held weakly, so a getter that needs it throws HostError once
 * the host is gone.
 */
#pragma once
// A song of MPD's as the host's file: its tags from the listing, its
// comments, lyrics and stickers read when first asked, its pictures through
// the core.

#include "host/mpd/MpdCommon.h"
#include "host/mpd/MpdCore.h"

#include <mpd/client.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Mpd {

// What one song of a search or of the queue says.
struct MpdSongInfo {
    std::string strUri;
    // Dates, tracks and discs stay text as tagged; the getters take the number out. Repeated
    // artists, albums, titles, genres and comments arrive joined by "; ".
    std::string strArtist, strAlbum, strTitle, strGenre, strDate, strTrack, strComment;
    std::string strAlbumArtist, strDisc;
    // In seconds.
    std::int32_t nDuration = 0;
    // Unix time in seconds.
    std::int64_t nModified = 0;
    // In kbit/s; 0 when it does not follow from the format.
    std::int32_t nBitrate = 0;
};

MpdSongInfo InfoOf(const mpd_song* pSong);

struct CommentTexts {
    std::string strComment, strLyrics;
};
using StickerList = std::vector<std::pair<std::string, std::string>>;
// Declared only: a shared_ptr member can point to an incomplete type, so the definition can stay
// in the source file.
template <class T>
struct BackgroundRead;

// The tags and the name never change after construction, so their getters need no lock; only the
// values read later do.
class CMpdFile : public MJFile, public MJImagePrefetch {
public:
    // strMusicDir: where MPD's music can be read here ("" = not known).
    CMpdFile(std::weak_ptr<CMpdCore> pCore, MpdSongInfo info, const std::string& strMusicDir)
        : m_pCore(std::move(pCore)), m_info(std::move(info)),
          m_strName(strMusicDir.empty() ? m_info.strUri : strMusicDir + "/" + m_info.strUri)
    {
    }

    const std::string& Uri() const { return m_info.strUri; }

    // With the folder "/music" the song "a/b.flac" is "/music/a/b.flac"; without a folder the bare
    // URI is the name.
    std::string GetFilename() override { return m_strName; }
    std::string GetArtist() override { return m_info.strArtist; }
    std::string GetAlbum() override { return m_info.strAlbum; }
    std::string GetName() override { return m_info.strTitle; }
    std::int32_t GetDuration() override { return m_info.nDuration; }
    std::string GetGenre() override { return m_info.strGenre; }
    std::int32_t GetYear() override
    {
        // A number above 9999, such as 20040511, is no year and gives 0.
        std::int64_t n = LeadingNumber(m_info.strDate);
        return n <= 9999 ? static_cast<std::int32_t>(n) : 0;
    }
    std::string GetComment() override
    {
        // The listing's comment wins; only when it is empty may this query MPD.
        if (!m_info.strComment.empty())
            return m_info.strComment;
        return Comments().strComment;
    }
    std::int32_t GetBitrate() override { return m_info.nBitrate; }
    std::int32_t GetTrackNumber() override
    {
        std::int64_t n = LeadingNumber(m_info.strTrack);
        return n <= 99999 ? static_cast<std::int32_t>(n) : 0;
    }
    std::string GetAlbumArtist() override { return m_info.strAlbumArtist; }
    // MPD keeps no compilation tag; an album artist such as "Various
    // Artists" says it.
    std::int32_t GetDiscNumber() override { return HostDiscNumber(m_info.strDisc); }
    std::string GetCustom1() override { return Sticker("custom1"); }
    std::string GetCustom2() override { return Sticker("custom2"); }
    std::string GetCustom3() override { return Sticker("custom3"); }
    std::int32_t GetPlayCounter() override
    {
        // Capped before narrowing, so a huge stored count cannot turn negative.
        return static_cast<std::int32_t>(std::min<std::int64_t>(LeadingNumber(Sticker("playCount")), 0x7FFFFFFF));
    }
    std::int32_t GetRating() override
    {
        std::string s = Sticker("rating");
        if (s.empty())
            return 0;
        // Ten steps, as MPD clients store it; the host's stars are five.
        std::int64_t n = std::min<std::int64_t>(LeadingNumber(s), 10);
        // Halves are rounded up: 7 gives 4 stars, 1 gives 1, and 10 gives 5.
        return static_cast<std::int32_t>((n + 1) / 2);
    }
    std::string GetType() override { return FileType(m_info.strUri); }
    std::string GetLyrics() override { return Comments().strLyrics; }
    std::string GetNotes() override { return Sticker("notes"); }
    // Mode 1 asks for the album's art and mode 2 for the picture in the song; other modes give "".
    std::string GetImageFile(std::int32_t nMode) override
    {
        auto pCore = SharedCore();
        if (nMode == 1)
            return pCore->AlbumArt(m_info.strUri);
        if (nMode == 2)
            return pCore->ReadPicture(m_info.strUri);
        return {};
    }
    void PrefetchImages(const std::vector<MJFilePtr>& vecFiles) override
    {
        std::vector<std::string> vecUris;
        vecUris.reserve(vecFiles.size());
        // The cast skips null entries and files of other hosts, which have no MPD URI.
        for (const MJFilePtr& pFile : vecFiles)
            if (auto* pMpdFile = dynamic_cast<CMpdFile*>(pFile.get()))
                vecUris.push_back(pMpdFile->Uri());
        SharedCore()->Prefetch(vecUris);
    }
    std::string GetFileSizeText() override { return {}; }  // MPD does not report sizes
    std::string GetFileDateText() override { return DateText(m_info.nModified); }
    std::string GetDurationText() override { return HostDurationText(m_info.nDuration); }
    std::string GetLastPlayedText() override { return DateText(LeadingNumber(Sticker("lastPlayed"))); }

private:
    // The core, which a file may outlive.
    std::shared_ptr<CMpdCore> SharedCore()
    {
        // The returned pointer keeps the core alive while the caller uses it.
        auto p = m_pCore.lock();
        if (!p)
            throw HostError(E_POINTER, "The MPD host is gone");
        return p;
    }

    // Both lock m_mutex, which is not recursive, so neither may be called with it held.
    const CommentTexts& Comments();
    std::string Sticker(std::string_view strName);

    std::weak_ptr<CMpdCore> m_pCore;
    // Must stay declared before m_strName: members are initialised in declaration order, and
    // m_strName is built from it.
    const MpdSongInfo m_info;
    const std::string m_strName;
    // Guards the four members below.
    std::mutex m_mutex;
    // Unset means not read yet; a value with empty strings means MPD had nothing to give.
    std::optional<CommentTexts> m_comments;
    std::optional<StickerList> m_stickers;
    // Set from the start of a background read until its result is collected, null otherwise.
    std::shared_ptr<BackgroundRead<CommentTexts>> m_pCommentsRead;
    std::shared_ptr<BackgroundRead<StickerList>> m_pStickersRead;
};

} // namespace Mpd
