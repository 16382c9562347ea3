/*
 * Decodes the fields of a database file held in memory, and supplies the buffer and the file read
 * that put it there. Reads of the cursor end in ReadBytes, which has Check confirm that the bytes
 * remain and then moves the cursor and the remaining count together. Records are chains of small
 * reads joined by &&, so the order of the terms is the order of the fields in the file. The first
 * failure sticks and makes later reads fail too. The reader keeps only a pointer, so the buffer
 * must outlive it.
 */
#include "database/DatabaseReader.h"

#include "core/Services.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

CDatabaseReader::CDatabaseReader(const char* pszFile, std::uint32_t dwLength)
    : m_pszFile(pszFile), m_dwFileRemaining(dwLength)
{
}

// Takes 64 bits so that a computed size can be compared before it is narrowed. A length equal to
// what remains passes, and so does 0.
bool CDatabaseReader::Check(std::uint64_t lLength)
{
    // Returns without a second report, so one bad length gives one assertion rather than one for
    // each read after it.
    if (m_bFailed)
        return false;
    if (lLength <= m_dwFileRemaining)
        return true;
    m_bFailed = true;
    if (m_bReport)
        AssertReport(__FILE__, __LINE__, "(DWORD)lLength <= m_dwFileRemaining");
    return false;
}

// The result points into the caller's buffer and has no terminator. A length of 0 gives the
// current position and moves nothing; at the end of the file that pointer must not be read
// through.
const char* CDatabaseReader::ReadBytes(std::uint32_t dwLength)
{
    if (!Check(dwLength))
        return nullptr;
    const char* p = m_pszFile + m_dwCursor;
    m_dwCursor += dwLength;
    m_dwFileRemaining -= dwLength;
    return p;
}

// Puts the number together lowest byte first, whatever the byte order or alignment of the machine:
// 0d 60 01 00 gives 0x0001600D. On failure dw keeps its old value.
bool CDatabaseReader::ReadNumber(std::uint32_t& dw)
{
    const char* p = ReadBytes(4);
    if (!p)
        return false;
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    dw = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
}

bool CDatabaseReader::ReadNumber(std::int32_t& l)
{
    std::uint32_t dw = 0;
    if (!ReadNumber(dw))
        return false;
    l = static_cast<std::int32_t>(dw);
    return true;
}

// A text is a 4-byte length and then its bytes, without terminator: 03 00 00 00 41 42 43 gives
// "ABC" and moves the cursor by 7. Zero bytes inside the text are kept. The length is checked
// against the file before the string allocates.
bool CDatabaseReader::ReadText(std::string& str)
{
    std::uint32_t dwLength = 0;
    if (!ReadNumber(dwLength))
        return false;
    const char* p = ReadBytes(dwLength);
    if (!p)
        return false;
    str.assign(p, dwLength);
    return true;
}

bool CDatabaseReader::ReadIdList(std::vector<std::int32_t>& vecIds)
{
    std::uint32_t dwCount = 0;
    if (!ReadNumber(dwCount))
        return false;
    // In 32 bits a count of 0x40000000 would multiply to 0, pass the check and then size the
    // vector for a billion ids.
    const std::uint64_t nBytes = static_cast<std::uint64_t>(dwCount) * 4;
    if (!Check(nBytes))
        return false;
    const char* p = ReadBytes(static_cast<std::uint32_t>(nBytes));
    if (!p)
        return false;
    // Resized only now that the ids are known to be in the file; the former contents of the vector
    // are replaced.
    vecIds.resize(dwCount);
    for (std::uint32_t i = 0; i < dwCount; ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(p + 4 * i);
        vecIds[i] = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
            (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
    }
    return true;
}

bool CDatabaseReader::ReadHeader(SL2Header& h)
{
    return ReadNumber(h.dwMagic1) && ReadNumber(h.dwMagic2) && ReadNumber(h.dwVersion) &&
           ReadNumber(h.dwFlags) && ReadNumber(h.dwTracks) && ReadNumber(h.dwAlbums) &&
           ReadNumber(h.dwArtists) && ReadNumber(h.dwPictures);
}

bool CDatabaseReader::ReadTrackRecord(SL2TrackRecord& rec)
{
    rec.dwOffset = m_dwCursor;
    return ReadNumber(rec.dwFlags) && ReadNumber(rec.lId) && ReadText(rec.strPath) &&
           ReadNumber(rec.lAlbumId);
}

bool CDatabaseReader::ReadFlagsIdNames(std::uint32_t& dwFlags, std::int32_t& lId, std::string& strRawName,
                                       std::string& strName)
{
    if (!ReadNumber(dwFlags) || !ReadNumber(lId) || !ReadText(strRawName))
        return false;
    // With this flag no second text is stored. Reading one anyway would take the next field, such
    // as an album's type, for the name and shift everything after it.
    if (dwFlags & 0x01)
        strName = strRawName;
    else if (!ReadText(strName))
        return false;
    return true;
}

// Stops before the track id list. The caller must go on with ReadIdList and then ReadAlbumTail, or
// the next record starts at the wrong place.
bool CDatabaseReader::ReadAlbumHead(SL2AlbumHead& rec)
{
    rec.dwOffset = m_dwCursor;
    if (!ReadFlagsIdNames(rec.dwFlags, rec.lId, rec.strRawName, rec.strName))
        return false;
    return ReadText(rec.strType) && ReadNumber(rec.lArtistId) && ReadText(rec.strGenre) &&
           ReadNumber(rec.lDuration) && ReadNumber(rec.lMinBitrate) &&
           ReadNumber(rec.lMaxBitrate) && ReadNumber(rec.lYear) && ReadNumber(rec.lRank) &&
           ReadNumber(rec.lNewDate);
}

bool CDatabaseReader::ReadAlbumTail(std::string& strAlbumPath, std::string& strImagePath)
{
    return ReadText(strAlbumPath) && ReadText(strImagePath);
}

// The album id list follows the head, and the caller has to read it before the next artist.
bool CDatabaseReader::ReadArtistHead(SL2ArtistHead& rec)
{
    rec.dwOffset = m_dwCursor;
    if (!ReadFlagsIdNames(rec.dwFlags, rec.lId, rec.strRawName, rec.strName))
        return false;
    return ReadNumber(rec.dwComplete);
}

bool CFileBuffer::Allocate(std::uint64_t nSize)
{
    Release();
    // Always at least one page, so that an empty file has a valid pointer.
    const auto nPage = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages and adds one when the size is already a multiple. With pages of
    // 4096 bytes, 0 and 4095 map 4096, while 4096 and 5000 map 8192.
    const std::uint64_t nMapped = (nSize / nPage + 1) * nPage;
    void* p = ::mmap(nullptr, nMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    m_pData = static_cast<char*>(p);
    m_nSize = nSize;
    m_nMapped = nMapped;
    return true;
}

// Can be called repeatedly, since the fields are reset. The unmapping needs the rounded length,
// which is why it is kept apart from the file size.
void CFileBuffer::Release()
{
    if (m_pData)
        ::munmap(m_pData, m_nMapped);
    m_pData = nullptr;
    m_nSize = 0;
    m_nMapped = 0;
}

int ReadWholeFile(const std::string& strPath, CFileBuffer& buffer, std::uint64_t nMaxBytes, std::string* pstrError)
{
    buffer.Release();
    std::uint64_t nLength = 0;
    const int fd = FileSystem::OpenRegularFile(strPath, nMaxBytes, nLength, pstrError);
    // errno must be looked at before another call can change it; EFBIG is what tells a file over
    // the limit from one that did not open.
    if (fd < 0)
        return errno == EFBIG ? -1 : 0;
    if (!buffer.Allocate(nLength)) {
        ::close(fd);
        if (pstrError)
            *pstrError = "not enough memory";
        return -1;
    }
    const bool bRead = FileSystem::ReadAll(fd, buffer.Data(), static_cast<std::size_t>(nLength));
    // Must come before the close, which may change errno. An errno of 0 is taken to mean that the
    // file ended early.
    if (!bRead && pstrError)
        *pstrError = errno ? std::strerror(errno) : "the file became shorter while being read";
    ::close(fd);
    // The buffer is dropped so that the caller does not get a partly filled one.
    if (!bRead) {
        buffer.Release();
        return 0;
    }
    return 1;
}

// Reads in stages, so that the magics are judged before the version and the version before the
// fields whose layout depends on it. A file too short for a stage fails through the reader's own
// report instead of a message. The counts are passed on unchecked. From a fresh reader, success
// leaves the cursor at 32.
bool ReadCheckedHeader(CDatabaseReader& reader, SL2Header& header, const std::string& strPath)
{
    if (!reader.ReadNumber(header.dwMagic1) || !reader.ReadNumber(header.dwMagic2))
        return false;
    if (header.dwMagic1 != SL2_MAGIC1 || header.dwMagic2 != SL2_MAGIC2) {
        ShowMessage(MessageBox::MB_ICONSTOP, "Invalid database!");
        return false;
    }
    if (!reader.ReadNumber(header.dwVersion))
        return false;
    if (header.dwVersion != SL2_VERSION) {
        ShowMessage(MessageBox::MB_ICONSTOP,
                    "Error reading \"%s\"\n\nInvalid version of database ... can only support version %d ... found %d!",
                    strPath.c_str(), static_cast<int>(SL2_VERSION), static_cast<int>(header.dwVersion));
        return false;
    }
    return reader.ReadNumber(header.dwFlags) && reader.ReadNumber(header.dwTracks) &&
           reader.ReadNumber(header.dwAlbums) && reader.ReadNumber(header.dwArtists) &&
           reader.ReadNumber(header.dwPictures);
}
