#pragma once
// Shared by the fuzz targets: property checks, a scratch folder and quiet
// message boxes. A failed check aborts, so the fuzzer keeps the input.

#include <cstddef>
#include <cstdint>
#include <string>

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : FuzzFail(#cond, __FILE__, __LINE__))

[[noreturn]] void FuzzFail(const char* szExpression, const char* szFile, int nLine);

// A folder of this process's own, removed at exit.
const std::string& FuzzDir();

// Every message box answers "No" without a word (an assertion report then
// continues, like a user who declines to abort).
void FuzzQuietMessages();

void FuzzWriteFile(const std::string& strPath, const std::uint8_t* pData, std::size_t nSize);
