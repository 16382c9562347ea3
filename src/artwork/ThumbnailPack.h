#pragma once
// The thumbnail cache's index files, for the cache and for tools that
// write an index by hand (the fuzz target): a header, then one record per
// entry appended to the pack beside it, saying where the entry lies.

#include <cstdint>
#include <string>

namespace ThumbnailPack {

constexpr std::uint32_t MAX_KEY = 64;
constexpr char INDEX_MAGIC[8] = {'S', 'L', 'T', 'I', 1, 0, 0, 0};

struct IndexRecord {
    std::uint32_t nKey;
    std::uint32_t nLength;
    std::uint64_t nOffset;
    char aKey[MAX_KEY];
    std::uint64_t nCheck;  // a hash of the fields above
};
static_assert(sizeof(IndexRecord) == 88);

// The record of an entry of strKey (at most MAX_KEY bytes).
IndexRecord MakeIndexRecord(const std::string& strKey, std::uint64_t nOffset, std::uint32_t nLength);
// Whether a record read back is one MakeIndexRecord made.
bool IsWhole(const IndexRecord& r);

} // namespace ThumbnailPack
