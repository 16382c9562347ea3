#pragma once
// The bounded reader of ".sl2" database files: the whole file in one buffer,
// a cursor and the count of unread bytes. Every read checks that it fits in
// what remains before touching or allocating anything; a read that does not
// fit is not performed, is reported through the assertion report and leaves
// the reader failed. Used by the load and, without a host, by the dump.

#include "platform/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr std::uint32_t SL2_MAGIC1 = 0x0001600D;
inline constexpr std::uint32_t SL2_MAGIC2 = 0x000AA289;
inline constexpr std::uint32_t SL2_VERSION = 2;
inline constexpr std::uint32_t SL2_HEADER_PICTURES = 0x01;  // picture section present
inline constexpr std::uint32_t SL2_HEADER_SIZE = 32;

struct SL2Header {
    std::uint32_t dwMagic1 = 0;
    std::uint32_t dwMagic2 = 0;
    std::uint32_t dwVersion = 0;
    std::uint32_t dwFlags = 0;
    std::uint32_t dwTracks = 0;
    std::uint32_t dwAlbums = 0;
    std::uint32_t dwArtists = 0;
    std::uint32_t dwPictures = 0;
};

struct SL2TrackRecord {
    std::uint32_t dwOffset = 0;
    std::uint32_t dwFlags = 0;
    std::int32_t lId = 0;
    std::string strPath;
    std::int32_t lAlbumId = -1;
};

// Fields 1-13 of an album record.
struct SL2AlbumHead {
    std::uint32_t dwOffset = 0;
    std::uint32_t dwFlags = 0;
    std::int32_t lId = 0;
    std::string strRawName;
    std::string strName;
    std::string strType;
    std::int32_t lArtistId = 0;
    std::string strGenre;
    std::int32_t lDuration = 0;
    std::int32_t lMinBitrate = 0;
    std::int32_t lMaxBitrate = 0;
    std::int32_t lYear = 0;
    std::int32_t lRank = 0;
    std::int32_t lNewDate = 0;
};

struct SL2ArtistHead {
    std::uint32_t dwOffset = 0;
    std::uint32_t dwFlags = 0;
    std::int32_t lId = 0;
    std::string strRawName;
    std::string strName;
    std::uint32_t dwComplete = 0;
};

class CDatabaseReader {
public:
    CDatabaseReader(const char* pszFile, std::uint32_t dwLength);

    // Without reports a failed read only fails (for checks of our own).
    void SetReport(bool bReport) { m_bReport = bReport; }

    bool Failed() const { return m_bFailed; }
    std::uint32_t Offset() const { return m_dwCursor; }
    std::uint32_t Remaining() const { return m_dwFileRemaining; }

    bool ReadNumber(std::uint32_t& dw);
    bool ReadNumber(std::int32_t& l);
    bool ReadText(std::string& str);
    bool ReadIdList(std::vector<std::int32_t>& vecIds);
    // A view of the next dwLength bytes (not copied); null on failure.
    const char* ReadBytes(std::uint32_t dwLength);

    // The magics, the version and the rest of the header; no check of values.
    bool ReadHeader(SL2Header& header);
    bool ReadTrackRecord(SL2TrackRecord& rec);
    bool ReadAlbumHead(SL2AlbumHead& rec);
    // Fields 15 and 16 of an album record.
    bool ReadAlbumTail(std::string& strAlbumPath, std::string& strImagePath);
    bool ReadArtistHead(SL2ArtistHead& rec);

private:
    // The bound check; reports and fails when lLength bytes do not remain.
    bool Check(std::uint64_t lLength);
    // The flags, id, raw name and name that open album and artist records;
    // flag 0x01 leaves the name out, it equals the raw one.
    bool ReadFlagsIdNames(std::uint32_t& dwFlags, std::int32_t& lId, std::string& strRawName, std::string& strName);

    const char* m_pszFile;
    std::uint32_t m_dwCursor = 0;
    std::uint32_t m_dwFileRemaining;
    bool m_bFailed = false;
    bool m_bReport = true;
};

// One block of memory holding a whole file. Its pages come straight from
// the system, so a large database neither fragments nor churns the heap.
class CFileBuffer {
public:
    CFileBuffer() = default;
    ~CFileBuffer() { Release(); }
    CFileBuffer(const CFileBuffer&) = delete;
    CFileBuffer& operator=(const CFileBuffer&) = delete;

    // A buffer of nSize bytes (the old one released); false without memory.
    bool Allocate(std::uint64_t nSize);
    void Release();
    char* Data() const { return m_pData; }
    std::uint64_t Size() const { return m_nSize; }

private:
    char* m_pData = nullptr;
    std::uint64_t m_nSize = 0;
    std::uint64_t m_nMapped = 0;
};

// Reads a whole regular file of at most nMaxBytes into one buffer. 1: read;
// 0: could not be opened or read; -1: too large or no memory for it.
// strError says why.
int ReadWholeFile(const std::string& strPath, CFileBuffer& buffer,
                  std::uint64_t nMaxBytes = FileSystem::kMaxDatabaseBytes, std::string* pstrError = nullptr);

// Reads the header and checks the magics and the version, with the messages
// "Invalid database!" and the version error naming strPath.
bool ReadCheckedHeader(CDatabaseReader& reader, SL2Header& header, const std::string& strPath);
