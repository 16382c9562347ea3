#pragma once
// One catalogue entry: what the tags say and what belongs to the user.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The bytes of one text with a count of its holders; never changed once made,
// so tracks of one album can hold one copy of their album, artist and genre.
class LocalTextBlock {
public:
    static LocalTextBlock* Make(std::string_view str)
    {
        void* p = ::operator new(sizeof(LocalTextBlock) + str.size());
        auto* pBlock = new (p) LocalTextBlock(static_cast<std::uint32_t>(str.size()));
        if (!str.empty())
            std::memcpy(reinterpret_cast<char*>(pBlock + 1), str.data(), str.size());
        return pBlock;
    }
    void Ref() { m_nRefs.fetch_add(1, std::memory_order_relaxed); }
    void Unref()
    {
        if (m_nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            this->~LocalTextBlock();
            ::operator delete(this);
        }
    }
    std::string_view View() const { return {reinterpret_cast<const char*>(this + 1), m_nLength}; }

private:
    explicit LocalTextBlock(std::uint32_t nLength) : m_nLength(nLength) {}
    std::atomic<std::uint32_t> m_nRefs{1};
    std::uint32_t m_nLength;
};

// A text kept behind one pointer: a catalogue of many thousand tracks holds
// one pointer for a text most files leave empty, and texts equal to another
// track's can share its block (Share). Null reads as "". With bKeepEmpty an
// empty text that was set stays set (the user's fields, where set means
// "overrides the tag").
template <bool bKeepEmpty>
class LocalBoxedText {
public:
    LocalBoxedText() = default;
    ~LocalBoxedText() { reset(); }
    LocalBoxedText(const LocalBoxedText& other) : m_p(other.m_p)
    {
        if (m_p)
            m_p->Ref();
    }
    LocalBoxedText(LocalBoxedText&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    LocalBoxedText& operator=(const LocalBoxedText& other)
    {
        LocalBoxedText copy(other);
        std::swap(m_p, copy.m_p);
        return *this;
    }
    LocalBoxedText& operator=(LocalBoxedText&& other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    LocalBoxedText& operator=(std::string_view str)
    {
        // Made before the old block goes: str may view it.
        LocalTextBlock* p = (bKeepEmpty || !str.empty()) ? LocalTextBlock::Make(str) : nullptr;
        reset();
        m_p = p;
        return *this;
    }

    // Set (for bKeepEmpty) or not empty.
    explicit operator bool() const { return m_p != nullptr; }
    std::string_view operator*() const { return m_p ? m_p->View() : std::string_view(); }
    operator std::string() const { return std::string(**this); }
    void reset()
    {
        if (m_p)
            std::exchange(m_p, nullptr)->Unref();
    }
    // Holds other's block when both read the same.
    void Share(const LocalBoxedText& other)
    {
        if (m_p && other.m_p && m_p != other.m_p && m_p->View() == other.m_p->View())
            *this = other;
    }

private:
    LocalTextBlock* m_p = nullptr;
};

using LocalText = LocalBoxedText<false>;
using LocalUserText = LocalBoxedText<true>;

struct LocalTags {
    LocalText strArtist, strAlbum, strTitle, strGenre;
    LocalText strComment, strLyrics;
    LocalText astrCustom[3];
    LocalText strAlbumArtist;
    std::int32_t nYear = 0;
    std::int32_t nTrack = 0;
    std::int32_t nDisc = 0;      // 0 = none
    bool bCompilation = false;
    std::int32_t nDuration = 0;  // whole seconds
    std::int32_t nBitrate = 0;   // kbit/s
    std::int32_t nRating = 0;    // 0..5
};

struct LocalTrack {
    std::string strPath;         // bytes as the file system has them; never changes
    std::int64_t nSize = 0;
    std::int64_t nMtime = 0;     // nanoseconds since the epoch
    bool bAudio = false;         // false: TagLib cannot open it; left out
    bool bListed = false;        // audio under a library folder: in the library
    LocalTags tags;
    // The user's own fields; a rescan never touches them.
    std::int32_t nPlayCount = 0;
    std::int64_t nLastPlayed = 0;                 // seconds since the epoch, 0 = never
    std::optional<std::int32_t> nUserRating;      // set: overrides the tag
    LocalUserText astrUserCustom[3];              // set: overrides the tag
    LocalText strNotes;
    std::uint64_t nScanMark = 0;  // the scanner's own bookkeeping
};

// The texts of tags that equal those of prev share prev's blocks (tracks of
// one album mostly follow each other).
inline void ShareTexts(LocalTags& tags, const LocalTags& prev)
{
    tags.strArtist.Share(prev.strArtist);
    tags.strAlbum.Share(prev.strAlbum);
    tags.strGenre.Share(prev.strGenre);
    tags.strAlbumArtist.Share(prev.strAlbumArtist);
    tags.strComment.Share(prev.strComment);
    for (int i = 0; i < 3; ++i)
        tags.astrCustom[i].Share(prev.astrCustom[i]);
}

// "MP3" for ".../x.mp3"; "" without an extension.
std::string LocalFileType(const std::string& strPath);
