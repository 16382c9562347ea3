#pragma once
// The album filters of the build: minimum track count, albums without a
// name, excluded file types and the exclusions file of artist/album pattern
// pairs.

#include <string>
#include <string_view>
#include <vector>

struct CDatabaseSettings;

// "*" any run (also none), "?" exactly one character; both texts upper case.
bool WildcardMatch(std::string_view strPattern, std::string_view strText);

// Patterns separated by runs of ',', ' ' and ';'; true when any one matches
// the whole value. Case is ignored.
bool MatchPatternList(std::string_view strPatternList, std::string_view strValue);

// The exclusion pairs, upper case, in file order; parallel lists.
extern std::vector<std::string> g_vecExcludeArtists;
extern std::vector<std::string> g_vecExcludeAlbums;

// Refills the pairs from the file named by "ExclusionList" (none when empty).
void ReadExclusions(const CDatabaseSettings& settings);

// Removes the albums the filters exclude (with their tracks, and artists
// left without albums) and logs the result. Returns the number removed.
long ApplyAlbumFilters(const CDatabaseSettings& settings);
