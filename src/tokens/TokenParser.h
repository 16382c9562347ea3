#pragma once
// Template expansion: album and track captions and artwork file patterns.
// Every expansion is a pure function of the template, the record and, for
// real tracks, the track's host file.

#include "core/HooksSettings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CAlbum;
class CArtist;
class CTrack;

// Flags of ExpandTrackTokens (only the low byte is looked at).
constexpr std::uint32_t TPF_SAMPLE = 0x1;     // fixed sample values, no host calls
constexpr std::uint32_t TPF_HOSTNAMES = 0x2;  // <Artist> and <Album> from the host file

// Album template: escape pass, then the album tokens.
std::string ExpandAlbumTokens(std::string_view strTemplate, const CAlbum& album);
// Track template: escape pass, then the track tokens. A real track without a
// host file raises HostError(E_POINTER); host failures propagate.
std::string ExpandTrackTokens(std::string_view strTemplate, const CTrack& track, std::uint32_t dwFlags);
// Artwork pattern: no escape pass; <MJArtworkDir> is the host's cover-art
// folder as read at start-up (Core().m_strMJArtworkDir).
std::string ExpandArtworkTokens(std::string_view strTemplate, const CAlbum& album);
// The same with the cover-art folder given (one trailing '/' is dropped).
std::string ExpandArtworkTokens(std::string_view strTemplate, const CAlbum& album,
                                const std::string& strMJArtworkDir);
// The same, also telling for each byte of the result whether it is the
// template's own text (true) or comes from a token value (false): the
// artwork search takes wildcards only from the template.
std::string ExpandArtworkTokens(std::string_view strTemplate, const CAlbum& album,
                                const std::string& strMJArtworkDir, std::vector<bool>* pvecFromTemplate);

std::string GetArtworkTokenHelp();
std::string GetTrackTokenHelp();

// The two passes, for callers that need them alone.
std::string UnescapeTemplate(std::string_view strTemplate);
// Replaces every occurrence of strToken (ignoring case) by strValue,
// continuing after each inserted value.
void ReplaceTokenNoCase(std::string& strText, std::string_view strToken, std::string_view strValue);

// Sample records for previews, built once and never changed.
extern const CArtist& g_SampleArtist;
extern const CAlbum& g_SampleAlbum;
extern const CTrack& g_SampleTrack1;
extern const CTrack& g_SampleTrack2;

// Default templates (CR LF line breaks).
inline constexpr const char* DEFAULT_ICON_VIEW_TOKENS =
    "<Album> - <Year>\r\n<Artist>\r\n(<Bitrate> kbps <Type>)";
inline constexpr const char* DEFAULT_TILE_VIEW_TOKENS =
    "<Artist> - <Album> - <Year>\r\n"
    "  <Bitrate> kbps <Type>, <RankEx>, <New>, <Favourite>\r\n"
    "  <NumTracksEx>, <Duration>\r\n"
    "  <AlbumPath>";
inline constexpr const char* DEFAULT_HEADING_TOKENS =
    "<Artist> - <Album> - <Year>\r\n<Bitrate> kbps <Type>";
inline constexpr const char* DEFAULT_TRACK_TOKENS = "<NumberEx>.  <Name>   (<Duration>)";
