/*
 * Turns a stored database into JSON by walking its sections in file order: header, tracks, albums,
 * artists, then pictures when the header flag announces them. The entry point that takes a path
 * loads the file into memory and hands it to the one that takes a buffer, which sets a bounded
 * reader on it and runs Dump. The reader has a single cursor, so the read calls must stay in the
 * order of the stored fields. The JSON grows in a local string and reaches the caller only after
 * the last section was read, so a refused file leaves an empty result.
 */
#include "database/DatabaseDump.h"

#include "database/DatabaseReader.h"
#include "platform/Text.h"
#include "core/Services.h"

#include <cstdio>
#include <memory>

namespace {

// JSON text of a stored text. Bytes that are not UTF-8 come out as \u00XX
// (so the JSON stays valid); such a text also gets a "<key>_hex" field with
// its exact bytes.
void PutString(std::string& out, const char* szKey, const std::string& str)
{
    const bool bValid = Text::IsValidUtf8(str);
    out += '"';
    out += szKey;
    out += "\": \"";
    char sz[8];
    for (std::size_t i = 0; i < str.size(); ++i) {
        const auto c = static_cast<unsigned char>(str[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // JSON allows no raw control characters inside a string, so those without a short
            // escape above are escaped here too. Valid UTF-8 passes through byte by byte.
            if (c < 0x20 || (!bValid && c >= 0x80)) {
                std::snprintf(sz, sizeof sz, "\\u%04x", c);
                out += sz;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    if (!bValid) {
        out += ", \"";
        out += szKey;
        out += "_hex\": \"";
        // The unsigned type matters: where char is signed, the byte e9 would widen to ffffffe9 and
        // not fit the two digits.
        for (unsigned char c : str) {
            std::snprintf(sz, sizeof sz, "%02x", c);
            out += sz;
        }
        out += '"';
    }
}

// A long long holds both the signed ids and the unsigned 32-bit fields unchanged: an id of -1
// prints as -1, flags of 0xFFFFFFFF as 4294967295. The key is written without escaping, so pass
// plain literals.
void PutNumber(std::string& out, const char* szKey, long long n)
{
    out += '"';
    out += szKey;
    out += "\": ";
    out += std::to_string(n);
}

void PutIds(std::string& out, const char* szKey, const std::vector<std::int32_t>& vecIds)
{
    out += '"';
    out += szKey;
    out += "\": [";
    for (std::size_t i = 0; i < vecIds.size(); ++i) {
        if (i)
            out += ", ";
        out += std::to_string(vecIds[i]);
    }
    out += ']';
}

// On success the text ends with a comma and the outer object still open; the caller adds the last
// field and the closing brace. On failure out holds a partial document that must be thrown away.
bool Dump(CDatabaseReader& reader, const std::string& strPath, std::string& out)
{
    SL2Header h;
    if (!ReadCheckedHeader(reader, h, strPath))
        return false;
    out += "{\n  \"header\": {";
    PutNumber(out, "magic1", h.dwMagic1);
    out += ", ";
    PutNumber(out, "magic2", h.dwMagic2);
    out += ", ";
    PutNumber(out, "version", h.dwVersion);
    out += ", ";
    PutNumber(out, "flags", h.dwFlags);
    out += ", ";
    PutNumber(out, "tracks", h.dwTracks);
    out += ", ";
    PutNumber(out, "albums", h.dwAlbums);
    out += ", ";
    PutNumber(out, "artists", h.dwArtists);
    out += ", ";
    PutNumber(out, "pictures", h.dwPictures);
    out += "},\n  \"tracks\": [";

    SL2TrackRecord t;
    // The count comes from the file, so nothing is reserved from it. A track record takes at least
    // 16 bytes (three numbers and a text length), so a count too large for the file ends at the
    // first record that does not fit.
    for (std::uint32_t i = 0; i < h.dwTracks; ++i) {
        if (!reader.ReadTrackRecord(t))
            return false;
        out += i ? ",\n    {" : "\n    {";
        // Where the record starts in the file, noted by the reader before its first field. The
        // first track is at 32, right after the eight header numbers of 4 bytes.
        PutNumber(out, "offset", t.dwOffset);
        out += ", ";
        PutNumber(out, "flags", t.dwFlags);
        out += ", ";
        PutNumber(out, "id", t.lId);
        out += ", ";
        PutString(out, "path", t.strPath);
        out += ", ";
        PutNumber(out, "album", t.lAlbumId);
        out += '}';
    }
    // Only a section with records gets its closing bracket on a new line; an empty one becomes [].
    out += h.dwTracks ? "\n  ],\n  \"albums\": [" : "],\n  \"albums\": [";

    SL2AlbumHead a;
    std::vector<std::int32_t> vecIds;
    std::string strAlbumPath, strImagePath;
    for (std::uint32_t i = 0; i < h.dwAlbums; ++i) {
        // The track id list is stored between head and tail, so these three calls in this order
        // read one album. The first that fails stops the rest.
        if (!reader.ReadAlbumHead(a) || !reader.ReadIdList(vecIds) ||
            !reader.ReadAlbumTail(strAlbumPath, strImagePath))
            return false;
        out += i ? ",\n    {" : "\n    {";
        PutNumber(out, "offset", a.dwOffset);
        out += ", ";
        PutNumber(out, "flags", a.dwFlags);
        out += ", ";
        PutNumber(out, "id", a.lId);
        out += ", ";
        // With flag 0x01 set the file holds only the raw name and the reader copies it, so both
        // fields show the same text; the flags field tells which form was stored.
        PutString(out, "raw_name", a.strRawName);
        out += ", ";
        PutString(out, "name", a.strName);
        out += ", ";
        PutString(out, "type", a.strType);
        out += ", ";
        PutNumber(out, "artist", a.lArtistId);
        out += ", ";
        PutString(out, "genre", a.strGenre);
        out += ", ";
        PutNumber(out, "duration", a.lDuration);
        out += ", ";
        PutNumber(out, "min_bitrate", a.lMinBitrate);
        out += ", ";
        PutNumber(out, "max_bitrate", a.lMaxBitrate);
        out += ", ";
        PutNumber(out, "year", a.lYear);
        out += ", ";
        PutNumber(out, "rank", a.lRank);
        out += ", ";
        PutNumber(out, "new_date", a.lNewDate);
        out += ", ";
        PutIds(out, "tracks", vecIds);
        out += ", ";
        PutString(out, "album_path", strAlbumPath);
        out += ", ";
        PutString(out, "image_path", strImagePath);
        out += '}';
    }
    out += h.dwAlbums ? "\n  ],\n  \"artists\": [" : "],\n  \"artists\": [";

    SL2ArtistHead r;
    for (std::uint32_t i = 0; i < h.dwArtists; ++i) {
        if (!reader.ReadArtistHead(r) || !reader.ReadIdList(vecIds))
            return false;
        out += i ? ",\n    {" : "\n    {";
        PutNumber(out, "offset", r.dwOffset);
        out += ", ";
        PutNumber(out, "flags", r.dwFlags);
        out += ", ";
        PutNumber(out, "id", r.lId);
        out += ", ";
        PutString(out, "raw_name", r.strRawName);
        out += ", ";
        PutString(out, "name", r.strName);
        out += ", ";
        PutNumber(out, "complete", r.dwComplete);
        out += ", ";
        PutIds(out, "albums", vecIds);
        out += '}';
    }
    out += h.dwArtists ? "\n  ],\n  \"pictures\": [" : "],\n  \"pictures\": [";

    // Without the header flag the picture count still appears in the header object, but no picture
    // is read; bytes that follow the artists are then counted as trailing.
    const std::uint32_t nPictures = (h.dwFlags & SL2_HEADER_PICTURES) ? h.dwPictures : 0;
    for (std::uint32_t i = 0; i < nPictures; ++i) {
        std::int32_t lAlbumId = 0;
        std::uint32_t dwSize = 0;
        // Picture records have no read method of their own, so the offset must be taken here,
        // before the album id moves the cursor.
        const std::uint32_t dwOffset = reader.Offset();
        // The picture data is only stepped over: the returned pointer is tested, not used. A
        // picture of 10 bytes moves the cursor by 18, with its two numbers.
        if (!reader.ReadNumber(lAlbumId) || !reader.ReadNumber(dwSize) || !reader.ReadBytes(dwSize))
            return false;
        out += i ? ",\n    {" : "\n    {";
        PutNumber(out, "offset", dwOffset);
        out += ", ";
        PutNumber(out, "album", lAlbumId);
        out += ", ";
        PutNumber(out, "size", dwSize);
        out += '}';
    }
    out += nPictures ? "\n  ],\n" : "],\n";
    return true;
}

} // namespace

bool DumpDatabase(const std::string& strPath, std::string& strJson)
{
    strJson.clear();
    CFileBuffer file;
    std::string strWhy;
    // Zero means the file could not be opened or read and gets a message with the reason; a
    // negative value means it was too large or memory ran out and goes to the assertion report.
    const int nRead = ReadWholeFile(strPath, file, FileSystem::kMaxDatabaseBytes, &strWhy);
    if (nRead == 0) {
        ShowMessage(MessageBox::MB_ICONEXCLAMATION, "Could not open the database '%s'! (%s)", strPath.c_str(),
                    strWhy.c_str());
        return false;
    }
    if (nRead < 0) {
        AssertReport(__FILE__, __LINE__, "m_pszFile");
        return false;
    }
    // The reader works directly on this buffer, so file has to live until the call returns.
    return DumpDatabaseBuffer(file.Data(), static_cast<std::uint32_t>(file.Size()), strPath, strJson);
}

bool DumpDatabaseBuffer(const char* pszFile, std::uint32_t dwLength, const std::string& strPath,
                        std::string& strJson)
{
    strJson.clear();
    CDatabaseReader reader(pszFile, dwLength);
    // Collected apart from strJson, so that a failure halfway does not hand a cut-off document to
    // the caller.
    std::string out;
    if (!Dump(reader, strPath, out))
        return false;
    // Bytes after the last section belong to no record; their count shows.
    out += "  \"trailing_bytes\": " + std::to_string(reader.Remaining()) + "\n}\n";
    strJson = std::move(out);
    return true;
}
