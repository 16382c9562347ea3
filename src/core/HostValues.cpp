/*
 * Supplies two things tied to the host's settings branch: the cover-art folder, stored in the
 * shared core state, and the list font. The font travels as a 60-byte binary record that is
 * unpacked into a plain description and can be packed again with the same field offsets. Parsing
 * and packing must therefore change together. Reading opens the host's keys without creating them.
 */
#include "core/HostValues.h"

#include "platform/FileSystem.h"

#include "platform/Text.h"
#include "core/SleeveryCore.h"

#include <cstdlib>
#include <cstring>

std::string DefaultMJArtworkDir()
{
    return FileSystem::UserFolder("XDG_DATA_HOME", "/.local/share") + "/sleevery/Cover Art";
}

void ReadMJArtworkDir()
{
    // The default stands both when the key cannot be opened and when the value is missing.
    std::string strDir = DefaultMJArtworkDir();
    CRegSettings reg;
    if (reg.SetKey(HOST_PROPERTIES_KEY, false))
        strDir = reg.ReadString("ImageFileLocation", strDir);
    // The empty check must come first, since back() on an empty string is undefined. Only one
    // separator goes: "/music//" becomes "/music/".
    if (!strDir.empty() && (strDir.back() == '/' || strDir.back() == '\\'))
        strDir.pop_back();
    Core().m_strMJArtworkDir = strDir;
}

namespace {

std::int32_t Int32At(const unsigned char* p)
{
    // Each byte is widened to unsigned before shifting, so a top byte of 0x80 or more cannot
    // overflow a signed int. F3 FF FF FF gives 0xFFFFFFF3, which is -13.
    const std::uint32_t n = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(n);
}

void PutInt32(std::string& str, std::int32_t nValue)
{
    const auto n = static_cast<std::uint32_t>(nValue);
    // Lowest byte first, independent of the machine's byte order: 400 (0x190) becomes 90 01 00 00.
    for (int k = 0; k < 4; ++k)
        str += static_cast<char>((n >> (8 * k)) & 0xFF);
}

} // namespace

CLogFont ParseLogFont(const void* pRecord, std::size_t nSize)
{
    // Zeroed up front, so a short or null record still yields defined fields; bytes past 60 are
    // ignored.
    unsigned char ab[CLogFont::RECORD_SIZE] = {};
    if (pRecord)
        std::memcpy(ab, pRecord, nSize < sizeof ab ? nSize : sizeof ab);
    CLogFont font;
    font.nHeight = Int32At(ab);
    font.nWidth = Int32At(ab + 4);
    font.nEscapement = Int32At(ab + 8);
    font.nOrientation = Int32At(ab + 12);
    font.nWeight = Int32At(ab + 16);
    font.bItalic = ab[20] != 0;
    font.bUnderline = ab[21] != 0;
    font.bStrikeOut = ab[22] != 0;
    font.nCharSet = ab[23];
    font.nOutPrecision = ab[24];
    font.nClipPrecision = ab[25];
    font.nQuality = ab[26];
    font.nPitchAndFamily = ab[27];
    const char* szFace = reinterpret_cast<const char*>(ab + 28);
    // The length is bounded because a face name filling all 32 bytes has no terminator.
    const std::string strFace(szFace, strnlen(szFace, 32));
    if (Text::IsValidUtf8(strFace)) {
        font.strFaceName = strFace;
    } else {
        for (char c : strFace) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80) {
                font.strFaceName += c;
            } else {
                // A Latin-1 byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
                font.strFaceName += static_cast<char>(0xC0 | (b >> 6));
                font.strFaceName += static_cast<char>(0x80 | (b & 0x3F));
            }
        }
    }
    return font;
}

std::string MakeLogFontRecord(const CLogFont& font)
{
    std::string str;
    PutInt32(str, font.nHeight);
    PutInt32(str, font.nWidth);
    PutInt32(str, font.nEscapement);
    PutInt32(str, font.nOrientation);
    PutInt32(str, font.nWeight);
    str += static_cast<char>(font.bItalic ? 1 : 0);
    str += static_cast<char>(font.bUnderline ? 1 : 0);
    str += static_cast<char>(font.bStrikeOut ? 1 : 0);
    str += static_cast<char>(font.nCharSet);
    str += static_cast<char>(font.nOutPrecision);
    str += static_cast<char>(font.nClipPrecision);
    str += static_cast<char>(font.nQuality);
    str += static_cast<char>(font.nPitchAndFamily);
    // Stopping at 31 bytes leaves at least one zero in the 32-byte field.
    std::string strFace = font.strFaceName.substr(0, 31);
    strFace.resize(32, '\0');
    str += strFace;
    return str;
}

CLogFont DefaultListFont()
{
    CLogFont font;
    font.strFaceName = "Tahoma";
    font.nHeight = 13;
    font.nWeight = CLogFont::FW_NORMAL;
    font.nQuality = CLogFont::ANTIALIASED_QUALITY;
    return font;
}

std::optional<CLogFont> ReadHostLogFont()
{
    CRegSettings reg;
    if (!reg.SetKey(HOST_KEY, false))
        return std::nullopt;
    unsigned char ab[CLogFont::RECORD_SIZE] = {};
    if (!reg.ReadBinary("LastFont", ab, sizeof ab))
        return std::nullopt;
    return ParseLogFont(ab, sizeof ab);
}
