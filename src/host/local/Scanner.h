#pragma once
// Walking the library folders and reading the files found, in parallel.

#include "host/local/Track.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace LocalScanner {

struct Found {
    std::string strPath;
    std::int64_t nSize = 0;   // -1: not looked at; the reader takes it from the file
    std::int64_t nMtime = 0;  // nanoseconds
};

struct WalkResult {
    std::vector<Found> vecFiles;                 // audio by extension, sorted by path
    std::vector<std::string> vecUnreadable;      // "folder: reason" for the user
    std::vector<std::string> vecUnreadableDirs;  // the folders themselves
};

// Walks every folder (symbolic links followed, each folder once, names
// beginning with '.' skipped), reading folders on several threads; the
// result is that of a depth-first walk in name order. onSeen gets the
// running count of files. Without bStamps, files the folder listing names
// as plain files are not looked at (size -1): a scan into an empty
// catalogue reads every one anyway, and the reader has it open.
WalkResult Walk(const std::vector<std::string>& vecFolders, const std::function<void(int)>& onSeen,
                bool bStamps = true);

// The number of readers: nWanted when above 0, else the cores this process
// may run on, at least MIN_READERS; at most MAX_READERS.
inline constexpr int MIN_READERS = 8;
inline constexpr int MAX_READERS = 32;
int ReaderCount(int nWanted);

// Reads the tags of every track (path set) on nReaders threads; sets bAudio
// and tags, and the size and time of those whose size is -1. onDone runs on
// the calling thread with the running count, about every 100 ms.
// onReadInOrder, when given, runs on the calling thread while the readers go
// on, with each next run [begin, end) of tracks read from the first on (whose
// records the readers no longer touch); the last run comes after every
// reader ended. What it throws stops the readers and comes out of ReadAll.
void ReadAll(std::vector<LocalTrack*>& vecTracks, int nReaders, const std::function<void(int)>& onDone,
             const std::function<void(std::size_t, std::size_t)>& onReadInOrder = {});

} // namespace LocalScanner
