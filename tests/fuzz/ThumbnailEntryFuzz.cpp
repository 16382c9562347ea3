// The thumbnail cache's entry reader: any bytes in an entry file give either
// every size asked for, each a picture within the cache's bounds, or none.

#include "FuzzSupport.h"

#include "artwork/ThumbnailCache.h"
#include "platform/FileSystem.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static CThumbnailCache s_cache(FuzzDir() + "/thumbnails");
    static const std::string s_strKey = CThumbnailCache::KeyForBytes("fuzz", 4);
    // The size classes of the seeds: the three lists at ratio 1, then 2.
    static const std::vector<ThumbnailSize> s_vecAll = {
        {QSize(75, 75), false, 1.0}, {QSize(64, 64), true, 1.0}, {QSize(16, 16), true, 1.0},
        {QSize(75, 75), false, 2.0}, {QSize(64, 64), true, 2.0}, {QSize(16, 16), true, 2.0}};
    const std::string strEntry = s_cache.EntryPath(s_strKey);
    FileSystem::CreateDirectories(strEntry.substr(0, strEntry.rfind('/')));
    for (const std::vector<ThumbnailSize>& vecAsked :
         {s_vecAll, std::vector<ThumbnailSize>{s_vecAll[1]}, std::vector<ThumbnailSize>{s_vecAll[5], s_vecAll[0]}}) {
        FuzzWriteFile(strEntry, pData, nSize);
        const auto found = s_cache.Find(s_strKey, vecAsked);
        if (!found)
            continue;
        FUZZ_CHECK(found->size() == vecAsked.size());
        for (const QImage& image : *found)
            FUZZ_CHECK(!image.isNull() && image.width() <= 8192 && image.height() <= 8192);
    }
    return 0;
}
