#pragma once
// A small registry of typed values under keys, persisted as one
// REGEDIT-style text file (registry.reg in the configuration folder).
// Key and value names compare without regard to case.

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

} // namespace Registry
