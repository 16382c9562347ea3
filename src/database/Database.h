#pragma once
// The current database: the Database settings group, the ".sl2" file (full
// save, load, in-place album rewrite), the build from the host library and
// the worker that runs a build or a load.

#include "database/Records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// ---- Database settings ------------------------------------------------------

struct CDatabaseSettings {
    std::string m_strLastUsed;
    std::string m_strLastSearchCriteria;
    std::string m_strExcludedTypes;
    std::string m_strExclusionList;
    bool m_bExcludeUnassigned = false;
    std::int32_t m_nMinTracksPerAlbum = 1;
    std::string m_strArtworkDirectories;
    bool m_bLoadLastAtStartup = true;
    // Tracks with album-artist or compilation tags make albums by those
    // tags ("UseAlbumArtist").
    bool m_bUseAlbumArtist = true;
    // How the next build treats the file it replaces; not stored. With
    // m_bPreserve the albums keep the marks they had in it; with m_bMarkNew
    // too, albums it did not hold are marked New with today's date.
    bool m_bPreserve = false;
    bool m_bMarkNew = false;
    // The file the last build wrote and its modification time then
    // (nanoseconds since the epoch): the marks written into it later change
    // the time, not what the file holds of the library.
    std::string m_strBuiltFile;
    std::int64_t m_nBuiltTimeNs = 0;

    CDatabaseSettings() { SetDefaults(); }
    void SetDefaults();
};

// The one instance the build, the load and the dialogs use.
CDatabaseSettings& DatabaseSettings();

// Defaults first, then the stored values where the key and values exist.
void LoadDatabaseSettings();
// Creates the key when missing and writes all nine values.
void SaveDatabaseSettings();

// ---- The database file ------------------------------------------------------

// Mode bit of WriteAlbumRecord: an in-place rewrite (no AF_SAMENAME update).
inline constexpr std::uint32_t WAR_INPLACE = 0x04;

// Header flags of the last file loaded (0 when none was): a file read with a
// picture section is written back with one.
extern std::uint32_t g_dwDatabaseFlags;
// The picture count of the last artwork search.
extern std::int32_t g_lPictureCount;

// Writes the whole database to a temporary file beside strPath and renames
// it over strPath once every section is written; a failed save leaves the
// previous file untouched.
bool SaveDatabase(std::uint32_t dwFlags, const std::string& strPath);

// Reads strPath into the (cleared) tables, resolving every track through
// the host. On success the views fill and the picture loader starts.
bool LoadDatabase(const std::string& strPath);

// Rewrites the records of the given albums in place in the current database
// file ("LastUsed"). Writes nothing, with a warning, when the file is not the
// one loaded (length changed, or another record at an album's offset).
bool UpdateAlbumsInDatabase(const std::vector<CAlbum*>& vecAlbums);

// Appends an album's record (or, with bPicturePass, its picture record) to
// strOut. Without WAR_INPLACE, AF_SAMENAME is set when the names are equal;
// with it, the display texts are refreshed.
bool WriteAlbumRecord(std::string& strOut, CAlbum& album, std::uint32_t dwMode, bool bPicturePass);

// ---- Build and worker -------------------------------------------------------

// Builds the database from the host (Core().m_pMJHost) with the Database
// settings (or those given) and saves it to strPath; true when it was
// built and saved. Host failures end it with a message.
bool BuildDatabase(const std::string& strPath);
bool BuildDatabase(const std::string& strPath, const CDatabaseSettings& settings);

enum EDatabaseWorkerMode { DBW_LOAD = 0, DBW_BUILD = 1 };

// The worker procedure: clear, (build mode) build and save, clear, load.
// A build uses pBuild (default: the Database settings) and builds its
// "LastUsed"; only when that database is built and saved do its settings
// become the Database settings, else the database open before is loaded
// again. A load loads "LastUsed". Callable directly or from a thread;
// while one runs, a second call returns false at once without doing
// anything.
bool DatabaseWorker(EDatabaseWorkerMode nMode, const CDatabaseSettings* pBuild = nullptr);
// When the database file was built (nanoseconds since the epoch): the time
// the last build recorded for it, else its modification time; 0 when there
// is no such file.
std::int64_t DatabaseBuiltTime(const std::string& strPath);
// The settings of the last build that did not succeed (none once one has):
// what the user asked for, which the Database settings do not take.
std::optional<CDatabaseSettings> UnbuiltSettings();
bool DatabaseWorkerRunning();
