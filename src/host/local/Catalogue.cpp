/*
 * Keeps the local library in an SQLite file: tracks with their tags and the user's own values, the
 * folders, the playing list, its position and a short log of scan results. The constructor opens
 * the file and brings its schema up to date before any other method can run. Statements go through
 * CStatement, which turns SQLite errors into HostError, and writes of several rows are wrapped in
 * a transaction that is rolled back on failure. A scan's many writes can be put between
 * BeginBulkWrites and EndBulkWrites, which move the checkpoint work to a background thread that
 * close-down waits for.
 */
#include "host/local/Catalogue.h"

#include "host/api/HostApi.h"

#include <sqlite3.h>

#include <filesystem>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

// The extension in upper case, ASCII letters only: "/m/x.flac" gives "FLAC". A dot before the last
// slash belongs to a folder, so "/a.b/song" gives an empty string, as does a name that ends in a
// dot.
std::string LocalFileType(const std::string& strPath)
{
    const std::size_t nSlash = strPath.rfind('/');
    const std::size_t nDot = strPath.rfind('.');
    if (nDot == std::string::npos || (nSlash != std::string::npos && nDot < nSlash))
        return {};
    std::string s = strPath.substr(nDot + 1);
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A prepared statement; values are always bound, never spliced into SQL.
class CCatalogue::CStatement {
public:
    // If preparing fails, Fail throws and the destructor does not run; nothing leaks, as SQLite
    // leaves m_p null in that case.
    CStatement(CCatalogue& db, const char* pszSql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db.m_pDb, pszSql, -1, &m_p, nullptr) != SQLITE_OK)
            db.Fail("cannot prepare a statement");
    }
    // Has to happen before the connection is closed, since sqlite3_close refuses while statements
    // are open. Hence the statements are locals of the methods that use them.
    ~CStatement() { sqlite3_finalize(m_p); }

    // Copies the bytes, so s may go away before the statement runs. Paths are bound as blobs
    // throughout, because SQLite does not treat a text and a blob of the same bytes as equal and a
    // path bound as text would match no row.
    CStatement& Blob(int n, const std::string& s)
    {
        sqlite3_bind_blob(m_p, n, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Binds the bytes themselves, not a copy: they stay as they are until
    // the statement has run.
    CStatement& BlobView(int n, std::string_view s)
    {
        sqlite3_bind_blob(m_p, n, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
        return *this;
    }
    // Not copied, with the same duty for the caller as BlobView: the bytes must last until the
    // statement has run.
    CStatement& TextView(int n, std::string_view s)
    {
        sqlite3_bind_text(m_p, n, s.empty() ? "" : s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
        return *this;
    }
    CStatement& Text(int n, std::string_view s)
    {
        // A null pointer would bind NULL; an empty text stays a text.
        sqlite3_bind_text(m_p, n, s.empty() ? "" : s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // No value becomes NULL, while an empty text stays a text, so LoadTracks can tell a field the
    // user has not set from one set to nothing.
    CStatement& OptText(int n, const LocalUserText& s)
    {
        if (s)
            return Text(n, *s);
        sqlite3_bind_null(m_p, n);
        return *this;
    }
    CStatement& Int(int n, std::int64_t v)
    {
        sqlite3_bind_int64(m_p, n, v);
        return *this;
    }
    CStatement& OptInt(int n, const std::optional<std::int32_t>& v)
    {
        if (v)
            return Int(n, *v);
        sqlite3_bind_null(m_p, n);
        return *this;
    }
    // True while there is a row.
    bool Step()
    {
        // Anything other than a row or the regular end is thrown, a busy database after the
        // timeout included, so a false result does mean that the statement finished.
        const int rc = sqlite3_step(m_p);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            m_db.Fail("a catalogue statement failed");
        return false;
    }
    // For statements whose rows are of no interest. The reset makes the statement ready for the
    // next set of values, and clearing the bindings drops the pointers of BlobView and TextView,
    // whose bytes need not last any longer.
    void Run()
    {
        Step();
        sqlite3_reset(m_p);
        sqlite3_clear_bindings(m_p);
    }
    // Takes the length from SQLite and not from a closing zero, so zero bytes inside a path or
    // text survive. NULL and an empty value both come out as an empty string; where the difference
    // matters, ColNull is asked first.
    std::string ColBytes(int n)
    {
        const void* p = sqlite3_column_blob(m_p, n);
        const int nBytes = sqlite3_column_bytes(m_p, n);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(nBytes)) : std::string();
    }
    bool ColNull(int n) { return sqlite3_column_type(m_p, n) == SQLITE_NULL; }
    std::int64_t ColInt(int n) { return sqlite3_column_int64(m_p, n); }

private:
    CCatalogue& m_db;
    sqlite3_stmt* m_p = nullptr;
};

CCatalogue::CCatalogue(const std::string& strPath) : m_strPath(strPath)
{
    std::error_code ec;
    // A failure is not reported here: if the folder is missing, opening the file fails and gives
    // the error.
    std::filesystem::create_directories(std::filesystem::path(strPath).parent_path(), ec);
    // FULLMUTEX lets several threads use this one connection, with SQLite taking its lock at each
    // call.
    const int rc = sqlite3_open_v2(strPath.c_str(), &m_pDb,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite mostly hands back a connection even when opening fails. It holds the message,
        // which must be copied before the close, and it has to be closed all the same.
        std::string strError = m_pDb ? sqlite3_errmsg(m_pDb) : "out of memory";
        sqlite3_close(m_pDb);
        m_pDb = nullptr;
        throw HostError(E_FAIL, "Cannot open the catalogue " + strPath + ": " + strError);
    }
    // Waits up to five seconds for a lock held by another connection, instead of failing at once.
    sqlite3_busy_timeout(m_pDb, 5000);
    try {
        // In WAL mode readers and a writer do not block each other. With synchronous=NORMAL a
        // power cut can cost the last commits but does not damage the database.
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        Exec("PRAGMA foreign_keys=ON");
        Migrate();
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the connection is closed
        // here.
        sqlite3_close(m_pDb);
        m_pDb = nullptr;
        throw;
    }
}

CCatalogue::~CCatalogue()
{
    // The background thread has its own connection to this file. Waiting for it first means that
    // it is closed by the time this one goes.
    WaitCheckpoint();
    if (m_pDb)
        sqlite3_close(m_pDb);
}

// The message is that of the latest failed call on the connection, so this must be called before
// any other SQLite call.
void CCatalogue::Fail(const std::string& strWhat)
{
    throw HostError(E_FAIL, "Catalogue " + m_strPath + ": " + strWhat + ": " + sqlite3_errmsg(m_pDb));
}

// Runs all statements in the string, one after the other, which the steps of Migrate rely on. It
// takes no values, so it is used for fixed SQL and for the version number.
void CCatalogue::Exec(const char* pszSql)
{
    char* pszError = nullptr;
    if (sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, &pszError) != SQLITE_OK) {
        std::string strError = pszError ? pszError : "unknown error";
        sqlite3_free(pszError);
        throw HostError(E_FAIL, "Catalogue " + m_strPath + ": " + strError);
    }
}

void CCatalogue::Migrate()
{
    std::int64_t nVersion = 0;
    {
        // A new file reads as version 0 and so goes through all steps. The block ends this
        // statement before the first transaction begins.
        CStatement st(*this, "PRAGMA user_version");
        if (st.Step())
            nVersion = st.ColInt(0);
    }
    // A newer schema may hold things this code would not keep up, so the file is refused before
    // anything in it is changed.
    if (nVersion > kSchemaVersion)
        throw HostError(E_FAIL, "The catalogue " + m_strPath + " has schema version " + std::to_string(nVersion) +
                                    ", newer than this program understands (" + std::to_string(kSchemaVersion) + ")");
    // Each step brings the schema from version n to n + 1.
    static const char* const kSteps[] = {
        "CREATE TABLE tracks ("
        "  path BLOB PRIMARY KEY NOT NULL,"
        "  size INTEGER NOT NULL, mtime INTEGER NOT NULL, audio INTEGER NOT NULL,"
        "  artist TEXT NOT NULL DEFAULT '', album TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '',"
        "  genre TEXT NOT NULL DEFAULT '', comment TEXT NOT NULL DEFAULT '', lyrics TEXT NOT NULL DEFAULT '',"
        "  custom1 TEXT NOT NULL DEFAULT '', custom2 TEXT NOT NULL DEFAULT '', custom3 TEXT NOT NULL DEFAULT '',"
        "  year INTEGER NOT NULL DEFAULT 0, track INTEGER NOT NULL DEFAULT 0, duration INTEGER NOT NULL DEFAULT 0,"
        "  bitrate INTEGER NOT NULL DEFAULT 0, rating INTEGER NOT NULL DEFAULT 0,"
        "  play_count INTEGER NOT NULL DEFAULT 0, last_played INTEGER NOT NULL DEFAULT 0,"
        "  user_rating INTEGER, user_custom1 TEXT, user_custom2 TEXT, user_custom3 TEXT,"
        "  notes TEXT NOT NULL DEFAULT '');"
        "CREATE TABLE folders (path BLOB PRIMARY KEY NOT NULL, seq INTEGER NOT NULL);"
        "CREATE TABLE playlist (idx INTEGER PRIMARY KEY NOT NULL, path BLOB NOT NULL);"
        "CREATE TABLE state (key TEXT PRIMARY KEY NOT NULL, value);",
        // Files catalogued before these tags were kept are read once more by
        // the next scan: no time of a file is -1.
        "ALTER TABLE tracks ADD COLUMN album_artist TEXT NOT NULL DEFAULT '';"
        "ALTER TABLE tracks ADD COLUMN compilation INTEGER NOT NULL DEFAULT 0;"
        "ALTER TABLE tracks ADD COLUMN disc INTEGER NOT NULL DEFAULT 0;"
        "UPDATE tracks SET mtime = -1;",
    };
    // kSteps needs an entry for every version below kSchemaVersion. A catalogue at version 1
    // starts at kSteps[1] and so skips the CREATE TABLE step.
    while (nVersion < kSchemaVersion) {
        // Takes the write lock at the start, not at the first write. It stands outside the try
        // because, if it fails, there is no transaction to roll back.
        Exec("BEGIN IMMEDIATE");
        try {
            Exec(kSteps[nVersion]);
            ++nVersion;
            Exec(("PRAGMA user_version=" + std::to_string(nVersion)).c_str());
            Exec("COMMIT");
        } catch (...) {
            // Called directly and not through Exec, so that a rollback that fails does not throw
            // and hide the first error.
            sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

void CCatalogue::LoadTracks(const std::function<void(LocalTrack&&)>& onTrack)
{
    // The numbers below are places in this list, so a new column belongs at its end, as
    // album_artist, compilation and disc show.
    CStatement st(*this,
        "SELECT path, size, mtime, audio, artist, album, title, genre, comment, lyrics, custom1, custom2, custom3,"
        " year, track, duration, bitrate, rating, play_count, last_played, user_rating,"
        " user_custom1, user_custom2, user_custom3, notes, album_artist, compilation, disc FROM tracks");
    while (st.Step()) {
        LocalTrack t;
        t.strPath = st.ColBytes(0);
        t.nSize = st.ColInt(1);
        t.nMtime = st.ColInt(2);
        t.bAudio = st.ColInt(3) != 0;
        t.tags.strArtist = st.ColBytes(4);
        t.tags.strAlbum = st.ColBytes(5);
        t.tags.strTitle = st.ColBytes(6);
        t.tags.strGenre = st.ColBytes(7);
        t.tags.strComment = st.ColBytes(8);
        t.tags.strLyrics = st.ColBytes(9);
        for (int k = 0; k < 3; ++k)
            t.tags.astrCustom[k] = st.ColBytes(10 + k);
        t.tags.nYear = static_cast<std::int32_t>(st.ColInt(13));
        t.tags.nTrack = static_cast<std::int32_t>(st.ColInt(14));
        t.tags.nDuration = static_cast<std::int32_t>(st.ColInt(15));
        t.tags.nBitrate = static_cast<std::int32_t>(st.ColInt(16));
        t.tags.nRating = static_cast<std::int32_t>(st.ColInt(17));
        t.nPlayCount = static_cast<std::int32_t>(st.ColInt(18));
        t.nLastPlayed = st.ColInt(19);
        // The user's own values may be NULL, which leaves the field without a value; ColInt would
        // turn it into 0.
        if (!st.ColNull(20))
            t.nUserRating = static_cast<std::int32_t>(st.ColInt(20));
        for (int k = 0; k < 3; ++k)
            if (!st.ColNull(21 + k))
                t.astrUserCustom[k] = st.ColBytes(21 + k);
        t.strNotes = st.ColBytes(24);
        t.tags.strAlbumArtist = st.ColBytes(25);
        t.tags.bCompilation = st.ColInt(26) != 0;
        t.tags.nDisc = static_cast<std::int32_t>(st.ColInt(27));
        // Called while the query is still open, one track at a time, so the whole table is not
        // held here. If it throws, the statement is finalized on the way out.
        onTrack(std::move(t));
    }
}

// Writes a scan's result as a whole or not at all. Removals come after the upserts, so a path in
// both lists ends up removed.
void CCatalogue::ApplyScan(const std::vector<const LocalTrack*>& vecUpserts, const std::vector<std::string>& vecRemoved)
{
    if (vecUpserts.empty() && vecRemoved.empty())
        return;
    // The connection's own lock, held once for the whole transaction rather
    // than taken again by every bind and step of every row.
    sqlite3_mutex* pMutex = sqlite3_db_mutex(m_pDb);
    // The lock may be taken again by the thread that holds it, so the SQLite calls below still
    // work. Other threads wait at their next call on this connection and cannot slip a statement
    // into the transaction.
    sqlite3_mutex_enter(pMutex);
    // Declared before the try, so the lock is let go only after the commit or the rollback, on
    // every way out.
    struct Leave {
        sqlite3_mutex* p;
        ~Leave() { sqlite3_mutex_leave(p); }
    } leave{pMutex};
    Exec("BEGIN IMMEDIATE");
    try {
        // For a known path only the columns a scan reads from the file are replaced. Play count,
        // last played time, notes and the user_ columns are left out of the update on purpose: a
        // rescan must not wipe what the user has entered. A new column needs its place in the
        // column list, the values, the update and the binds below.
        CStatement up(*this,
            "INSERT INTO tracks (path, size, mtime, audio, artist, album, title, genre, comment, lyrics,"
            " custom1, custom2, custom3, year, track, duration, bitrate, rating, album_artist, compilation, disc)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21)"
            " ON CONFLICT(path) DO UPDATE SET size = excluded.size, mtime = excluded.mtime, audio = excluded.audio,"
            " artist = excluded.artist, album = excluded.album, title = excluded.title, genre = excluded.genre,"
            " comment = excluded.comment, lyrics = excluded.lyrics, custom1 = excluded.custom1,"
            " custom2 = excluded.custom2, custom3 = excluded.custom3, year = excluded.year, track = excluded.track,"
            " duration = excluded.duration, bitrate = excluded.bitrate, rating = excluded.rating,"
            " album_artist = excluded.album_artist, compilation = excluded.compilation, disc = excluded.disc");
        for (const LocalTrack* p : vecUpserts) {
            const LocalTags& g = p->tags;
            // Views will do here, as the tracks in vecUpserts stay unchanged until Run has
            // finished with the row, and large texts such as lyrics are not copied.
            up.BlobView(1, p->strPath).Int(2, p->nSize).Int(3, p->nMtime).Int(4, p->bAudio ? 1 : 0)
                .TextView(5, *g.strArtist).TextView(6, *g.strAlbum).TextView(7, *g.strTitle)
                .TextView(8, *g.strGenre).TextView(9, *g.strComment).TextView(10, *g.strLyrics)
                .TextView(11, *g.astrCustom[0]).TextView(12, *g.astrCustom[1]).TextView(13, *g.astrCustom[2])
                .Int(14, g.nYear).Int(15, g.nTrack).Int(16, g.nDuration).Int(17, g.nBitrate).Int(18, g.nRating)
                .TextView(19, *g.strAlbumArtist).Int(20, g.bCompilation ? 1 : 0).Int(21, g.nDisc);
            up.Run();
        }
        CStatement del(*this, "DELETE FROM tracks WHERE path = ?1");
        for (const std::string& s : vecRemoved) {
            del.Blob(1, s);
            del.Run();
        }
        Exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void CCatalogue::UpdatePlayed(const std::string& strPath, std::int32_t nPlayCount, std::int64_t nLastPlayed)
{
    // A path that is not in the catalogue changes no row and is not an error. The same holds for
    // UpdateUserFields.
    CStatement st(*this, "UPDATE tracks SET play_count = ?2, last_played = ?3 WHERE path = ?1");
    st.Blob(1, strPath).Int(2, nPlayCount).Int(3, nLastPlayed);
    st.Run();
}

// Writes all of the user's values at once, play count and last played time included, so t must
// hold the current state of each and not just the one that changed.
void CCatalogue::UpdateUserFields(const LocalTrack& t)
{
    CStatement st(*this,
        "UPDATE tracks SET user_rating = ?2, user_custom1 = ?3, user_custom2 = ?4, user_custom3 = ?5, notes = ?6,"
        " play_count = ?7, last_played = ?8 WHERE path = ?1");
    st.Blob(1, t.strPath).OptInt(2, t.nUserRating).OptText(3, t.astrUserCustom[0]).OptText(4, t.astrUserCustom[1])
        .OptText(5, t.astrUserCustom[2]).Text(6, *t.strNotes).Int(7, t.nPlayCount).Int(8, t.nLastPlayed);
    st.Run();
}

std::vector<std::string> CCatalogue::LoadFolders()
{
    std::vector<std::string> vec;
    CStatement st(*this, "SELECT path FROM folders ORDER BY seq");
    while (st.Step())
        vec.push_back(st.ColBytes(0));
    return vec;
}

// Replaces the whole list. seq keeps the order given, and a folder named twice keeps its first
// place: /a, /b, /a is stored as /a with 0 and /b with 1.
void CCatalogue::SaveFolders(const std::vector<std::string>& vecFolders)
{
    Exec("BEGIN IMMEDIATE");
    try {
        Exec("DELETE FROM folders");
        CStatement st(*this, "INSERT OR IGNORE INTO folders (path, seq) VALUES (?1, ?2)");
        for (std::size_t i = 0; i < vecFolders.size(); ++i) {
            st.Blob(1, vecFolders[i]).Int(2, static_cast<std::int64_t>(i));
            st.Run();
        }
        Exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::vector<std::string> CCatalogue::LoadPlaylist()
{
    std::vector<std::string> vec;
    CStatement st(*this, "SELECT path FROM playlist ORDER BY idx");
    while (st.Step())
        vec.push_back(st.ColBytes(0));
    return vec;
}

void CCatalogue::PlaylistClear()
{
    Exec("DELETE FROM playlist");
}

// Stores the entries under 0, 1, 2 and so on, the gapless numbering that PlaylistInsert builds on.
// List and position are in one transaction, so a stored position cannot belong to another list.
void CCatalogue::SavePlaylist(const std::vector<std::string>& vecPaths, std::int32_t nPosition)
{
    Exec("BEGIN IMMEDIATE");
    try {
        Exec("DELETE FROM playlist");
        CStatement st(*this, "INSERT INTO playlist (idx, path) VALUES (?1, ?2)");
        for (std::size_t i = 0; i < vecPaths.size(); ++i) {
            st.Int(1, static_cast<std::int64_t>(i)).Blob(2, vecPaths[i]);
            st.Run();
        }
        // Begins no transaction of its own, so it becomes part of this one.
        SavePosition(nPosition);
        Exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// nCount is the length of the stored list before the insert. At nIndex equal to nCount the entry
// is appended and nothing has to move.
void CCatalogue::PlaylistInsert(std::int32_t nIndex, std::int32_t nCount, const std::string& strPath)
{
    Exec("BEGIN IMMEDIATE");
    try {
        // With A, B, C at 0, 1, 2 and an insert at 1, B and C first go to -2 and -3 and then to 2
        // and 3, which leaves 1 free. Adding 1 before the sign changes also takes entry 0 to -1; a
        // plain -idx would leave it at 0.
        if (nIndex < nCount) {
            // Two steps keep the key unique while the entries move up.
            CStatement a(*this, "UPDATE playlist SET idx = -(idx + 1) WHERE idx >= ?1");
            a.Int(1, nIndex);
            a.Run();
            CStatement b(*this, "UPDATE playlist SET idx = -idx WHERE idx < 0");
            b.Run();
        }
        CStatement st(*this, "INSERT INTO playlist (idx, path) VALUES (?1, ?2)");
        st.Int(1, nIndex).Blob(2, strPath);
        st.Run();
        Exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

namespace {

// Bounds the stored text, as AddScanChanges rewrites all of it after each scan.
constexpr std::size_t kScanChangesKept = 64;

struct ScanChangeLine {
    std::int64_t nTimeNs = 0;
    CCatalogue::ScanChanges changes;
};

// One line per scan: "TIME ADDED CHANGED REMOVED".
std::vector<ScanChangeLine> ParseScanChanges(const std::string& strText)
{
    // Stops at the first entry that does not read as four numbers and keeps those before it. An
    // empty text gives no entries.
    std::vector<ScanChangeLine> vec;
    std::istringstream in(strText);
    ScanChangeLine line;
    while (in >> line.nTimeNs >> line.changes.nAdded >> line.changes.nChanged >> line.changes.nRemoved)
        vec.push_back(line);
    return vec;
}

} // namespace

// Commits no longer stop to copy the WAL back into the database, so the WAL grows until
// EndBulkWrites. The setting belongs to this connection and lasts until then.
void CCatalogue::BeginBulkWrites()
{
    Exec("PRAGMA wal_autocheckpoint=0");
}

void CCatalogue::EndBulkWrites()
{
    Exec("PRAGMA wal_autocheckpoint=1000");
    // Waits for a checkpoint still running from an earlier call, so there is one such thread at
    // most.
    WaitCheckpoint();
    // A checkpoint that cannot run now (busy, or the file not to be opened)
    // is left to the next automatic one.
    auto pCheckpoint = std::make_shared<Checkpoint>();
    // Uses a connection of its own, so the checkpoint does not hold the lock of m_pDb. It captures
    // the path and the shared state by value and does not touch the catalogue object.
    std::thread([pCheckpoint, strPath = m_strPath] {
        sqlite3* pDb = nullptr;
        const int nFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(strPath.c_str(), &pDb, nFlags, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(pDb, 1000);
            // PASSIVE copies what it can without waiting for readers or writers; what remains
            // stays in the WAL.
            sqlite3_wal_checkpoint_v2(pDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        // Outside the if, because a failed open can leave a connection to close as well; closing
        // null does nothing.
        sqlite3_close(pDb);
        std::lock_guard lock(pCheckpoint->mtx);
        // Set under the lock and only after the close, so whoever WaitCheckpoint lets go on finds
        // the thread's connection gone. It is set when the open failed too, or the waiting would
        // not end.
        pCheckpoint->bDone = true;
        pCheckpoint->cv.notify_all();
    }).detach();
    // Thread and catalogue both own the state, so mutex and condition variable live until the
    // later of the two lets go.
    m_pCheckpoint = std::move(pCheckpoint);
}

void CCatalogue::WaitCheckpoint()
{
    if (!m_pCheckpoint)
        return;
    std::unique_lock lock(m_pCheckpoint->mtx);
    m_pCheckpoint->cv.wait(lock, [this] { return m_pCheckpoint->bDone; });
    // The reset may destroy the mutex, so the lock must be off it first.
    lock.unlock();
    m_pCheckpoint.reset();
}

// Reads the stored log, adds a line and writes it back as one text under a single key. Lines are
// kept in the order of the calls.
void CCatalogue::AddScanChanges(std::int64_t nTimeNs, const ScanChanges& changes)
{
    std::string strOld;
    {
        CStatement st(*this, "SELECT value FROM state WHERE key = 'scan_changes'");
        if (st.Step())
            strOld = st.ColBytes(0);
    }
    std::vector<ScanChangeLine> vec = ParseScanChanges(strOld);
    vec.push_back({nTimeNs, changes});
    // Drops the oldest from the front: with 65 entries the first one goes.
    if (vec.size() > kScanChangesKept)
        vec.erase(vec.begin(), vec.end() - kScanChangesKept);
    std::string strText;
    // The layout ParseScanChanges reads: a scan at time 100 with 5 added, 2 changed and none
    // removed is "100 5 2 0".
    for (const ScanChangeLine& line : vec)
        strText += std::to_string(line.nTimeNs) + ' ' + std::to_string(line.changes.nAdded) + ' ' +
                   std::to_string(line.changes.nChanged) + ' ' + std::to_string(line.changes.nRemoved) + '\n';
    CStatement st(*this, "INSERT INTO state (key, value) VALUES ('scan_changes', ?1)"
                         " ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    st.Text(1, strText);
    st.Run();
}

// Sums the scans later than nTimeNs, not the one at that very time: with scans at 100 and 200,
// asking for 100 counts only the second. It adds up counts, so a file changed in two scans counts
// twice, and scans already dropped from the log are not included.
CCatalogue::ScanChanges CCatalogue::ScanChangesSince(std::int64_t nTimeNs)
{
    ScanChanges sum;
    CStatement st(*this, "SELECT value FROM state WHERE key = 'scan_changes'");
    if (!st.Step())
        return sum;
    for (const ScanChangeLine& line : ParseScanChanges(st.ColBytes(0))) {
        if (line.nTimeNs <= nTimeNs)
            continue;
        sum.nAdded += line.changes.nAdded;
        sum.nChanged += line.changes.nChanged;
        sum.nRemoved += line.changes.nRemoved;
    }
    return sum;
}

std::int32_t CCatalogue::LoadPosition()
{
    CStatement st(*this, "SELECT value FROM state WHERE key = 'position'");
    if (st.Step())
        return static_cast<std::int32_t>(st.ColInt(0));
    // No position has been stored yet.
    return -1;
}

// Adds the row the first time and overwrites it from then on. The value is not compared with the
// list's length.
void CCatalogue::SavePosition(std::int32_t nPosition)
{
    CStatement st(*this, "INSERT INTO state (key, value) VALUES ('position', ?1)"
                         " ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    st.Int(1, nPosition);
    st.Run();
}
