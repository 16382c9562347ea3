#pragma once
// Small helpers the pieces of the MPD host share: argument checks, values of
// MPD's answers, and the host's log.

#include <cstdint>
#include <string>

namespace Mpd {

// libmpdclient quotes each argument, but a line break or NUL would still
// end the command line early and let the rest run as a command of its own.
void CheckArgument(const std::string& strValue, const char* pszWhat);

// The decimal number a text starts with ("3/12" -> 3, "1999-05-01" -> 1999);
// 0 for none, at most 10^15.
std::int64_t LeadingNumber(const std::string& s);

// The file's extension in capitals ("FLAC"); "" for none.
std::string FileType(const std::string& strUri);

// The URI's folder; "" at the top.
std::string FolderOf(const std::string& strUri);

// The user's long date in local time; "" for no time.
std::string DateText(std::int64_t nTime);

// The picture's own extension, from its first bytes.
const char* PictureExtension(const std::string& s);

std::string Sha256Hex(const std::string& s);

// A line for the log set by MpdSetLog; stderr without one.
void LogLine(const std::string& strLine);

} // namespace Mpd
