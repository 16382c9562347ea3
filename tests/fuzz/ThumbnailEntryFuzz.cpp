// The thumbnail cache's readers of its packs and their indexes: any bytes
// as an entry in a pack, or as the index of a pack, give either every size
// asked for, each a picture within the cache's bounds, or none.

#include "FuzzSupport.h"

#include "artwork/ThumbnailCache.h"
#include "artwork/ThumbnailPack.h"
#include "platform/FileSystem.h"

#include <string>
#include <vector>

namespace {

// The size classes of the seeds: the three lists at ratio 1, then 2.
const std::vector<ThumbnailSize> s_vecAll = {
    {QSize(75, 75), false, 1.0}, {QSize(64, 64), true, 1.0}, {QSize(16, 16), true, 1.0},
    {QSize(75, 75), false, 2.0}, {QSize(64, 64), true, 2.0}, {QSize(16, 16), true, 2.0}};

void FindAll(const std::string& strFolder, const std::string& strKey)
{
    // A new cache object reads the index afresh, as another process would.
    CThumbnailCache cache(strFolder);
    for (const std::vector<ThumbnailSize>& vecAsked :
         {s_vecAll, std::vector<ThumbnailSize>{s_vecAll[1]}, std::vector<ThumbnailSize>{s_vecAll[5], s_vecAll[0]}}) {
        const auto found = cache.Find(strKey, vecAsked);
        if (!found)
            continue;
        FUZZ_CHECK(found->size() == vecAsked.size());
        for (const QImage& image : *found)
            FUZZ_CHECK(!image.isNull() && image.width() <= 8192 && image.height() <= 8192);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static const std::string s_strFolder = FuzzDir() + "/thumbnails";
    static const std::string s_strKey = CThumbnailCache::KeyForBytes("fuzz", 4);
    static const std::string s_strPack = s_strFolder + "/00000001.pack";
    static const std::string s_strIndex = s_strFolder + "/00000001.idx";
    FileSystem::CreateDirectories(s_strFolder);

    // The input as the one entry of a pack, its index saying so.
    FuzzWriteFile(s_strPack, pData, nSize);
    std::string strIndex(ThumbnailPack::INDEX_MAGIC, sizeof ThumbnailPack::INDEX_MAGIC);
    const ThumbnailPack::IndexRecord r = ThumbnailPack::MakeIndexRecord(s_strKey, 0, static_cast<std::uint32_t>(nSize));
    strIndex.append(reinterpret_cast<const char*>(&r), sizeof r);
    FuzzWriteFile(s_strIndex, reinterpret_cast<const std::uint8_t*>(strIndex.data()), strIndex.size());
    FindAll(s_strFolder, s_strKey);

    // The input as the index of that pack.
    FuzzWriteFile(s_strIndex, pData, nSize);
    FindAll(s_strFolder, s_strKey);
    return 0;
}
