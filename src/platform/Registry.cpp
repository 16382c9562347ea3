/*
 * Keeps a tree of named keys and typed values in memory, backed by one text file in the .reg
 * format. Calls on a key check the root and path, take the lock through Access, load the file on
 * first use and then work on the tree. Changes just mark the state dirty; Flush or the exit hook
 * writes the whole tree out and replaces the file. Reload drops the tree, so the next call that
 * needs it reads the file again. Warnings raised under the lock are stored and shown after its
 * release.
 */
#include "platform/Registry.h"

#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace Registry {

namespace {

// Written at the top of each save and looked for by ParseFile, which also takes "REGEDIT4" in its
// place.
const char* const FILE_HEADER = "Windows Registry Editor Version 5.00";

// data holds the raw bytes: a text includes its terminating NUL, a dword is four bytes with the
// low one first. An empty strName is the key's default value, written as '@'.
struct Value {
    std::string strName;
    Type nType = REG_NONE;
    std::string data;
};

// The maps are keyed by the folded name, so lookups ignore case, while strName keeps the spelling
// to show and save. The map order is also the order of enumeration and of the file. A node owns
// its children, so erasing one frees its whole subtree.
struct Node {
    std::string strName;
    std::map<std::string, std::unique_ptr<Node>> mapChildren;  // by folded name
    std::map<std::string, Value> mapValues;                    // by folded name
};

// Everything here is guarded by lock. bLoaded says that a load was tried, not that it succeeded:
// after a failed read the tree is empty and counts as loaded.
struct State {
    std::recursive_mutex lock;
    bool bLoaded = false;
    bool bDirty = false;
    // Limits failed saves to one warning until Reload clears it; saves are still tried.
    bool bSaveWarned = false;
    std::string strFile;
    std::string strPendingWarning;  // shown once the lock is released
    std::string strReadWarned;      // a read failure is told once, not again at each reload
    Node roots[4];
};

State& S()
{
    // Never destroyed: the exit flush runs after static destructors may have.
    static State* s_pState = new State;
    return *s_pState;
}

State& S();

// The lock; a warning raised while it was held is shown after releasing it,
// so that a modal box never blocks other threads' settings calls.
class Access {
public:
    explicit Access(State& s) : m_s(s), m_lock(s.lock) {}
    ~Access()
    {
        std::string strWarning;
        // Done while the lock is still held, as the text is shared. The swap empties it, so one
        // warning is shown once.
        strWarning.swap(m_s.strPendingWarning);
        m_lock.unlock();
        if (!strWarning.empty())
            MessageBox::Show(strWarning, MessageBox::MB_ICONEXCLAMATION);
    }

private:
    State& m_s;
    std::unique_lock<std::recursive_mutex> m_lock;
};

// Maps a root to its place in State::roots and ROOT_NAMES, for example 0x80000001 to 1,
// HKEY_CURRENT_USER. Values outside the four give -1.
int RootIndex(Root hRoot)
{
    const auto n = static_cast<std::uint32_t>(hRoot);
    if (n < 0x80000000u || n > 0x80000003u)
        return -1;
    return static_cast<int>(n - 0x80000000u);
}

// The order must match RootIndex, since the same index selects the name and the tree.
const char* const ROOT_NAMES[4] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                   "HKEY_USERS"};

// Empty parts are skipped, so "A\\B", "\A\B" and "A\B\" all give A and B, and an empty path gives
// no parts, which means the root itself.
std::vector<std::string> SplitPath(const std::string& strPath)
{
    std::vector<std::string> vec;
    std::size_t i = 0;
    while (i <= strPath.size()) {
        std::size_t n = strPath.find('\\', i);
        if (n == std::string::npos)
            n = strPath.size();
        if (n > i)
            vec.push_back(strPath.substr(i, n - i));
        i = n + 1;
    }
    return vec;
}

// AppendNode writes key names without escapes, so a line break in one would split its section line
// and spoil the file. Bytes from 0x80 up pass.
bool ValidKeyName(const std::string& str)
{
    for (char c : str)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

// An empty variable counts as unset. This is asked again at each load, so a changed environment
// takes effect after Reload.
std::string ResolveFile()
{
    if (const char* sz = std::getenv("SLEEVERY_CONFIG_DIR"); sz && *sz)
        return std::string(sz) + "/registry.reg";
    return FileSystem::UserFolder("XDG_CONFIG_HOME", "/.config") + "/sleevery/registry.reg";
}

// ---- Writing --------------------------------------------------------------

void AppendQuoted(const std::string& str, std::string& out)
{
    // Writes the form that ParseQuoted reads back to the same bytes. Line breaks must be escaped
    // because the file is parsed line by line.
    out += '"';
    std::size_t i = 0;
    while (i < str.size()) {
        const auto c = static_cast<unsigned char>(str[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char sz[8];
            std::snprintf(sz, sizeof sz, "\\x%02x", c);
            out += sz;
        } else if (c >= 0x80) {
            // A whole valid UTF-8 sequence goes in as it is, else \xHH.
            std::size_t n = 1;
            // Takes up to three continuation bytes, then shortens the run until it is valid. For
            // E2 82 41 the run is E2 82; neither it nor E2 alone is valid, so n reaches 0 and E2
            // goes out as \xe2. The next round writes \x82, then A.
            while (n < 4 && i + n < str.size() && (static_cast<unsigned char>(str[i + n]) & 0xC0) == 0x80)
                ++n;
            for (; n > 0; --n)
                if (Text::IsValidUtf8(std::string_view(str).substr(i, n)))
                    break;
            if (n > 0) {
                out.append(str, i, n);
                i += n;
                // i already stands after the sequence, so the ++i at the loop's end must be
                // skipped.
                continue;
            }
            char sz[8];
            std::snprintf(sz, sizeof sz, "\\x%02x", c);
            out += sz;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
}

// Two digits a byte with commas between, so 01 FF becomes "01,ff". Empty data adds nothing, which
// ParseHexBytes reads back as empty.
void AppendHex(const std::string& data, std::string& out)
{
    static const char HEX[] = "0123456789abcdef";
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0)
            out += ',';
        const auto c = static_cast<unsigned char>(data[i]);
        out += HEX[c >> 4];
        out += HEX[c & 15];
    }
}

// Picks the most readable form that loses nothing; data that does not fit its type's usual shape
// falls through to the hex(type) form.
void AppendValue(const Value& v, std::string& out)
{
    if (v.strName.empty())
        out += '@';
    else
        AppendQuoted(v.strName, out);
    out += '=';
    if (v.nType == REG_DWORD && v.data.size() == 4) {
        std::uint32_t n = 0;
        // Builds the number from the highest byte down: 02 01 00 00 gives 0x102, written as
        // dword:00000102.
        for (int k = 3; k >= 0; --k)
            n = (n << 8) | static_cast<unsigned char>(v.data[static_cast<std::size_t>(k)]);
        char sz[32];
        std::snprintf(sz, sizeof sz, "dword:%08x", n);
        out += sz;
    } else if (v.nType == REG_SZ && !v.data.empty() && v.data.back() == '\0' &&
               v.data.find('\0') == v.data.size() - 1) {
        // Reached when the text has exactly one NUL, at its end. It is left out here and ParseFile
        // adds it again. A text without it, or with another inside, is written as hex(type)
        // instead.
        AppendQuoted(v.data.substr(0, v.data.size() - 1), out);
    } else if (v.nType == REG_BINARY) {
        out += "hex:";
        AppendHex(v.data, out);
    } else {
        char sz[32];
        std::snprintf(sz, sizeof sz, "hex(%x):", v.nType);
        out += sz;
        AppendHex(v.data, out);
    }
    out += '\n';
}

void AppendNode(const Node& node, const std::string& strPath, std::string& out)
{
    // A key with values, or without subkeys (so that a created key stays),
    // gets its section; the others exist through their subkeys.
    if (!node.mapValues.empty() || node.mapChildren.empty()) {
        out += '[';
        out += strPath;
        out += "]\n";
        for (const auto& [strFolded, v] : node.mapValues)
            AppendValue(v, out);
        out += '\n';
    }
    // The path is built from the stored spelling, not the folded map key, so names keep their case
    // over a save and load.
    for (const auto& [strFolded, pChild] : node.mapChildren)
        AppendNode(*pChild, strPath + "\\" + pChild->strName, out);
}

// The caller holds the lock. The four roots exist at all times, so unlike other keys an empty root
// gets no section.
std::string SerializeLocked(State& s)
{
    std::string out = FILE_HEADER;
    out += "\n\n";
    for (int r = 0; r < 4; ++r) {
        const Node& root = s.roots[r];
        if (!root.mapValues.empty()) {
            out += '[';
            out += ROOT_NAMES[r];
            out += "]\n";
            for (const auto& [strFolded, v] : root.mapValues)
                AppendValue(v, out);
            out += '\n';
        }
        for (const auto& [strFolded, pChild] : root.mapChildren)
            AppendNode(*pChild, std::string(ROOT_NAMES[r]) + "\\" + pChild->strName, out);
    }
    return out;
}

// ---- Reading --------------------------------------------------------------

using Text::HexDigit;

// Appends the byte of the two hex digits at s[i] and steps past them;
// false when there are not two.
bool TakeHexByte(std::string_view s, std::size_t& i, std::string& out)
{
    // Both checks come before any change, so on failure i and out are as they were.
    if (i + 2 > s.size())
        return false;
    const int h = HexDigit(s[i]);
    const int l = HexDigit(s[i + 1]);
    if (h < 0 || l < 0)
        return false;
    out += static_cast<char>(h * 16 + l);
    i += 2;
    return true;
}

// Parses a quoted text at line[i] (on the opening quote); i ends after the
// closing quote.
std::optional<std::string> ParseQuoted(const std::string& line, std::size_t& i)
{
    if (i >= line.size() || line[i] != '"')
        return std::nullopt;
    ++i;
    std::string out;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '"') {
            ++i;
            return out;
        }
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        // A backslash with nothing after it makes the whole text invalid, as does an unknown
        // escape below; no partial text is returned.
        if (i + 1 >= line.size())
            return std::nullopt;
        const char e = line[i + 1];
        i += 2;
        switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'x':
            // i is already past the 'x', on the first digit: \x4f appends 4 * 16 + 15 = 79, the
            // letter O.
            if (!TakeHexByte(line, i, out))
                return std::nullopt;
            break;
        default:
            return std::nullopt;
        }
    }
    // The line ended before a closing quote.
    return std::nullopt;
}

// Reads "01, ff" as two bytes and blank input as no bytes. After a comma another byte must follow,
// so "01," is refused.
std::optional<std::string> ParseHexBytes(std::string_view s)
{
    std::string out;
    std::size_t i = 0;
    auto SkipBlanks = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
    };
    SkipBlanks();
    if (i == s.size())
        return out;
    for (;;) {
        SkipBlanks();
        if (!TakeHexByte(s, i, out))
            return std::nullopt;
        SkipBlanks();
        if (i == s.size())
            return out;
        if (s[i] != ',')
            return std::nullopt;
        ++i;
    }
}

// Drops '\r' at the end as well, so files with CRLF line ends parse the same.
std::string Trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

Node* FindChild(Node& node, const std::string& strName)
{
    auto it = node.mapChildren.find(Text::Fold(strName));
    return it == node.mapChildren.end() ? nullptr : it->second.get();
}

// Follows the parts down from root; no parts gives root itself. With bCreate, missing keys are
// made on the way. pbCreated is set to true but never to false, so the caller must start it at
// false.
Node* Walk(Node& root, const std::vector<std::string>& vecParts, bool bCreate, bool* pbCreated = nullptr)
{
    Node* p = &root;
    for (const std::string& strPart : vecParts) {
        Node* pChild = FindChild(*p, strPart);
        if (!pChild) {
            if (!bCreate)
                return nullptr;
            auto pNew = std::make_unique<Node>();
            pNew->strName = strPart;
            // Taken before the move; the node stays where it is when its unique_ptr goes into the
            // map, so the pointer remains good.
            pChild = pNew.get();
            p->mapChildren.emplace(Text::Fold(strPart), std::move(pNew));
            if (pbCreated)
                *pbCreated = true;
        }
        p = pChild;
    }
    return p;
}

// Parses the file text into the roots; returns the first bad line (0 when
// none) and counts the bad lines.
int ParseFile(State& s, const std::string& strText, int& nBad)
{
    nBad = 0;
    int nFirstBad = 0;
    auto Bad = [&](int nLine) {
        ++nBad;
        if (!nFirstBad)
            nFirstBad = nLine;
    };
    std::size_t pos = 0;
    // Skips a UTF-8 byte order mark, which would otherwise make the header line look wrong.
    if (strText.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;
    int nLine = 0;
    bool bHeader = false;
    Node* pKey = nullptr;
    bool bKeyBad = false;  // values under a bad section are dropped quietly
    while (pos < strText.size()) {
        std::size_t nEnd = strText.find('\n', pos);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        std::string line = strText.substr(pos, nEnd - pos);
        pos = nEnd + 1;
        // A joined value is reported by the number of its first line, though nLine moves on past
        // every piece.
        const int nThisLine = ++nLine;
        // Continued hex data: a line ending in '\'. The joined line is kept
        // trimmed and each piece is looked at once, so that long exported
        // values take linear time.
        if (pos < strText.size()) {
            std::string t0 = Trim(line);
            // The "=hex" test keeps some other line that ends in a backslash from swallowing the
            // line after it.
            if (!t0.empty() && t0.back() == '\\' && t0.find("=hex") != std::string::npos) {
                line = std::move(t0);
                while (!line.empty() && line.back() == '\\' && pos < strText.size()) {
                    line.pop_back();
                    std::size_t nNext = strText.find('\n', pos);
                    if (nNext == std::string::npos)
                        nNext = strText.size();
                    line += Trim(strText.substr(pos, nNext - pos));
                    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
                        line.pop_back();
                    pos = nNext + 1;
                    ++nLine;
                }
            }
        }
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';')
            continue;
        // The first line that is neither blank nor a comment should be the header. If it is not,
        // it counts as bad, but a section or value in its place is still read, so a file that lost
        // its header keeps its settings.
        if (!bHeader) {
            bHeader = true;
            if (t == FILE_HEADER || t == "REGEDIT4")
                continue;
            Bad(nThisLine);
            if (t[0] != '[' && t[0] != '"' && t[0] != '@')
                continue;
        }
        if (t[0] == '[') {
            // Set before the checks, so that values after a refused section cannot land in the key
            // of the section before it.
            pKey = nullptr;
            bKeyBad = true;
            // Refuses an unclosed section, an empty "[]" and the "[-key]" form, which in .reg
            // files means deletion.
            if (t.back() != ']' || t.size() < 3 || t[1] == '-') {
                Bad(nThisLine);
                continue;
            }
            const std::string strPath = t.substr(1, t.size() - 2);
            const std::size_t nSep = strPath.find('\\');
            const std::string strRoot = strPath.substr(0, nSep);
            int r = -1;
            for (int k = 0; k < 4; ++k)
                if (Text::EqualsNoCase(strRoot, ROOT_NAMES[k]))
                    r = k;
            const std::vector<std::string> vecParts =
                nSep == std::string::npos ? std::vector<std::string>() : SplitPath(strPath.substr(nSep + 1));
            bool bNamesOk = true;
            for (const std::string& str : vecParts)
                bNamesOk = bNamesOk && ValidKeyName(str);
            if (r < 0 || !bNamesOk) {
                Bad(nThisLine);
                continue;
            }
            // The key is made even if no values follow, matching AppendNode, which writes such
            // keys. A section that appears twice adds to the same node.
            pKey = Walk(s.roots[r], vecParts, true);
            bKeyBad = false;
            continue;
        }
        // A value line.
        std::size_t i = 0;
        std::string strName;
        if (t[0] == '@') {
            i = 1;
        } else {
            std::optional<std::string> name = ParseQuoted(t, i);
            if (!name) {
                Bad(nThisLine);
                continue;
            }
            strName = *name;
        }
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
            ++i;
        if (i >= t.size() || t[i] != '=') {
            Bad(nThisLine);
            continue;
        }
        ++i;
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
            ++i;
        const std::string rest = t.substr(i);
        Value v;
        v.strName = strName;
        bool bOk = false;
        if (!rest.empty() && rest[0] == '"') {
            std::size_t k = 0;
            std::optional<std::string> str = ParseQuoted(rest, k);
            // After the closing quote nothing but blanks may follow.
            if (str && Trim(rest.substr(k)).empty()) {
                v.nType = REG_SZ;
                // The terminator belongs to the stored data, just as SetString stores it.
                v.data = *str + '\0';
                bOk = true;
            }
        } else if (rest.compare(0, 6, "dword:") == 0) {
            const std::string strHex = rest.substr(6);
            // One to eight digits; more would not fit in 32 bits. "dword:10" gives n = 16, stored
            // as 10 00 00 00.
            if (!strHex.empty() && strHex.size() <= 8) {
                std::uint32_t n = 0;
                bOk = true;
                for (char c : strHex) {
                    const int d = HexDigit(c);
                    if (d < 0)
                        bOk = false;
                    n = (n << 4) | static_cast<std::uint32_t>(d < 0 ? 0 : d);
                }
                v.nType = REG_DWORD;
                for (int k = 0; k < 4; ++k)
                    v.data += static_cast<char>((n >> (8 * k)) & 0xFF);
            }
        } else if (rest.compare(0, 4, "hex:") == 0) {
            if (std::optional<std::string> bytes = ParseHexBytes(std::string_view(rest).substr(4))) {
                v.nType = REG_BINARY;
                v.data = *bytes;
                bOk = true;
            }
        } else if (rest.compare(0, 4, "hex(") == 0) {
            const std::size_t nClose = rest.find("):");
            // The digits start at index 4, so a bracket at 5 to 12 leaves one to eight of them. In
            // "hex(2):" it is at 5.
            if (nClose != std::string::npos && nClose > 4 && nClose <= 12) {
                std::uint32_t n = 0;
                bOk = true;
                for (std::size_t k = 4; k < nClose; ++k) {
                    const int d = HexDigit(rest[k]);
                    if (d < 0)
                        bOk = false;
                    n = (n << 4) | static_cast<std::uint32_t>(d < 0 ? 0 : d);
                }
                std::optional<std::string> bytes = ParseHexBytes(std::string_view(rest).substr(nClose + 2));
                if (bOk && bytes) {
                    v.nType = n;
                    v.data = *bytes;
                } else {
                    bOk = false;
                }
            }
        }
        // A value before any section is bad too, as it has no key to go to.
        if (!bOk || (!pKey && !bKeyBad)) {
            Bad(nThisLine);
            continue;
        }
        if (!pKey)
            continue;
        // When a name occurs twice in a key, the later line wins, with its own spelling.
        pKey->mapValues[Text::Fold(strName)] = std::move(v);
    }
    return nFirstBad;
}

bool SaveLocked(State& s, bool bQuiet);

// Runs through atexit and takes the lock directly instead of through Access, so no message box
// opens while the process is ending; a failed save goes to stderr.
void ExitFlush()
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.lock);
    if (s.bLoaded && s.bDirty)
        SaveLocked(s, true);
}

// The caller holds the lock. Leaves an empty tree when the file is missing or unreadable, so
// callers find no values and use their defaults.
void EnsureLoaded(State& s)
{
    if (s.bLoaded)
        return;
    // Outlives Reload, so the exit hook is registered once per process however often the file is
    // loaded.
    static bool s_bExitHook = false;
    if (!s_bExitHook) {
        s_bExitHook = true;
        std::atexit(ExitFlush);
    }
    // Set before reading, so that a failed read is not repeated at each call; Reload clears it to
    // try again.
    s.bLoaded = true;
    s.bDirty = false;
    s.strFile = ResolveFile();
    for (Node& root : s.roots) {
        root.mapChildren.clear();
        root.mapValues.clear();
    }
    if (!FileSystem::Exists(s.strFile))
        return;
    // A settings file is a few kilobytes; anything huge is not ours to read.
    std::string strWhy;
    const std::optional<std::string> text = FileSystem::ReadFile(s.strFile, FileSystem::kMaxSettingsBytes, &strWhy);
    // errno must be looked at right after ReadFile, before another call can change it.
    if (!text && errno == EFBIG) {
        const std::string strAside = s.strFile + ".bad";
        std::rename(s.strFile.c_str(), strAside.c_str());
        s.strPendingWarning = "The settings file '" + s.strFile + "' is too large to be a settings file; it was "
                              "moved to '" + strAside + "' and the defaults are used.";
        return;
    }
    if (!text) {
        const std::string strWarning =
            "The settings file '" + s.strFile + "' could not be read (" + strWhy + "); the defaults are used.";
        // Compares the full text, reason included, so a new reason is told while the same one
        // stays silent.
        if (strWarning != s.strReadWarned)
            s.strPendingWarning = s.strReadWarned = strWarning;
        return;
    }
    int nBad = 0;
    const int nFirstBad = ParseFile(s, *text, nBad);
    if (nFirstBad) {
        const std::string strCopy = s.strFile + ".bad";
        // The copy keeps the unreadable lines, which the next save would drop, as it writes what
        // was parsed. Loading alone does not mark the state dirty.
        FileSystem::WriteFileAtomic(strCopy, *text);
        std::string strMsg = "The settings file '" + s.strFile + "' is damaged at line " +
                             std::to_string(nFirstBad);
        // With nBad at 3 this adds "and 2 more lines", with 2 "and 1 more line".
        if (nBad > 1)
            strMsg += " (and " + std::to_string(nBad - 1) + " more line" + (nBad > 2 ? "s" : "") + ")";
        strMsg += ". The values that could be read are kept; the damaged file is saved as '" + strCopy + "'.";
        s.strPendingWarning = strMsg;
    }
}

// The caller holds the lock. On failure bDirty stays set, so a later Flush or the exit hook tries
// again. bQuiet sends the reason to stderr; otherwise it is left for Access to show.
bool SaveLocked(State& s, bool bQuiet)
{
    const std::string strText = SerializeLocked(s);
    std::string strError;
    const std::string strDir = FileSystem::DirName(s.strFile);
    bool bOk = strDir.empty() || FileSystem::CreateDirectories(strDir);
    if (!bOk)
        strError = "cannot create the folder '" + strDir + "'";
    else
        bOk = FileSystem::WriteFileAtomic(s.strFile, strText, &strError);
    if (bOk) {
        s.bDirty = false;
        return true;
    }
    const std::string strMsg = "The settings could not be saved to '" + s.strFile + "': " + strError;
    if (bQuiet) {
        std::fprintf(stderr, "warning: %s\n", strMsg.c_str());
    } else if (!s.bSaveWarned) {
        s.bSaveWarned = true;
        s.strPendingWarning = strMsg;
    }
    return false;
}

// The root's index and the key names of a path; false for an unknown root
// or, when the key is to be made, a name a key may not have.
bool CheckedPath(Root hRoot, const std::string& strPath, bool bCreate, int& r, std::vector<std::string>& vecParts)
{
    r = RootIndex(hRoot);
    if (r < 0)
        return false;
    vecParts = SplitPath(strPath);
    // Lookups can skip this check: keys with such names are never made, so they are simply not
    // found.
    if (bCreate)
        for (const std::string& str : vecParts)
            if (!ValidKeyName(str))
                return false;
    return true;
}

// Runs f(node) on the key at root\path under the lock.
template <class F>
std::int32_t WithKey(Root hRoot, const std::string& strPath, bool bCreate, F f)
{
    int r = -1;
    std::vector<std::string> vecParts;
    if (!CheckedPath(hRoot, strPath, bCreate, r, vecParts))
        return ERROR_INVALID_PARAMETER;
    State& s = S();
    // Outlives the call of f, so the node cannot change or vanish under it. f must not let a
    // reference to the node escape. A warning from loading is shown after f has finished, before
    // the caller gets its result.
    Access lock(s);
    EnsureLoaded(s);
    Node* p = Walk(s.roots[r], vecParts, bCreate);
    if (!p)
        return ERROR_FILE_NOT_FOUND;
    return f(s, *p);
}

} // namespace

bool IsValidRoot(Root hRoot)
{
    return RootIndex(hRoot) >= 0;
}

// Gives "" for an unknown root.
const char* RootName(Root hRoot)
{
    const int r = RootIndex(hRoot);
    return r < 0 ? "" : ROOT_NAMES[r];
}

// Makes missing parents too. A key that is already there is also a success, and leaves the state
// clean so that nothing is written for it.
std::int32_t CreateKey(Root hRoot, const std::string& strPath)
{
    int r = -1;
    std::vector<std::string> vecParts;
    if (!CheckedPath(hRoot, strPath, true, r, vecParts))
        return ERROR_INVALID_PARAMETER;
    State& s = S();
    Access lock(s);
    EnsureLoaded(s);
    bool bCreated = false;
    Walk(s.roots[r], vecParts, true, &bCreated);
    if (bCreated)
        s.bDirty = true;  // a new key reaches the file even without values
    return ERROR_SUCCESS;
}

// Tests that the key exists; there is no handle to close.
std::int32_t OpenKey(Root hRoot, const std::string& strPath)
{
    return WithKey(hRoot, strPath, false, [](State&, Node&) { return ERROR_SUCCESS; });
}

// Removes the key with all its values and subkeys. An empty path is refused, since a root cannot
// be deleted.
std::int32_t DeleteKey(Root hRoot, const std::string& strPath)
{
    int r = -1;
    std::vector<std::string> vecParts;
    if (!CheckedPath(hRoot, strPath, false, r, vecParts) || vecParts.empty())
        return ERROR_INVALID_PARAMETER;
    const std::string strLast = vecParts.back();
    vecParts.pop_back();
    State& s = S();
    Access lock(s);
    EnsureLoaded(s);
    // For A\B\C this finds A\B, from whose children C is erased.
    Node* pParent = Walk(s.roots[r], vecParts, false);
    if (!pParent || pParent->mapChildren.erase(Text::Fold(strLast)) == 0)
        return ERROR_FILE_NOT_FOUND;
    s.bDirty = true;
    return ERROR_SUCCESS;
}

// The key must exist, as it is not created here. The change stays in memory until a Flush or the
// end of the process.
std::int32_t SetValue(Root hRoot, const std::string& strPath, const std::string& strName, Type nType,
                      const void* pData, std::size_t nSize)
{
    // A null pointer with size 0 is allowed and stores an empty value.
    if (nSize > 0 && !pData)
        return ERROR_INVALID_PARAMETER;
    return WithKey(hRoot, strPath, false, [&](State& s, Node& node) {
        Value v;
        v.strName = strName;
        v.nType = nType;
        if (nSize)
            v.data.assign(static_cast<const char*>(pData), nSize);
        const std::string strKey = Text::Fold(strName);
        auto it = node.mapValues.find(strKey);
        if (it != node.mapValues.end()) {
            // The name keeps its first spelling, as names compare without case.
            v.strName = it->second.strName;
            // Writing the same type and bytes again leaves the state clean, which saves a needless
            // rewrite of the file.
            if (it->second.nType == v.nType && it->second.data == v.data)
                return ERROR_SUCCESS;
            it->second = std::move(v);
        } else {
            node.mapValues.emplace(strKey, std::move(v));
        }
        s.bDirty = true;
        return ERROR_SUCCESS;
    });
}

std::int32_t SetString(Root hRoot, const std::string& strPath, const std::string& strName,
                       const std::string& strValue, Type nType)
{
    // Counts the terminator, so "abc" is stored as four bytes and an empty text as one.
    return SetValue(hRoot, strPath, strName, nType, strValue.c_str(), strValue.size() + 1);
}

std::int32_t SetDword(Root hRoot, const std::string& strPath, const std::string& strName, std::uint32_t nValue)
{
    unsigned char ab[4];
    // Low byte first whatever the machine's own order: 258 becomes 02 01 00 00, the layout
    // AppendValue expects.
    for (int k = 0; k < 4; ++k)
        ab[k] = static_cast<unsigned char>((nValue >> (8 * k)) & 0xFF);
    return SetValue(hRoot, strPath, strName, REG_DWORD, ab, 4);
}

// *pnSize is the room in pData on entry and the stored size on return. A null pData asks just for
// type and size.
std::int32_t QueryValue(Root hRoot, const std::string& strPath, const std::string& strName, Type* pnType,
                        void* pData, std::uint32_t* pnSize)
{
    if (pData && !pnSize)
        return ERROR_INVALID_PARAMETER;
    return WithKey(hRoot, strPath, false, [&](State&, Node& node) {
        auto it = node.mapValues.find(Text::Fold(strName));
        if (it == node.mapValues.end())
            return ERROR_FILE_NOT_FOUND;
        const Value& v = it->second;
        if (pnType)
            *pnType = v.nType;
        const auto nStored = static_cast<std::uint32_t>(v.data.size());
        std::int32_t lResult = ERROR_SUCCESS;
        if (pData) {
            // Nothing is copied when the room is too small: with 4 bytes stored and *pnSize at 2
            // the result is ERROR_MORE_DATA and *pnSize becomes 4, so the caller can retry with
            // enough.
            if (*pnSize < nStored)
                lResult = ERROR_MORE_DATA;
            else if (nStored)
                std::memcpy(pData, v.data.data(), nStored);
        }
        // Comes after the copy, because until then *pnSize still holds the caller's room.
        if (pnSize)
            *pnSize = nStored;
        return lResult;
    });
}

// Copies type and data in one go under the lock, so no other thread can change the value between
// asking its size and reading it, as it could with two QueryValue calls.
std::int32_t QueryBytes(Root hRoot, const std::string& strPath, const std::string& strName, Type* pnType,
                        std::string* pstrData)
{
    return WithKey(hRoot, strPath, false, [&](State&, Node& node) {
        auto it = node.mapValues.find(Text::Fold(strName));
        if (it == node.mapValues.end())
            return ERROR_FILE_NOT_FOUND;
        if (pnType)
            *pnType = it->second.nType;
        if (pstrData)
            *pstrData = it->second.data;
        return ERROR_SUCCESS;
    });
}

// The key stays even when its last value goes.
std::int32_t DeleteValue(Root hRoot, const std::string& strPath, const std::string& strName)
{
    return WithKey(hRoot, strPath, false, [&](State& s, Node& node) {
        if (node.mapValues.erase(Text::Fold(strName)) == 0)
            return ERROR_FILE_NOT_FOUND;
        s.bDirty = true;
        return ERROR_SUCCESS;
    });
}

std::int32_t EnumValues(Root hRoot, const std::string& strPath, std::vector<std::string>& vecNames)
{
    // Cleared first, so the list is empty when the call fails.
    vecNames.clear();
    return WithKey(hRoot, strPath, false, [&](State&, Node& node) {
        // Names come in folded order with their stored spelling; the default value appears as "".
        for (const auto& [strFolded, v] : node.mapValues)
            vecNames.push_back(v.strName);
        return ERROR_SUCCESS;
    });
}

// Lists direct children, not deeper keys, and like EnumValues leaves an empty list on failure.
std::int32_t EnumSubkeys(Root hRoot, const std::string& strPath, std::vector<std::string>& vecNames)
{
    vecNames.clear();
    return WithKey(hRoot, strPath, false, [&](State&, Node& node) {
        for (const auto& [strFolded, pChild] : node.mapChildren)
            vecNames.push_back(pChild->strName);
        return ERROR_SUCCESS;
    });
}

std::string FilePath()
{
    State& s = S();
    Access lock(s);
    // Needed because loading is what sets strFile.
    EnsureLoaded(s);
    return s.strFile;
}

// True also when there is nothing to save. It does not load the file, since without a load there
// can be no changes.
bool Flush()
{
    State& s = S();
    Access lock(s);
    if (!s.bLoaded || !s.bDirty)
        return true;
    return SaveLocked(s, false);
}

// Unsaved changes are lost, so call Flush first to keep them. The file is not read here but at the
// next access. strReadWarned is kept on purpose, while a failed save may warn again.
void Reload()
{
    State& s = S();
    Access lock(s);
    s.bLoaded = false;
    s.bDirty = false;
    s.bSaveWarned = false;
    for (Node& root : s.roots) {
        root.mapChildren.clear();
        root.mapValues.clear();
    }
}

// Gives the text a save would write, without writing it or clearing bDirty.
std::string Serialize()
{
    State& s = S();
    Access lock(s);
    EnsureLoaded(s);
    return SerializeLocked(s);
}

} // namespace Registry
