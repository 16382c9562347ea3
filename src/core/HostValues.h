#pragma once
// Values the plug-in takes from the host's own settings branch: the
// cover-art folder and the stored list font.

#include "core/RegSettings.h"

#include <cstdint>
#include <optional>
#include <string>

#define HOST_KEY "Software\\J. River\\Music Exchange\\1.0\\Media Jukebox\\"
#define HOST_PROPERTIES_KEY HOST_KEY "Properties\\"

// The cover-art folder when the host names none:
// $XDG_DATA_HOME/sleevery/Cover Art (XDG_DATA_HOME defaults to
// ~/.local/share).
std::string DefaultMJArtworkDir();

// Fills Core().m_strMJArtworkDir from "ImageFileLocation", less one trailing
// separator ('/' or '\').
void ReadMJArtworkDir();

// A logical-font record (60 bytes: five 32-bit little-endian numbers, eight
// bytes, a 32-byte zero-terminated face name) as a plain description. The
// GUI turns it into a font.
struct CLogFont {
    static constexpr std::size_t RECORD_SIZE = 60;
    static constexpr std::int32_t FW_NORMAL = 400;
    static constexpr std::int32_t FW_BOLD = 700;
    static constexpr std::uint8_t ANTIALIASED_QUALITY = 4;

    // Above 0: cell height; below 0: character height (both in pixels);
    // 0: the default size.
    std::int32_t nHeight = 0;
    std::int32_t nWidth = 0;
    std::int32_t nEscapement = 0;
    std::int32_t nOrientation = 0;
    std::int32_t nWeight = 0;        // 0 default, 400 normal, 700 bold
    bool bItalic = false;
    bool bUnderline = false;
    bool bStrikeOut = false;
    std::uint8_t nCharSet = 0;
    std::uint8_t nOutPrecision = 0;
    std::uint8_t nClipPrecision = 0;
    std::uint8_t nQuality = 0;
    std::uint8_t nPitchAndFamily = 0;
    std::string strFaceName;         // UTF-8

    bool operator==(const CLogFont&) const = default;
};

// Parses a record of at most 60 bytes; missing bytes count as zero. The face
// name is taken as UTF-8 when it is valid UTF-8, else as Latin-1.
CLogFont ParseLogFont(const void* pRecord, std::size_t nSize);
// The 60-byte record of a description (face names cut to 31 bytes).
std::string MakeLogFontRecord(const CLogFont& font);

// The shared list font when the host has none: "Tahoma", cell height 13,
// weight 400, antialiased.
CLogFont DefaultListFont();

// The host's stored list font: binary value "LastFont" of at most 60 bytes
// under the host's key, else nothing.
std::optional<CLogFont> ReadHostLogFont();
