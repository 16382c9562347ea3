#pragma once
// One catalogue entry: what the tags say and what belongs to the user.

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// A text kept behind one pointer, for the fields most files leave empty: a
// catalogue of many thousand tracks holds one pointer for each, and a text
// that is there costs its length and bytes in one block. Null reads as "".
// With bKeepEmpty an empty text that was set stays set (the user's fields,
// where set means "overrides the tag").
template <bool bKeepEmpty>
class LocalBoxedText {
public:
    LocalBoxedText() = default;
    LocalBoxedText(const LocalBoxedText& other) { Set(*other, other.m_p != nullptr); }
    LocalBoxedText(LocalBoxedText&&) noexcept = default;
    LocalBoxedText& operator=(const LocalBoxedText& other)
    {
        if (this != &other)
            Set(*other, other.m_p != nullptr);
        return *this;
    }
    LocalBoxedText& operator=(LocalBoxedText&&) noexcept = default;
    LocalBoxedText& operator=(std::string_view str)
    {
        Set(str, bKeepEmpty || !str.empty());
        return *this;
    }

    // Set (for bKeepEmpty) or not empty.
    explicit operator bool() const { return m_p != nullptr; }
    std::string_view operator*() const
    {
        if (!m_p)
            return {};
        std::uint32_t nLength = 0;
        std::memcpy(&nLength, m_p.get(), sizeof nLength);
        return {m_p.get() + sizeof nLength, nLength};
    }
    operator std::string() const { return std::string(**this); }
    void reset() { m_p.reset(); }

private:
    void Set(std::string_view str, bool bSet)
    {
        if (!bSet) {
            m_p.reset();
            return;
        }
        const auto nLength = static_cast<std::uint32_t>(str.size());
        std::unique_ptr<char[]> p(new char[sizeof nLength + str.size()]);
        std::memcpy(p.get(), &nLength, sizeof nLength);
        if (!str.empty())
            std::memcpy(p.get() + sizeof nLength, str.data(), str.size());
        m_p = std::move(p);
    }
    std::unique_ptr<char[]> m_p;  // the length, then the bytes
};

using LocalText = LocalBoxedText<false>;
using LocalUserText = LocalBoxedText<true>;

struct LocalTags {
    std::string strArtist, strAlbum, strTitle, strGenre;
    LocalText strComment, strLyrics;
    LocalText astrCustom[3];
    std::int32_t nYear = 0;
    std::int32_t nTrack = 0;
    std::int32_t nDuration = 0;  // whole seconds
    std::int32_t nBitrate = 0;   // kbit/s
    std::int32_t nRating = 0;    // 0..5
};

struct LocalTrack {
    std::string strPath;         // bytes as the file system has them; never changes
    std::int64_t nSize = 0;
    std::int64_t nMtime = 0;     // nanoseconds since the epoch
    bool bAudio = false;         // false: TagLib cannot open it; left out
    LocalTags tags;
    // The user's own fields; a rescan never touches them.
    std::int32_t nPlayCount = 0;
    std::int64_t nLastPlayed = 0;                 // seconds since the epoch, 0 = never
    std::optional<std::int32_t> nUserRating;      // set: overrides the tag
    LocalUserText astrUserCustom[3];              // set: overrides the tag
    LocalText strNotes;
    std::uint64_t nScanMark = 0;  // the scanner's own bookkeeping
};

// "MP3" for ".../x.mp3"; "" without an extension.
std::string LocalFileType(const std::string& strPath);
