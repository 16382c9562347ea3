/*
 * Picks an album folder's cover in one pass over its entries: each name gets a rank, and the
 * lowest rank seen so far is kept, so the result does not depend on the order readdir gives.
 */
#include "host/pictures/FolderPictures.h"

#include "platform/Text.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include <dirent.h>

namespace FolderPictures {

std::string CoverFile(const std::string& strDir, bool* pbReadable)
{
    static const char* const kNames[] = {"cover", "folder", "front", "albumart"};
    static const char* const kExtensions[] = {"jpg", "jpeg", "png", "gif", "bmp", "webp"};
    DIR* pDir = opendir(strDir.c_str());
    if (pbReadable)
        *pbReadable = pDir != nullptr;
    if (!pDir)
        return {};
    std::string strBest;
    int nBest = 99;
    while (dirent* p = readdir(pDir)) {
        const std::string_view strName(p->d_name);
        const std::size_t nDot = strName.rfind('.');
        // A name with no dot, or with its only dot in front as in ".jpg", has no base name to
        // compare.
        if (nDot == std::string_view::npos || nDot == 0)
            continue;
        const std::string strExt = Text::AsciiLower(strName.substr(nDot + 1));
        if (std::none_of(std::begin(kExtensions), std::end(kExtensions),
                         [&](const char* psz) { return strExt == psz; }))
            continue;
        const std::string strBase = Text::AsciiLower(strName.substr(0, nDot));
        int nRank = 99;
        for (int k = 0; k < 4; ++k)
            if (strBase == kNames[k])
                nRank = k;
        if (nRank == 99 && strBase.find("front") != std::string::npos)
            nRank = 4;
        // Rank 99 means no match. On a tie, as with "Cover.jpg" and "cover.png" at rank 0,
        // "Cover.jpg" wins because 'C' sorts before 'c'.
        if (nRank < nBest || (nRank == nBest && nRank < 99 && std::string(strName) < strBest)) {
            nBest = nRank;
            strBest = strName;
        }
    }
    closedir(pDir);
    return nBest < 99 ? strDir + "/" + strBest : std::string();
}

} // namespace FolderPictures
