#pragma once
// A small registry of typed values under keys, persisted as one
// REGEDIT-style text file (registry.reg in the configuration folder).
// Key and value names compare without regard to case.
//
// The file: $SLEEVERY_CONFIG_DIR/registry.reg when that variable is set,
// else $XDG_CONFIG_HOME/sleevery/registry.reg (~/.config by default). It is
// read on first use. Changes stay in memory until Flush() writes the whole
// file (temporary file + rename, so a crash leaves the old file whole).
// CRegSettings flushes when an instance that changed something goes away,
// and the process flushes once more at normal exit. Every call is
// thread-safe.
//
// Format:
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Brackwater\Sleevery\2.0\General]
//   "LastPane"=dword:00000bb8
//   "SupportSkinning"=hex:01,00,00,00
//   "ArtistFirstNames"="/home/me/first names.txt"
//   "Path"=hex(2):2f,74,6d,70,00
// Quoted texts (names and REG_SZ values) are UTF-8 with the escapes \\ \"
// \r \n \t and \xHH (other control bytes and bytes that are not UTF-8). A
// REG_SZ value is stored with its terminating zero byte; one whose bytes do
// not end in exactly one zero is written as hex(1):. REG_EXPAND_SZ and any
// other type are written as hex(N): with the bytes as stored. "@" is the
// value with the empty name. A damaged line is skipped with one warning per
// load naming the file and the first bad line, and the damaged file is kept
// beside the new one as registry.reg.bad.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Registry {

enum class Root : std::uint32_t {
    ClassesRoot = 0x80000000u,
    CurrentUser = 0x80000001u,
    LocalMachine = 0x80000002u,
    Users = 0x80000003u,
};

// Registry value types by their usual numbers; 0 = none.
using Type = std::uint32_t;
constexpr Type REG_NONE = 0;
constexpr Type REG_SZ = 1;
constexpr Type REG_EXPAND_SZ = 2;
constexpr Type REG_BINARY = 3;
constexpr Type REG_DWORD = 4;

// Result codes of the calls (0 = success).
constexpr std::int32_t ERROR_SUCCESS = 0;
constexpr std::int32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::int32_t ERROR_MORE_DATA = 234;
constexpr std::int32_t ERROR_INVALID_PARAMETER = 87;

// The four roots; any other value is refused with ERROR_INVALID_PARAMETER.
bool IsValidRoot(Root hRoot);
// "HKEY_CURRENT_USER" and so on; "" for an invalid root.
const char* RootName(Root hRoot);

// Paths are key names separated by '\'; empty parts (a leading or trailing
// '\') are ignored, so "" addresses the root itself. A key name must not
// contain control characters.

// Creates the key and its missing parents; succeeds when it already exists.
std::int32_t CreateKey(Root hRoot, const std::string& strPath);
// ERROR_SUCCESS when the key exists, else ERROR_FILE_NOT_FOUND.
std::int32_t OpenKey(Root hRoot, const std::string& strPath);
// Deletes the key with all its values and subkeys (not a root).
std::int32_t DeleteKey(Root hRoot, const std::string& strPath);

// Stores nSize bytes of type nType; the key must exist.
std::int32_t SetValue(Root hRoot, const std::string& strPath, const std::string& strName,
                      Type nType, const void* pData, std::size_t nSize);
// Stores the text with its terminating zero byte (REG_SZ or REG_EXPAND_SZ).
std::int32_t SetString(Root hRoot, const std::string& strPath, const std::string& strName,
                       const std::string& strValue, Type nType = REG_SZ);
std::int32_t SetDword(Root hRoot, const std::string& strPath, const std::string& strName,
                      std::uint32_t nValue);

// Like the platform call it stands in for: pnType (optional) gets the type;
// *pnSize is the buffer size on entry and the stored size on return. A null
// pData only asks for type and size. A buffer that is too small gets
// nothing and the result is ERROR_MORE_DATA.
std::int32_t QueryValue(Root hRoot, const std::string& strPath, const std::string& strName,
                        Type* pnType, void* pData, std::uint32_t* pnSize);
// The stored bytes as they are.
std::int32_t QueryBytes(Root hRoot, const std::string& strPath, const std::string& strName,
                        Type* pnType, std::string* pstrData);

std::int32_t DeleteValue(Root hRoot, const std::string& strPath, const std::string& strName);
// Names as first written, in case-insensitive order.
std::int32_t EnumValues(Root hRoot, const std::string& strPath, std::vector<std::string>& vecNames);
std::int32_t EnumSubkeys(Root hRoot, const std::string& strPath, std::vector<std::string>& vecNames);

// The file in use.
std::string FilePath();
// Writes the file when something changed since the last write. A failure
// is shown once per process through MessageBox; returns false.
bool Flush();
// Drops what is in memory (unsaved changes too); the next call reads the
// file again, from the folder the environment names then.
void Reload();

// The whole registry as file text (what Flush writes).
std::string Serialize();

} // namespace Registry
