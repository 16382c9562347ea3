#pragma once
// One catalogue entry: what the tags say and what belongs to the user.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// A text kept behind one pointer, for the fields most files leave empty: a
// catalogue of many thousand tracks holds one pointer for each instead of a
// whole string. Null reads as "". With bKeepEmpty an empty text that was set
// stays set (the user's fields, where set means "overrides the tag").
template <bool bKeepEmpty>
class LocalBoxedText {
public:
    LocalBoxedText() = default;
    LocalBoxedText(const LocalBoxedText& other) : m_p(other.m_p ? std::make_unique<std::string>(*other.m_p) : nullptr) {}
    LocalBoxedText(LocalBoxedText&&) noexcept = default;
    LocalBoxedText& operator=(const LocalBoxedText& other)
    {
        if (this != &other)
            m_p = other.m_p ? std::make_unique<std::string>(*other.m_p) : nullptr;
        return *this;
    }
    LocalBoxedText& operator=(LocalBoxedText&&) noexcept = default;
    LocalBoxedText& operator=(std::string str)
    {
        m_p = (bKeepEmpty || !str.empty()) ? std::make_unique<std::string>(std::move(str)) : nullptr;
        return *this;
    }

    // Set (for bKeepEmpty) or not empty.
    explicit operator bool() const { return m_p != nullptr; }
    const std::string& operator*() const { return m_p ? *m_p : Empty(); }
    operator const std::string&() const { return **this; }
    void reset() { m_p.reset(); }

private:
    static const std::string& Empty()
    {
        static const std::string s_strEmpty;
        return s_strEmpty;
    }
    std::unique_ptr<std::string> m_p;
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
