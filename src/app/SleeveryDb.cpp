// sleevery-db: builds, dumps, changes and exports album databases from the
// command line, over the same code the program uses.

#include "app/HostOptions.h"
#include "artwork/ArtworkLists.h"
#include "database/ActivityLog.h"
#include "database/Artwork.h"
#include "database/Database.h"
#include "database/DatabaseDump.h"
#include "database/DatabaseViews.h"
#include "database/Records.h"
#include "host/local/LocalHost.h"
#include "host/mpd/MpdHost.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "core/Services.h"
#include "core/SleeveryCore.h"

#include <QtCore/QCoreApplication>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Kept apart from 1, which the commands return when the run itself fails, so a script can tell a
// mistyped command line from a failed build or load.
constexpr int EXIT_USAGE = 2;

const char* const kMainHelp =
    "Usage: sleevery-db COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  build    build a database from a library and load it back\n"
    "  dump     print a database file's records as JSON\n"
    "  set      change an album's rank, favourite or new attributes in place\n"
    "  export   print the album list columns as TAB-separated lines\n"
    "  scan     bring the library catalogue up to date with its folders\n"
    "\n"
    "'sleevery-db COMMAND --help' describes a command.\n";

// A printf format, unlike kMainHelp: PrintHelp fills the first %s with the host options' help and
// the second with the default artwork patterns. The two must stay in that order, and a literal
// percent sign added to the text has to be doubled.
const char* const kBuildHelp =
    "Usage: sleevery-db build HOST --out DB.sl2 [OPTIONS]\n"
    "\n"
    "Builds the database from the host's library, writes it and loads it back,\n"
    "printing the activity log (time, progress, description; TAB-separated).\n"
    "Exits with 0 on success and 1 when the build or the load failed.\n"
    "\n"
    "Host:\n"
    "%s"
    "\n"
    "Options:\n"
    "  --out DB.sl2           the database file to write (required)\n"
    "  --criteria TEXT        library search criteria (default: everything)\n"
    "  --excluded-types LIST  file types to leave out, e.g. \"MP?, OGG\"\n"
    "  --exclusions FILE      exclusions file of artist/album pattern pairs\n"
    "  --exclude-unassigned   leave out albums without a name\n"
    "  --no-album-artist      group by track artists only, leaving album-artist and\n"
    "                         compilation tags aside\n"
    "  --min-tracks N         leave out albums with fewer tracks (default 1)\n"
    "  --artwork PATTERNS     artwork path patterns separated by TAB\n"
    "                         (default \"%s\")\n"
    "  --cover-art-dir DIR    the folder <MJArtworkDir> stands for\n"
    "  --preserve             albums keep the rank, favourite and new marks they\n"
    "                         have in the --out file being replaced\n"
    "  --mark-new             with --preserve: albums the --out file did not hold\n"
    "                         are marked new with today's (UTC) date\n"
    "  --update               short for --preserve --mark-new\n";

// Goes through PrintHelp although it holds no %s; printf ignores arguments the format does not
// use.
const char* const kDumpHelp =
    "Usage: sleevery-db dump DB.sl2\n"
    "\n"
    "Prints the file's records exactly as stored, as JSON. No host is needed.\n"
    "Exits with 1 when the file is refused.\n";

// Its one %s takes the host options' help, the first argument PrintHelp passes; the artwork
// patterns that follow go unused.
const char* const kSetHelp =
    "Usage: sleevery-db set DB.sl2 HOST --album ID [--rank N] [--favourite yes|no]\n"
    "                       [--new today|YYYYMMDD|no]\n"
    "\n"
    "Loads the database through the host and rewrites the album's record in\n"
    "place with the changed attributes.\n"
    "\n"
    "Host:\n"
    "%s"
    "\n"
    "Options:\n"
    "  --album ID             the album's id (see dump)\n"
    "  --rank N               0 (no rank) to 10\n"
    "  --favourite yes|no     mark or unmark as a favourite\n"
    "  --new today|YYYYMMDD|no  mark as new with today's (UTC) or the given date,\n"
    "                         or unmark\n";

const char* const kExportHelp =
    "Usage: sleevery-db export DB.sl2 HOST [--out FILE]\n"
    "\n"
    "Loads the database through the host and writes one line per album (in id\n"
    "order) with the sixteen album list columns separated by TAB, to FILE or\n"
    "to standard output.\n"
    "\n"
    "Host:\n"
    "%s"
    "\n"
    "Options:\n"
    "  --out FILE             the file to write (default: standard output)\n";

// Returns the exit code so that a caller can report and leave in one statement. With "build" the
// lines start "sleevery-db build: " and "Try 'sleevery-db build --help'."; with a null szCommand,
// as main passes for an unknown command, the name and the space before it are left out.
int Usage(const char* szCommand, const std::string& strError)
{
    std::fprintf(stderr, "sleevery-db%s%s: %s\n", szCommand ? " " : "", szCommand ? szCommand : "",
                 strError.c_str());
    std::fprintf(stderr, "Try 'sleevery-db%s%s --help'.\n", szCommand ? " " : "", szCommand ? szCommand : "");
    return EXIT_USAGE;
}

// True when the host options themselves are wrong (none, several, an --mpd
// text that is no address, --mpd-music-dir without --mpd): a usage error.
// Otherwise MakeHost failed to open the host, a failure of the run.
bool HostChoiceIsWrong(const CHostOptions& options)
{
    // Counts kinds of host, not options: three --library folders still add 1, and --listing with
    // an empty file name adds 0. So --library A --library B gives 1 and is fine, while --library A
    // --mpd X gives 2 and is a usage error.
    const int nHosts = (options.m_strListing.empty() ? 0 : 1) + (options.m_vecLibrary.empty() ? 0 : 1)
        + (options.m_bMpd ? 1 : 0);
    if (nHosts != 1 || (options.m_optMpdMusicDir && !options.m_bMpd))
        return true;
    // Parsed again just to learn whether the text is an address; both results are dropped, since
    // the caller already has the error text from MakeHost.
    MpdAddress address;
    std::string strError;
    return options.m_bMpd && !ParseMpdAddress(options.m_strMpd, address, strError);
}

bool IsHelp(const std::string& s)
{
    return s == "--help" || s == "-h";
}

// Takes a whole decimal number within nMin..nMax and leaves nOut untouched on failure. The limits
// have to lie within 32 bits, because the cast at the end does no check of its own. Leading blanks
// and a sign pass, as strtoll accepts them; anything after the digits does not.
bool ParseInt(const std::string& s, long long nMin, long long nMax, std::int32_t& nOut)
{
    if (s.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an older error left
    // there would make a good number fail.
    errno = 0;
    char* pEnd = nullptr;
    const long long n = std::strtoll(s.c_str(), &pEnd, 10);
    // pEnd stops at the first character not used: "12x" leaves it on 'x' and "abc" on 'a', so both
    // are refused, while "12" leaves it on the closing zero.
    if (errno != 0 || *pEnd != '\0' || n < nMin || n > nMax)
        return false;
    nOut = static_cast<std::int32_t>(n);
    return true;
}

// Prints each log row with its final progress once the next row begins.
class CLogPrinter : public ILogSink {
public:
    ~CLogPrinter() override { Flush(); }
    // A new row is what shows that the one before has its final progress, so that one is printed
    // first and the new one held back.
    void AddLine(const std::string& strLine) override
    {
        Flush();
        m_aRow = SplitLogLine(strLine);
        m_bPending = true;
    }
    // Changes the held row and prints nothing: a row that goes through 10%, 50% and 100% comes out
    // once, with 100%.
    void SetProgressText(const std::string& strText) override { m_aRow[1] = strText; }
    // Prints the held row at most once, as m_bPending is dropped afterwards. The last row has no
    // successor to push it out, so it depends on a call from outside or on the destructor.
    void Flush()
    {
        if (!m_bPending)
            return;
        std::printf("%s\t%s\t%s\n", m_aRow[0].c_str(), m_aRow[1].c_str(), m_aRow[2].c_str());
        // Into a pipe or file stdout is normally buffered in blocks; flushing here lets a reader
        // follow a long build row by row.
        std::fflush(stdout);
        m_bPending = false;
    }

private:
    // Time, progress and description, in the order they are printed; SetProgressText relies on the
    // progress being at index 1.
    std::array<std::string, 3> m_aRow;
    bool m_bPending = false;
};

// Collects the host options and the command's own options.
struct CArgs {
    CHostOptions host;
    // Words that are not options, in the order given; each command decides how many it accepts.
    std::vector<std::string> vecPositional;
    // Name and value pairs in the order given, repeats included. A flag is stored with an empty
    // value.
    std::vector<std::pair<std::string, std::string>> vecOptions;
};

// Options given in lstValued take a value; those in lstFlags none.
bool ParseArgs(const std::vector<std::string>& vecArgs, const std::vector<std::string>& lstValued,
               const std::vector<std::string>& lstFlags, CArgs& args, std::string& strError)
{
    // Each branch moves i itself: TakeHostOption past what it took, a valued option by 2, a flag
    // or a plain word by 1. A branch that left i alone would loop forever.
    std::size_t i = 0;
    while (i < vecArgs.size()) {
        // Refers to the element, not to the position, so it still names the option after i has
        // moved on.
        const std::string& s = vecArgs[i];
        if (TakeHostOption(vecArgs, i, args.host, strError)) {
            // TakeHostOption also returns true for a host option whose value is missing, so the
            // text alone tells success from failure. For this strError must be empty when
            // ParseArgs is called.
            if (!strError.empty())
                return false;
            continue;
        }
        // Two dashes make an option; a word with a single dash, such as "-x", is kept as a plain
        // argument.
        if (s.rfind("--", 0) == 0) {
            bool bKnown = false;
            for (const auto& strName : lstValued) {
                if (s == strName) {
                    if (i + 1 >= vecArgs.size()) {
                        strError = s + " needs a value";
                        return false;
                    }
                    // The next word is the value whatever it looks like, which is what lets a
                    // negative number through, as in "--album -5".
                    args.vecOptions.emplace_back(s, vecArgs[i + 1]);
                    i += 2;
                    bKnown = true;
                    break;
                }
            }
            if (bKnown)
                continue;
            for (const auto& strName : lstFlags) {
                if (s == strName) {
                    // The empty value just records that the flag was given; callers test the
                    // pointer from FindOption against null, not the text.
                    args.vecOptions.emplace_back(s, std::string());
                    ++i;
                    bKnown = true;
                    break;
                }
            }
            if (bKnown)
                continue;
            strError = "unknown option " + s;
            return false;
        }
        args.vecPositional.push_back(s);
        ++i;
    }
    return true;
}

// Null when the option was not given. The pointer leads into args.vecOptions, so it holds as long
// as args lives and its list is not changed.
const std::string* FindOption(const CArgs& args, const char* szName)
{
    const std::string* p = nullptr;
    for (const auto& [strName, strValue] : args.vecOptions)
        if (strName == szName)
            p = &strValue;  // the last one given counts
    return p;
}

// Asked before ParseArgs, so help is shown even when the rest of the line is wrong or incomplete.
// The words are compared wherever they stand, also in the place of an option's value.
bool HasHelp(const std::vector<std::string>& vecArgs)
{
    for (const auto& s : vecArgs)
        if (IsHelp(s))
            return true;
    return false;
}

// Passes the same two arguments for every help text, so szFormat may hold at most two %s, the host
// options' help first.
void PrintHelp(const char* szFormat)
{
    std::printf(szFormat, HostOptionsHelp(), DEFAULT_ARTWORK_DIRECTORIES);
}

// ---- build --------------------------------------------------------------

int CommandBuild(const std::vector<std::string>& vecArgs)
{
    if (HasHelp(vecArgs)) {
        PrintHelp(kBuildHelp);
        return 0;
    }
    CArgs args;
    std::string strError;
    if (!ParseArgs(vecArgs,
                   {"--out", "--criteria", "--excluded-types", "--exclusions", "--min-tracks", "--artwork",
                    "--cover-art-dir"},
                   {"--exclude-unassigned", "--no-album-artist", "--preserve", "--mark-new", "--update"}, args,
                   strError))
        return Usage("build", strError);
    // The pictures are checked with the decode that makes their thumbnails,
    // so the program's first open after this build decodes none.
    LoadArtworkSettings();
    InstallArtworkBuildCheck();
    if (!args.vecPositional.empty())
        return Usage("build", "unexpected argument " + args.vecPositional.front());
    const std::string* pOut = FindOption(args, "--out");
    if (!pOut || pOut->empty())
        return Usage("build", "--out DB.sl2 is required");

    // DatabaseWorker is handed no settings, so the options travel to it through this shared object
    // and must all be in place before it runs. The defaults come first because most options below
    // write only when they were given.
    CDatabaseSettings& settings = DatabaseSettings();
    settings.SetDefaults();
    settings.m_strLastUsed = *pOut;
    if (const std::string* p = FindOption(args, "--criteria"))
        settings.m_strLastSearchCriteria = *p;
    if (const std::string* p = FindOption(args, "--excluded-types"))
        settings.m_strExcludedTypes = *p;
    if (const std::string* p = FindOption(args, "--exclusions"))
        settings.m_strExclusionList = *p;
    settings.m_bExcludeUnassigned = FindOption(args, "--exclude-unassigned") != nullptr;
    // The option switches the setting off, so its absence means true.
    settings.m_bUseAlbumArtist = FindOption(args, "--no-album-artist") == nullptr;
    if (const std::string* p = FindOption(args, "--min-tracks")) {
        // Any 32-bit whole number passes, zero and negative ones too; "3.5" or "two" is a usage
        // error. On failure the default is left as it was.
        if (!ParseInt(*p, INT32_MIN, INT32_MAX, settings.m_nMinTracksPerAlbum))
            return Usage("build", "--min-tracks needs a whole number, not '" + *p + "'");
    }
    if (const std::string* p = FindOption(args, "--artwork"))
        settings.m_strArtworkDirectories = *p;
    // Feeds both settings below, which is why --update alone satisfies the check that refuses
    // --mark-new without --preserve.
    const bool bUpdate = FindOption(args, "--update") != nullptr;
    settings.m_bPreserve = bUpdate || FindOption(args, "--preserve") != nullptr;
    settings.m_bMarkNew = bUpdate || FindOption(args, "--mark-new") != nullptr;
    if (settings.m_bMarkNew && !settings.m_bPreserve)
        return Usage("build", "--mark-new goes with --preserve");

    // Opened after the option checks, so a mistake in them is reported without opening a host.
    MJHostPtr pHost = MakeHost(args.host, strError);
    if (!pHost) {
        // MakeHost gives null for both a wrong choice and a host that would not open; the first
        // ends with 2 and the hint about --help, the second with 1.
        if (HostChoiceIsWrong(args.host))
            return Usage("build", strError);
        std::fprintf(stderr, "sleevery-db build: %s\n", strError.c_str());
        return 1;
    }
    CSleeveryCore& core = Core();
    // The worker is not passed a host either, so this has to be set before DatabaseWorker is
    // called.
    core.m_pMJHost = pHost;
    if (const std::string* p = FindOption(args, "--cover-art-dir"))
        core.m_strMJArtworkDir = *p;

    // The process ends after the build (see main): the records the worker
    // drops between the build and the load are not freed one by one.
    LeaveClearedRecordsToExit(true);
    CLogPrinter printer;
    // The printer lives on this function's stack, so the former sink is put back before returning;
    // otherwise the log would keep a pointer to a dead object.
    ILogSink* pOld = SetLogSink(&printer);
    const bool bOk = DatabaseWorker(DBW_BUILD);
    // Brings out the last row, which no further AddLine will push out.
    printer.Flush();
    SetLogSink(pOld);
    // The records stay: the process ends next (see main) and frees nothing
    // one by one. The host goes, which closes its catalogue.
    core.m_pMJHost.reset();
    return bOk ? 0 : 1;
}

// ---- dump ---------------------------------------------------------------

int CommandDump(const std::vector<std::string>& vecArgs)
{
    if (HasHelp(vecArgs)) {
        PrintHelp(kDumpHelp);
        return 0;
    }
    CArgs args;
    std::string strError;
    // With both lists empty, any "--" word that is not a host option is an error. Host options are
    // parsed but not used by this command.
    if (!ParseArgs(vecArgs, {}, {}, args, strError))
        return Usage("dump", strError);
    if (args.vecPositional.size() != 1)
        return Usage("dump", "give exactly one database file");
    std::string strJson;
    // The text is collected first and printed only on success, so a refused file puts no partial
    // JSON on standard output.
    if (!DumpDatabase(args.vecPositional.front(), strJson))
        return 1;
    std::fwrite(strJson.data(), 1, strJson.size(), stdout);
    return 0;
}

// Loads the database through the host for set and export.
bool LoadForCommand(const char* szCommand, const CArgs& args, int& nExit)
{
    // On false nExit holds the code to return and the caller should do nothing more. On true nExit
    // is left alone, the records are in memory and the caller has to clear them.
    std::string strError;
    if (args.vecPositional.size() != 1) {
        nExit = Usage(szCommand, "give exactly one database file");
        return false;
    }
    MJHostPtr pHost = MakeHost(args.host, strError);
    if (!pHost) {
        // Usage prints its own message and returns 2, so the value 1 means that nothing has been
        // reported yet and the line below does it.
        nExit = HostChoiceIsWrong(args.host) ? Usage(szCommand, strError) : 1;
        if (nExit == 1)
            std::fprintf(stderr, "sleevery-db %s: %s\n", szCommand, strError.c_str());
        return false;
    }
    Core().m_pMJHost = pHost;
    DatabaseSettings().m_strLastUsed = args.vecPositional.front();
    ClearDatabase(false);
    if (!LoadDatabase(DatabaseSettings().m_strLastUsed)) {
        // Drops whatever a failed load left behind, so the callers need not clean up on false.
        ClearDatabase(true);
        nExit = 1;
        return false;
    }
    return true;
}

// ---- set ----------------------------------------------------------------

bool ParseDate(const std::string& s, std::int32_t& lDate)
{
    // Eight characters, all digits: the pieces cut out below can then hold no sign or blank and
    // are too short to overflow atoi.
    if (s.size() != 8 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int y = std::atoi(s.substr(0, 4).c_str());
    const int m = std::atoi(s.substr(4, 2).c_str());
    const int d = std::atoi(s.substr(6, 2).c_str());
    // February has 29 here, so the table lets 29 February through for every year and the leap year
    // test settles it.
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The order matters: the month is checked before it serves as an index, so kDays[m - 1] stays
    // within the twelve entries.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1])
        return false;
    // 2024 and 2000 are leap years, 1900 is not: it divides by 100 but not by 400.
    const bool bLeap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (m == 2 && d == 29 && !bLeap)
        return false;
    // Packs the date so that its decimal digits read YYYYMMDD: 2024, 2 and 29 give 20240000 + 200
    // + 29 = 20240229. Written on success only.
    lDate = y * 10000 + m * 100 + d;
    return true;
}

// Every option is checked before the database is loaded, so a bad value ends with 2 and leaves the
// file alone. The record is then changed in memory and handed to UpdateAlbumsInDatabase.
int CommandSet(const std::vector<std::string>& vecArgs)
{
    if (HasHelp(vecArgs)) {
        PrintHelp(kSetHelp);
        return 0;
    }
    CArgs args;
    std::string strError;
    if (!ParseArgs(vecArgs, {"--album", "--rank", "--favourite", "--new"}, {}, args, strError))
        return Usage("set", strError);

    std::int32_t lAlbumId = 0;
    const std::string* pAlbum = FindOption(args, "--album");
    if (!pAlbum)
        return Usage("set", "--album ID is required");
    // An id may be negative, but 0 is refused.
    if (!ParseInt(*pAlbum, INT32_MIN, INT32_MAX, lAlbumId) || lAlbumId == 0)
        return Usage("set", "--album needs an album id, not '" + *pAlbum + "'");

    const std::string* pRank = FindOption(args, "--rank");
    const std::string* pFavourite = FindOption(args, "--favourite");
    const std::string* pNew = FindOption(args, "--new");
    if (!pRank && !pFavourite && !pNew)
        return Usage("set", "give --rank, --favourite or --new");
    std::int32_t lRank = 0;
    if (pRank && !ParseInt(*pRank, 0, 10, lRank))
        return Usage("set", "--rank needs a number from 0 to 10, not '" + *pRank + "'");
    if (pFavourite && *pFavourite != "yes" && *pFavourite != "no")
        return Usage("set", "--favourite needs yes or no, not '" + *pFavourite + "'");
    // Stays 0 for "no" and is not used then, as the branch that clears the mark leaves the album's
    // date alone.
    std::int32_t lNewDate = 0;
    if (pNew && *pNew != "no") {
        if (*pNew == "today")
            lNewDate = TodayNewDate();
        else if (!ParseDate(*pNew, lNewDate))
            return Usage("set", "--new needs today, a date YYYYMMDD or no, not '" + *pNew + "'");
    }

    int nExit = 0;
    if (!LoadForCommand("set", args, nExit))
        return nExit;
    // Points at the loaded record itself, so the changes below act on it directly. It must not be
    // used after ClearDatabase, which is why the result is printed first.
    CAlbum* p = FindAlbum(lAlbumId);
    if (!p) {
        std::fprintf(stderr, "sleevery-db set: the database has no album with id %d\n", lAlbumId);
        ClearDatabase(false);
        return 1;
    }
    // Only the attributes named on the command line are changed; the others keep the values they
    // were loaded with.
    if (pRank)
        p->m_lRank = lRank;
    if (pFavourite) {
        if (*pFavourite == "yes")
            p->m_dwFlags |= AF_FAVOURITE;
        else
            p->m_dwFlags &= ~AF_FAVOURITE;
    }
    if (pNew) {
        if (*pNew == "no") {
            p->m_dwFlags &= ~AF_NEW;  // the date stays stored
        } else {
            p->m_dwFlags |= AF_NEW;
            p->m_lNewDate = lNewDate;
        }
    }
    // The success line below is printed only when the write worked; on failure the exit code is 1.
    const bool bOk = UpdateAlbumsInDatabase({p});
    if (bOk) {
        std::printf("album %d \"%s\": rank %d, favourite %s, new %s", p->m_lId, p->m_strName.c_str(), p->m_lRank,
                    (p->m_dwFlags & AF_FAVOURITE) ? "yes" : "no", (p->m_dwFlags & AF_NEW) ? "yes" : "no");
        // The date can outlast the mark, so it is shown only while the album is flagged as new.
        if (p->m_dwFlags & AF_NEW)
            std::printf(" (%d)", p->m_lNewDate);
        std::printf("\n");
    }
    ClearDatabase(false);
    return bOk ? 0 : 1;
}

// ---- export -------------------------------------------------------------

int CommandExport(const std::vector<std::string>& vecArgs)
{
    if (HasHelp(vecArgs)) {
        PrintHelp(kExportHelp);
        return 0;
    }
    CArgs args;
    std::string strError;
    if (!ParseArgs(vecArgs, {"--out"}, {}, args, strError))
        return Usage("export", strError);
    const std::string* pOut = FindOption(args, "--out");
    // A missing --out means standard output, but an empty name is refused rather than taken to
    // mean the same.
    if (pOut && pOut->empty())
        return Usage("export", "--out needs a file");

    int nExit = 0;
    // Started before the load, so the time reported at the end covers loading, formatting and
    // writing.
    const auto tStart = std::chrono::steady_clock::now();
    if (!LoadForCommand("export", args, nExit))
        return nExit;

    // The whole export is gathered in memory, so the database can be cleared before any output and
    // the file is written in a single call.
    std::string strText;
    int nRows = 0;
    for (auto& [lId, pAlbum] : g_mapAlbums) {
        // Has to come before the loop below, which reads the texts it fills in.
        FillDisplayTexts(*pAlbum);
        std::string strLine;
        for (std::size_t nColumn = 0; nColumn < pAlbum->m_astrDisplay.size(); ++nColumn) {
            strLine += Text::ExportField(pAlbum->m_astrDisplay[nColumn]);
            strLine += '\t';
        }
        // Removes the tab added after the last column and, with it, any empty columns at the end:
        // "A", "B", "", "" becomes "A<TAB>B". Lines may therefore have fewer fields than there are
        // columns, and an album with all columns empty still gives an empty line that counts as a
        // row.
        while (!strLine.empty() && (strLine.back() == ' ' || strLine.back() == '\t'))
            strLine.pop_back();
        strLine += '\n';
        strText += strLine;
        ++nRows;
    }
    ClearDatabase(false);

    // Nothing but the rows goes to standard output, so the summary message is left to the --out
    // case.
    if (!pOut) {
        std::fwrite(strText.data(), 1, strText.size(), stdout);
        return 0;
    }
    if (!FileSystem::WriteFileAtomic(*pOut, strText)) {
        std::fprintf(stderr, "sleevery-db export: could not write '%s': %s\n", pOut->c_str(), std::strerror(errno));
        return 1;
    }
    const double dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    ShowMessage(MessageBox::MB_OK, "Finished writing to %s\n\n%d records written in %.3f seconds.",
                pOut->c_str(), nRows, dSeconds);
    return 0;
}

// Printed with fputs, so it is plain text and not a format.
const char* const kScanHelp =
    "Usage: sleevery-db scan [--library DIR ...] [--forget DIR ...]\n"
    "\n"
    "Brings the library catalogue up to date with the folders and prints a\n"
    "summary. The folders given are remembered; without --library the ones\n"
    "remembered are scanned. A folder that is missing, unreadable or empty\n"
    "while the catalogue holds tracks under it is offline: its tracks are kept.\n"
    "--forget takes a folder out of the library and drops its tracks from the\n"
    "catalogue. Exits with 1 when the catalogue cannot be opened.\n";

// Reads its own arguments instead of using ParseArgs, since --library and --forget are all it
// takes: other host options and plain words are refused. Help is noticed only when the loop
// reaches it, so an unknown option before it wins, and after --library it counts as the folder.
int CommandScan(const std::vector<std::string>& vecArgs)
{
    std::vector<std::string> vecFolders;
    std::vector<std::string> vecForget;
    for (std::size_t i = 0; i < vecArgs.size(); ++i) {
        if (IsHelp(vecArgs[i])) {
            std::fputs(kScanHelp, stdout);
            return 0;
        }
        if (vecArgs[i] == "--library" || vecArgs[i] == "--forget") {
            if (i + 1 >= vecArgs.size())
                return Usage("scan", vecArgs[i] + " needs a folder");
            (vecArgs[i] == "--library" ? vecFolders : vecForget).push_back(vecArgs[i + 1]);
            ++i;
            continue;
        }
        return Usage("scan", "unknown option '" + vecArgs[i] + "'");
    }
    // The progress line is rewritten in place with a carriage return, which makes sense on a
    // terminal but would pile up in a redirected file.
    const bool bTerminal = isatty(STDERR_FILENO) != 0;
    try {
        LocalHostOptions options;
        // The scan is started explicitly below instead, after the folders to forget have been
        // dealt with and with a progress callback.
        options.bScan = false;
        std::shared_ptr<CLocalHost> pHost = OpenLocalHost(vecFolders, options);
        for (const std::string& strFolder : vecForget) {
            const int nDropped = pHost->ForgetFolder(strFolder);
            std::printf("Library folder %s forgotten: %d tracks dropped\n", strFolder.c_str(), nDropped);
        }
        const ScanSummary summary = pHost->Scan([&](int nSeen, int nDone) {
            if (bTerminal)
                std::fprintf(stderr, "\rseen %d, done %d", nSeen, nDone);
        });
        // Ends the progress line, so the warnings that follow do not land on top of it.
        if (bTerminal)
            std::fputs("\n", stderr);
        // Unreadable paths are warnings on standard error, offline folders part of the report on
        // standard output; neither changes the exit code, which stays 0.
        for (const std::string& strUnreadable : summary.vecUnreadable)
            std::fprintf(stderr, "warning: cannot read %s\n", strUnreadable.c_str());
        for (const OfflineFolder& offline : summary.vecOffline)
            std::printf("%s\n", OfflineFolderText(offline).c_str());
        std::printf("%s\n", FormatScanSummary(summary).c_str());
        return 0;
    } catch (const HostError& e) {
        // Catches a HostError from opening, forgetting or scanning alike; folders already reported
        // as forgotten stay printed above the error.
        std::fprintf(stderr, "sleevery-db scan: %s\n", e.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Set before any command runs, so that messages shown through ShowMessage, such as the one
    // that ends an export, go to this handler.
    MessageBox::SetHandler(MessageBox::StderrHandler);
    std::vector<std::string> vecArgs(argv + 1, argv + argc);
    // Qt takes the first thread that calls it for its main thread; without
    // this a picture-check thread would be it, and the image plug-ins made
    // there would be torn down at exit over that thread's freed data.
    int nQtArgc = 1;
    // With a count of 1 Qt sees just the program name and does not pick options of its own out of
    // the command's arguments. It keeps a reference to nQtArgc, so that variable must outlive app.
    QCoreApplication app(nQtArgc, argv);
    if (vecArgs.empty()) {
        // Running without a command is an error, so the help goes to standard error with code 2;
        // asked for with --help it goes to standard output with 0.
        std::fputs(kMainHelp, stderr);
        return EXIT_USAGE;
    }
    const std::string strCommand = vecArgs.front();
    vecArgs.erase(vecArgs.begin());
    if (IsHelp(strCommand)) {
        std::fputs(kMainHelp, stdout);
        return 0;
    }
    if (strCommand == "build") {
        // The database file is complete and flushed when the build returns;
        // the records, the tables and Qt's state are left to the end of the
        // process rather than freed piece by piece.
        const int nExit = CommandBuild(vecArgs);
        // _exit does not flush stdio, so text still buffered, such as the build help sent into a
        // pipe, would be lost without this.
        std::fflush(nullptr);
        // Skips the destructors of app and of static objects as well as exit handlers, so anything
        // that must happen at the end of a build has to happen before this line.
        _exit(nExit);
    }
    if (strCommand == "dump")
        return CommandDump(vecArgs);
    if (strCommand == "set")
        return CommandSet(vecArgs);
    if (strCommand == "export")
        return CommandExport(vecArgs);
    if (strCommand == "scan")
        return CommandScan(vecArgs);
    // No command name to show here, hence the null: the message reads "sleevery-db: unknown
    // command 'x'" and points to the general help.
    return Usage(nullptr, "unknown command '" + strCommand + "'");
}
