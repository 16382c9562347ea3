/*
 * Keeps the library's tables in one binary file: it saves them whole, loads them whole, and can
 * overwrite single album records where they lie. Saving and loading go through the same order of
 * sections, namely header, tracks, albums, artists and, when the header flag asks for it,
 * pictures. That order matters on loading, because albums link to tracks already read and artists
 * to albums already read. The global maps own the records, while the links between records are
 * plain pointers that the file stores as ids. A successful load notes the path and length of its
 * file, and the in-place rewrite relies on these and on each album's file offset.
 */
#include "database/Database.h"

#include "database/ActivityLog.h"
#include "database/DatabaseReader.h"
#include "database/DatabaseViews.h"
#include "platform/FileSystem.h"
#include "core/Services.h"
#include "core/SleeveryCore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// Loading replaces these with the header's flags and saving writes them back, so the choice to
// store pictures survives a round trip.
std::uint32_t g_dwDatabaseFlags = 0;
std::int32_t g_lPictureCount = 0;

namespace {

// The file the tables were last loaded from, for the in-place rewrite.
std::string g_strLoadedPath;
// Length in bytes at the last successful load. UpdateAlbumsInDatabase compares it with the current
// size to detect that the file has changed.
std::uint64_t g_nLoadedLength = 0;
bool g_bLoaded = false;

// A number's four bytes, little-endian, at p.
void PlaceNumber(char* p, std::uint32_t dw)
{
    // The shifts fix the byte order whatever the machine's own is: 0x12345678 becomes 78 56 34 12.
    p[0] = static_cast<char>(dw & 0xFF);
    p[1] = static_cast<char>((dw >> 8) & 0xFF);
    p[2] = static_cast<char>((dw >> 16) & 0xFF);
    p[3] = static_cast<char>((dw >> 24) & 0xFF);
}

void PutNumber(std::string& str, std::uint32_t dw)
{
    char b[4];
    PlaceNumber(b, dw);
    // The explicit length keeps zero bytes, which a plain C string append would stop at.
    str.append(b, 4);
}

// The bit pattern is kept, so -1 is stored as FF FF FF FF.
void PutNumber(std::string& str, std::int32_t l)
{
    PutNumber(str, static_cast<std::uint32_t>(l));
}

// The length goes first and no terminator follows, so "abc" takes seven bytes: 03 00 00 00 and
// then the three letters.
void PutText(std::string& str, const std::string& strText)
{
    PutNumber(str, static_cast<std::uint32_t>(strText.size()));
    str += strText;
}

// Output to a file descriptor through a buffer; remembers the first failure.
class CFileWriter {
public:
    // The extra 4096 bytes let a record run a little past the flush threshold without the buffer
    // being reallocated.
    explicit CFileWriter(int fd) : m_fd(fd) { m_strBuffer.reserve(kFlushAt + 4096); }

    // Callers append here directly and may hold the reference across flushes, since Flush empties
    // this same string rather than replacing it. Pointers into its data do not last that long.
    std::string& Buffer() { return m_strBuffer; }
    void MaybeFlush()
    {
        // Meant to be called between records. One large record, such as a picture, can still take
        // the buffer well past the threshold.
        if (m_strBuffer.size() >= kFlushAt)
            Flush();
    }
    bool Flush()
    {
        // After a failed write nothing more is sent to the descriptor, but the buffer is still
        // emptied below, so a long save does not pile up memory. Callers can therefore keep
        // appending and look at the result once, at the final flush. errno is copied at once,
        // before another call can change it.
        if (m_bOk && !m_strBuffer.empty()) {
            m_bOk = FileSystem::WriteAll(m_fd, m_strBuffer.data(), m_strBuffer.size());
            if (!m_bOk)
                m_nErrno = errno;
        }
        m_strBuffer.clear();
        return m_bOk;
    }
    bool Ok() const { return m_bOk; }
    int Errno() const { return m_nErrno; }

private:
    static constexpr std::size_t kFlushAt = 1 << 20;
    int m_fd;
    std::string m_strBuffer;
    bool m_bOk = true;
    int m_nErrno = 0;
};

} // namespace

// ---- Writing ----------------------------------------------------------------

bool WriteAlbumRecord(std::string& strOut, CAlbum& album, std::uint32_t dwMode, bool bPicturePass)
{
    if (bPicturePass) {
        PutNumber(strOut, album.m_lId);
        CFileBuffer picture;
        std::uint64_t nLength = 0;
        std::string strWhy;
        // Only a result of 1 counts as read. Otherwise the user is told and an entry of length 0
        // is still written, so the number of entries keeps matching the header's count and the
        // save goes on.
        if (ReadWholeFile(album.m_strImagePath, picture, FileSystem::kMaxPictureBytes, &strWhy) == 1) {
            nLength = picture.Size();
        } else {
            ShowMessage(MessageBox::MB_ICONEXCLAMATION, "Could not open the thumbnail file '%s'! (%s)",
                        album.m_strImagePath.c_str(), strWhy.c_str());
        }
        PutNumber(strOut, static_cast<std::uint32_t>(nLength));
        if (nLength)
            strOut.append(picture.Data(), nLength);
        album.m_dwImageSize = static_cast<std::uint32_t>(nLength);
        return true;
    }

    // This has to come before the flags are written, because AF_SAMENAME tells whether a second
    // text follows the raw name. In a full save with both names "Blue", the flag is set and "Blue"
    // is stored once.
    if (dwMode & WAR_INPLACE) {
        InvalidateDisplayTexts(album);
        FillDisplayTexts(album);
    } else if (album.m_strRawName == album.m_strName) {
        album.m_dwFlags |= AF_SAMENAME;
    }
    PutNumber(strOut, album.m_dwFlags);
    PutNumber(strOut, album.m_lId);
    PutText(strOut, album.m_strRawName);
    if (!(album.m_dwFlags & AF_SAMENAME))
        PutText(strOut, album.m_strName);
    PutText(strOut, album.m_strType);
    // An album without an artist is stored with 0, whereas a track without an album gets -1. On
    // loading, the pointer to the artist is set from the artists' album lists, not from this
    // number.
    PutNumber(strOut, album.m_pArtist ? album.m_pArtist->m_lId : 0);
    PutText(strOut, album.m_strGenre);
    PutNumber(strOut, album.m_lDuration);
    PutNumber(strOut, album.m_lMinBitrate);
    PutNumber(strOut, album.m_lMaxBitrate);
    PutNumber(strOut, album.m_lYear);
    PutNumber(strOut, album.m_lRank);
    PutNumber(strOut, album.m_lNewDate);
    // Tracks are stored as a count followed by their ids. The loader turns the ids back into
    // pointers, so each must belong to a track in the track section.
    PutNumber(strOut, static_cast<std::uint32_t>(album.m_mapTracks.size()));
    for (auto& [lId, pTrack] : album.m_mapTracks) {
        (void)pTrack;
        PutNumber(strOut, lId);
    }
    PutText(strOut, album.m_strAlbumPath);
    PutText(strOut, album.m_strImagePath);
    return true;
}

// Everything goes to a temporary file beside the target, which takes the target's place only after
// the last byte has been written. A failure at any earlier point leaves the old database as it
// was.
bool SaveDatabase(std::uint32_t dwFlags, const std::string& strPath)
{
    Log("Writing Database");
    LogIndent();

    // A failed save leaves "Finished" out of the log: the operation failed.
    std::string strTemp;
    const int fd = FileSystem::CreateTempBeside(strPath, strTemp);
    if (fd < 0) {
        ShowMessage(MessageBox::MB_ICONEXCLAMATION, "Could not create the database '%s'! (%s)", strPath.c_str(),
                    std::strerror(errno));
        LogOutdent();
        return false;
    }

    CFileWriter writer(fd);
    std::string& buf = writer.Buffer();

    Log("Writing header information");
    // Taken once, so that the header and the later decision to write the picture section rest on
    // the same value.
    const std::uint32_t dwHeaderFlags = g_dwDatabaseFlags;
    PutNumber(buf, SL2_MAGIC1);
    PutNumber(buf, SL2_MAGIC2);
    PutNumber(buf, SL2_VERSION);
    PutNumber(buf, dwHeaderFlags);
    // The loader runs its loops by these counts, so each must equal the number of records its
    // section then holds.
    PutNumber(buf, static_cast<std::uint32_t>(g_mapTracks.size()));
    PutNumber(buf, static_cast<std::uint32_t>(g_mapAlbums.size()));
    PutNumber(buf, static_cast<std::uint32_t>(g_mapArtists.size()));
    PutNumber(buf, static_cast<std::uint32_t>(g_lPictureCount));

    const auto nTracks = static_cast<std::int64_t>(g_mapTracks.size());
    Log("Writing tracks - %d", static_cast<int>(nTracks));
    std::int64_t i = 0;
    for (auto& [lId, pTrack] : g_mapTracks) {
        LogProgress(++i, nTracks);
        // The flags are cleared in memory too, not just in the file, so every track record starts
        // with zero flags.
        pTrack->m_dwFlags = 0;
        // The record's bytes are placed at once: flags, id, path, album id.
        const std::string& strPath = pTrack->m_strFilename;
        const std::size_t nAt = buf.size();
        // Four numbers of four bytes make the fixed 16. With a path of 20 characters the record
        // takes 36 bytes: the path starts at offset 12 and the album id at 32. The pointer is
        // taken after the resize because growing the string may move its data.
        buf.resize(nAt + 16 + strPath.size());
        char* p = buf.data() + nAt;
        PlaceNumber(p, pTrack->m_dwFlags);
        PlaceNumber(p + 4, static_cast<std::uint32_t>(pTrack->m_lId));
        PlaceNumber(p + 8, static_cast<std::uint32_t>(strPath.size()));
        std::memcpy(p + 12, strPath.data(), strPath.size());
        PlaceNumber(p + 12 + strPath.size(),
                    static_cast<std::uint32_t>(pTrack->m_pAlbum ? pTrack->m_pAlbum->m_lId : -1));
        writer.MaybeFlush();
    }

    const auto nAlbums = static_cast<std::int64_t>(g_mapAlbums.size());
    Log("Writing albums - %d", static_cast<int>(nAlbums));
    i = 0;
    for (auto& [lId, pAlbum] : g_mapAlbums) {
        LogProgress(++i, nAlbums);
        WriteAlbumRecord(buf, *pAlbum, dwFlags, false);
        writer.MaybeFlush();
    }

    const auto nArtists = static_cast<std::int64_t>(g_mapArtists.size());
    Log("Writing artists - %d", static_cast<int>(nArtists));
    i = 0;
    for (auto& [lId, pArtist] : g_mapArtists) {
        // The whole flags word is replaced, so an artist keeps no other flag bits after a save.
        pArtist->m_dwFlags = pArtist->m_strRawName == pArtist->m_strName ? AF_SAMENAME : 0;
        LogProgress(++i, nArtists);
        PutNumber(buf, pArtist->m_dwFlags);
        PutNumber(buf, pArtist->m_lId);
        PutText(buf, pArtist->m_strRawName);
        if (!(pArtist->m_dwFlags & AF_SAMENAME))
            PutText(buf, pArtist->m_strName);
        PutNumber(buf, static_cast<std::uint32_t>(pArtist->m_bComplete ? 1 : 0));
        PutNumber(buf, static_cast<std::uint32_t>(pArtist->m_mapAlbums.size()));
        for (auto& [lAlbumId, pAlbum] : pArtist->m_mapAlbums) {
            (void)pAlbum;
            PutNumber(buf, lAlbumId);
        }
        writer.MaybeFlush();
    }

    if (dwHeaderFlags & SL2_HEADER_PICTURES) {
        Log("Writing images - %d", g_lPictureCount);
        i = 0;
        // A second walk over the albums, limited to those with artwork. The loader reads exactly
        // as many entries as the header announced, so g_lPictureCount has to equal the number of
        // albums carrying AF_ARTWORK.
        for (auto& [lId, pAlbum] : g_mapAlbums) {
            if (!(pAlbum->m_dwFlags & AF_ARTWORK))
                continue;
            LogProgress(++i, g_lPictureCount);
            WriteAlbumRecord(buf, *pAlbum, dwFlags, true);
            writer.MaybeFlush();
        }
    }

    // Writes what is left in the buffer and also brings to light a failure from any earlier flush.
    // Only when all of it succeeded is the temporary file committed; otherwise it is closed and
    // removed here.
    bool bOk = writer.Flush();
    int nErrno = writer.Errno();
    if (bOk) {
        bOk = FileSystem::CommitTemp(fd, strTemp, strPath);
        // Copied straight away, since later calls may overwrite errno. It is used only if the
        // commit failed.
        nErrno = errno;
    } else {
        ::close(fd);
        ::unlink(strTemp.c_str());
    }
    if (!bOk) {
        ShowMessage(MessageBox::MB_ICONEXCLAMATION,
                    "Could not write the database '%s': %s. The previous file is unchanged.", strPath.c_str(),
                    std::strerror(nErrno));
        LogOutdent();
        return false;
    }

    Log("Finished");
    LogOutdent();
    return true;
}

// ---- Reading ----------------------------------------------------------------

namespace {

// Fills the global maps section by section and returns false at the first record it cannot accept.
// Records added before that point stay in the maps; nothing is rolled back here.
bool ReadSections(CDatabaseReader& reader, const std::string& strPath)
{
    const MJHostPtr pHost = Core().m_pMJHost;

    Log("Reading header information");
    SL2Header header;
    if (!ReadCheckedHeader(reader, header, strPath))
        return false;
    g_dwDatabaseFlags = header.dwFlags;

    Log("Reading tracks - %d", static_cast<int>(header.dwTracks));
    // The records are read first and their files asked of the host all at
    // once, then the tracks are made in file order; a read that fails is
    // reported, and a file the host lacks ends the load, at the record where
    // reading them one at a time would.
    std::vector<SL2TrackRecord> vecRecords;
    // No track record is shorter than 16 bytes, so the remaining length limits how many there can
    // be. If a damaged header claims four billion tracks but 1600 bytes remain, room is reserved
    // for 100.
    vecRecords.reserve(std::min<std::uint32_t>(header.dwTracks, reader.Remaining() / 16));
    std::optional<CDatabaseReader> failedRead;  // positioned at the record that could not be read
    // Reporting is off so that an unreadable record is not announced before the files of the
    // records ahead of it have been looked up.
    reader.SetReport(false);
    for (std::uint32_t i = 1; i <= header.dwTracks; ++i) {
        // This copy keeps the position before the record, from which a failed read can be repeated
        // later.
        const CDatabaseReader atRecord = reader;
        SL2TrackRecord& rec = vecRecords.emplace_back();
        if (!reader.ReadTrackRecord(rec)) {
            vecRecords.pop_back();
            failedRead = atRecord;
            break;
        }
    }
    reader.SetReport(true);
    // These views point into the records' own strings, so vecRecords must not grow and its paths
    // must not be moved while they are in use. They are dropped right after the lookup, before the
    // loop below moves the paths out.
    std::vector<std::string_view> vecPaths;
    vecPaths.reserve(vecRecords.size());
    for (const SL2TrackRecord& rec : vecRecords)
        vecPaths.push_back(rec.strPath);
    std::vector<MJFilePtr> vecFiles = HostGetFilesByName(pHost, vecPaths);
    vecPaths = {};
    for (std::uint32_t i = 1; i <= vecRecords.size(); ++i) {
        LogProgress(i, header.dwTracks);
        SL2TrackRecord& rec = vecRecords[i - 1];
        auto pTrack = std::make_unique<CTrack>();
        pTrack->m_dwFileOffset = rec.dwOffset;
        pTrack->m_dwFlags = rec.dwFlags;
        pTrack->m_lId = rec.lId;
        // The host's answers are matched to the records by position, so both lists have to keep
        // the same order and length.
        pTrack->m_pMJFile = std::move(vecFiles[i - 1]);
        // If record 3 has no file and record 5 is unreadable, the load ends here with the message
        // about record 3.
        if (!pTrack->m_pMJFile) {
            ShowMessage(MessageBox::MB_ICONEXCLAMATION,
                        "Could not find the filename '%s' in the library!", rec.strPath.c_str());
            return false;
        }
        pTrack->m_strFilename = std::move(rec.strPath);
        // Only the number is kept for now; the pointer to the album is set when the album section
        // lists this track. If the id is already taken, try_emplace leaves pTrack unmoved and the
        // new track is destroyed at the end of the pass.
        pTrack->m_lAlbumId = rec.lAlbumId;
        // An id already present keeps the earlier record.
        g_mapTracks.try_emplace(g_mapTracks.end(), pTrack->m_lId, std::move(pTrack));
    }
    // All records ahead of the bad one were accepted, so it is read again with reporting on,
    // purely to produce its message. The load fails whatever this second read returns.
    if (failedRead) {
        LogProgress(static_cast<std::int64_t>(vecRecords.size()) + 1, header.dwTracks);
        SL2TrackRecord rec;
        failedRead->SetReport(true);
        failedRead->ReadTrackRecord(rec);
        return false;
    }
    // Frees the temporary lists before the remaining sections are built.
    vecRecords = {};
    vecFiles = {};

    Log("Reading %s - %d", "albums", static_cast<int>(header.dwAlbums));
    SL2AlbumHead head;
    std::vector<std::int32_t> vecIds;
    // This cursor is kept from one album to the next. Starting at the end makes the first id go
    // through find; after track 5, an id of 6 is then met by a single step, while a jump to 90
    // falls back to find.
    auto itTrack = g_mapTracks.end();
    for (std::uint32_t i = 1; i <= header.dwAlbums; ++i) {
        LogProgress(i, header.dwAlbums);
        if (!reader.ReadAlbumHead(head))
            return false;
        // A second record with the same id would leave tracks linked to a
        // record that is never kept.
        if (FindAlbum(head.lId)) {
            AssertReport(__FILE__, __LINE__, "FindAlbum(lId) == 0");
            return false;
        }
        auto pAlbum = std::make_unique<CAlbum>();
        pAlbum->m_dwFileOffset = head.dwOffset;
        pAlbum->m_dwFlags = head.dwFlags;
        pAlbum->m_lId = head.lId;
        pAlbum->m_strRawName = std::move(head.strRawName);
        pAlbum->m_strName = std::move(head.strName);
        pAlbum->m_strType = std::move(head.strType);
        pAlbum->m_strGenre = std::move(head.strGenre);
        pAlbum->m_lDuration = head.lDuration;
        pAlbum->m_lMinBitrate = head.lMinBitrate;
        pAlbum->m_lMaxBitrate = head.lMaxBitrate;
        pAlbum->m_lYear = head.lYear;
        pAlbum->m_lRank = head.lRank;
        pAlbum->m_lNewDate = head.lNewDate;
        if (!reader.ReadIdList(vecIds))
            return false;
        // The raw pointer is taken before ownership moves into the map, because pAlbum is empty
        // afterwards. It stays valid, as the map moves only the owning pointer and not the album.
        CAlbum* p = pAlbum.get();
        g_mapAlbums.emplace_hint(g_mapAlbums.end(), p->m_lId, std::move(pAlbum));
        for (std::int32_t lTrackId : vecIds) {
            if (lTrackId == 0) {
                AssertReport(__FILE__, __LINE__, "*plId");
                return false;
            }
            // Track lists run mostly in file order: try the next entry first.
            if (itTrack != g_mapTracks.end())
                ++itTrack;
            if (itTrack == g_mapTracks.end() || itTrack->first != lTrackId)
                itTrack = g_mapTracks.find(lTrackId);
            // Both lookups leave the cursor at the end when the id is unknown, which gives a null
            // pointer here and fails the load.
            CTrack* pTrack = itTrack == g_mapTracks.end() ? nullptr : itTrack->second.get();
            if (!pTrack) {
                AssertReport(__FILE__, __LINE__, "pTrack");
                return false;
            }
            // A track claimed by two albums would be left dangling by removals.
            if (pTrack->m_pAlbum && pTrack->m_pAlbum != p) {
                AssertReport(__FILE__, __LINE__, "pTrack->m_pAlbum == 0");
                return false;
            }
            p->m_mapTracks.emplace_hint(p->m_mapTracks.end(), lTrackId, pTrack);
            pTrack->m_pAlbum = p;
        }
        if (!reader.ReadAlbumTail(p->m_strAlbumPath, p->m_strImagePath))
            return false;
        p->m_hGlobalThumbnail.clear();
        p->m_nImageIndex = -1;
    }

    Log("Reading artists - %d", static_cast<int>(header.dwArtists));
    SL2ArtistHead artist;
    for (std::uint32_t i = 1; i <= header.dwArtists; ++i) {
        LogProgress(i, header.dwArtists);
        if (!reader.ReadArtistHead(artist) || !reader.ReadIdList(vecIds))
            return false;
        if (FindArtist(artist.lId)) {
            AssertReport(__FILE__, __LINE__, "FindArtist(lId) == 0");
            return false;
        }
        auto pArtist = std::make_unique<CArtist>();
        pArtist->m_dwFileOffset = artist.dwOffset;
        pArtist->m_dwFlags = artist.dwFlags;
        pArtist->m_lId = artist.lId;
        pArtist->m_strRawName = std::move(artist.strRawName);
        pArtist->m_strName = std::move(artist.strName);
        pArtist->m_bComplete = artist.dwComplete != 0;
        CArtist* p = pArtist.get();
        g_mapArtists.emplace_hint(g_mapArtists.end(), p->m_lId, std::move(pArtist));
        for (std::int32_t lAlbumId : vecIds) {
            // Works only because all albums are in the map by now. An id without an album fails
            // the load.
            CAlbum* pAlbum = FindAlbum(lAlbumId);
            if (!pAlbum) {
                AssertReport(__FILE__, __LINE__, "pAlbum");
                return false;
            }
            // An album claimed by two artists would be left dangling by removals.
            if (pAlbum->m_pArtist && pAlbum->m_pArtist != p) {
                AssertReport(__FILE__, __LINE__, "pAlbum->m_pArtist == 0");
                return false;
            }
            p->m_mapAlbums.emplace_hint(p->m_mapAlbums.end(), lAlbumId, pAlbum);
            pAlbum->m_pArtist = p;
        }
    }

    // Each entry is an album id, a size and that many bytes. A size of 0 has no bytes after it and
    // leaves the thumbnail empty.
    if (header.dwFlags & SL2_HEADER_PICTURES) {
        Log("Reading %s - %d", "images", static_cast<int>(header.dwPictures));
        for (std::uint32_t i = 1; i <= header.dwPictures; ++i) {
            LogProgress(i, header.dwPictures);
            std::int32_t lAlbumId = 0;
            if (!reader.ReadNumber(lAlbumId))
                return false;
            CAlbum* pAlbum = FindAlbum(lAlbumId);
            if (!pAlbum) {
                AssertReport(__FILE__, __LINE__, "pAlbum");
                return false;
            }
            std::uint32_t dwSize = 0;
            if (!reader.ReadNumber(dwSize))
                return false;
            pAlbum->m_dwImageSize = dwSize;
            if (dwSize > 0) {
                const char* pData = reader.ReadBytes(dwSize);
                if (!pData)
                    return false;
                // The bytes are copied out of the file buffer, which LoadDatabase releases once
                // loading is over. Running out of memory here becomes an ordinary failed load
                // instead of an exception.
                try {
                    pAlbum->m_hGlobalThumbnail.assign(pData, pData + dwSize);
                } catch (const std::bad_alloc&) {
                    AssertReport(__FILE__, __LINE__, "pAlbum->m_hGlobalThumbnail");
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace

// Reads the whole file into memory, has ReadSections build the tables from it, and refreshes the
// views only if that succeeded.
bool LoadDatabase(const std::string& strPath)
{
    // Cleared first, so that after a failed load the in-place rewrite refuses to work with offsets
    // from an earlier file.
    g_bLoaded = false;
    CFileBuffer file;
    std::string strWhy;
    const int nRead = ReadWholeFile(strPath, file, FileSystem::kMaxDatabaseBytes, &strWhy);
    const std::uint64_t nLength = file.Size();
    if (nRead == 0) {
        ShowMessage(MessageBox::MB_ICONEXCLAMATION, "Could not open the database '%s'! (%s)", strPath.c_str(),
                    strWhy.c_str());
        Log("Finished");
        LogOutdent();
        return false;
    }

    bool bOk = false;
    if (nRead < 0) {
        AssertReport(__FILE__, __LINE__, "m_pszFile");
    } else {
        // The reader takes a 32-bit length, so kMaxDatabaseBytes has to stay below 4 GiB for this
        // cast to keep the full size.
        CDatabaseReader reader(file.Data(), static_cast<std::uint32_t>(nLength));
        try {
            bOk = ReadSections(reader, strPath);
        } catch (const HostError& e) {
            ShowMessage(MessageBox::MB_ICONSTOP, "Could not load the database '%s': %s",
                        strPath.c_str(), e.what());
            bOk = false;
        }
    }

    if (bOk) {
        // Recorded only after every section was accepted, since the offsets in the albums are
        // valid for this file alone.
        g_strLoadedPath = strPath;
        g_nLoadedLength = nLength;
        g_bLoaded = true;
        IDatabaseViews& views = DatabaseViews();
        views.ReloadFirstNames();
        Log("Loading treeview");
        views.FillTrees();
        views.FillOverview();
    }

    // The reader pointing into this buffer has already gone out of scope, and the thumbnails hold
    // their own copies.
    file.Release();
    Log("Finished");
    LogOutdent();
    if (bOk)
        DatabaseViews().StartPictureLoader();
    return bOk;
}

// ---- In-place rewrite -------------------------------------------------------

bool UpdateAlbumsInDatabase(const std::vector<CAlbum*>& vecAlbums)
{
    const std::string strPath = DatabaseSettings().m_strLastUsed;
    if (vecAlbums.empty())
        return true;
    // Read access is needed to check the stored records first. Without O_CREAT a missing file is
    // an error and not a new, empty database.
    const int fd = ::open(strPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        ShowMessage(MessageBox::MB_ICONEXCLAMATION, "Could not open the database '%s'! (%s)", strPath.c_str(),
                    std::strerror(errno));
        // Building a record in place mode normally refreshes the display texts. No record is built
        // on this exit, so they are refreshed here.
        for (CAlbum* pAlbum : vecAlbums) {
            InvalidateDisplayTexts(*pAlbum);
            FillDisplayTexts(*pAlbum);
        }
        return false;
    }

    // Every record first, so that a stale database is left wholly untouched.
    std::vector<std::string> vecRecords;
    vecRecords.reserve(vecAlbums.size());
    struct stat st {};
    // The offsets hold only for the file that was loaded, so the path and the size must both still
    // match. The tests stop at the first mismatch.
    bool bSame = g_bLoaded && g_strLoadedPath == strPath && ::fstat(fd, &st) == 0 &&
                 static_cast<std::uint64_t>(st.st_size) == g_nLoadedLength;
    for (CAlbum* pAlbum : vecAlbums) {
        std::string strRecord;
        // Runs even once bSame is false, because it also refreshes the album's display texts.
        WriteAlbumRecord(strRecord, *pAlbum, WAR_INPLACE, false);
        if (bSame) {
            // The stored record must be this album's and just as long.
            std::string strOld(strRecord.size(), '\0');
            // As many bytes are read as the new record has, and parsing them must use up exactly
            // that many. If the stored record has 120 bytes and the new one 123, three remain and
            // the check fails; if the new one is shorter, the parser runs out of data.
            const ssize_t r = ::pread(fd, strOld.data(), strOld.size(), pAlbum->m_dwFileOffset);
            bSame = r == static_cast<ssize_t>(strOld.size());
            if (bSame) {
                CDatabaseReader reader(strOld.data(), static_cast<std::uint32_t>(strOld.size()));
                reader.SetReport(false);
                SL2AlbumHead head;
                std::vector<std::int32_t> vecIds;
                std::string strAlbumPath, strImagePath;
                bSame = reader.ReadAlbumHead(head) && head.lId == pAlbum->m_lId &&
                        reader.ReadIdList(vecIds) && reader.ReadAlbumTail(strAlbumPath, strImagePath) &&
                        reader.Remaining() == 0;
            }
        }
        vecRecords.push_back(std::move(strRecord));
    }
    if (!bSame) {
        ::close(fd);
        ShowMessage(MessageBox::MB_ICONEXCLAMATION,
                    "The database '%s' has changed since it was loaded; the album changes were not saved to it.",
                    strPath.c_str());
        return false;
    }

    bool bOk = true;
    int nErrno = 0;
    // Equal lengths mean that no write can reach into the next record. The loop stops at the first
    // failure, and records written before it stay written.
    for (std::size_t i = 0; i < vecAlbums.size() && bOk; ++i) {
        const std::string& strRecord = vecRecords[i];
        const ssize_t n = ::pwrite(fd, strRecord.data(), strRecord.size(), vecAlbums[i]->m_dwFileOffset);
        bOk = n == static_cast<ssize_t>(strRecord.size());
        // A short write is not an error to the system and leaves errno unset, so it is reported as
        // a full disk.
        if (!bOk)
            nErrno = n < 0 ? errno : ENOSPC;
    }
    // close can be the first to report a delayed write error. An error already found above is kept
    // instead, as it came first.
    if (::close(fd) != 0 && bOk) {
        bOk = false;
        nErrno = errno;
    }
    if (!bOk)
        ShowMessage(MessageBox::MB_ICONEXCLAMATION, "Could not write the database '%s'! (%s)", strPath.c_str(),
                    std::strerror(nErrno));
    return bOk;
}
