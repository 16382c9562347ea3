#include "database/Artwork.h"

#include "host/api/HostApi.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "tokens/TokenParser.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// A name pattern whose wildcards count only where the template wrote them:
// a '*' or '?' inside a tag value is an ordinary character of the name.
class CNamePattern {
public:
    CNamePattern(std::string_view strPattern, const std::vector<bool>& vecFromTemplate, std::size_t nOffset)
    {
        std::string strLiteral;
        auto flush = [&] {
            if (!strLiteral.empty()) {
                for (char c : Text::Fold(strLiteral))
                    m_vecElems.push_back({ElemKind::Byte, c});
                strLiteral.clear();
            }
        };
        for (std::size_t i = 0; i < strPattern.size(); ++i) {
            const char c = strPattern[i];
            const bool bActive = vecFromTemplate[nOffset + i] && (c == '*' || c == '?');
            if (!bActive) {
                strLiteral += c;
                continue;
            }
            flush();
            m_vecElems.push_back({c == '*' ? ElemKind::Star : ElemKind::One, 0});
        }
        flush();
    }

    // strFoldedName: the entry's name after Text::Fold.
    bool Matches(std::string_view s) const
    {
        std::size_t e = 0, pos = 0;
        std::size_t nStarElem = std::string::npos, nStarPos = 0;
        while (pos < s.size()) {
            if (e < m_vecElems.size() && m_vecElems[e].kind == ElemKind::Star) {
                nStarElem = e++;
                nStarPos = pos;
            } else if (e < m_vecElems.size() && m_vecElems[e].kind == ElemKind::One) {
                pos = NextChar(s, pos);
                ++e;
            } else if (e < m_vecElems.size() && m_vecElems[e].c == s[pos]) {
                ++pos;
                ++e;
            } else if (nStarElem != std::string::npos) {
                e = nStarElem + 1;
                nStarPos = NextChar(s, nStarPos);
                pos = nStarPos;
            } else {
                return false;
            }
        }
        while (e < m_vecElems.size() && m_vecElems[e].kind == ElemKind::Star)
            ++e;
        return e == m_vecElems.size();
    }

private:
    enum class ElemKind { Byte, One, Star };
    struct Elem {
        ElemKind kind;
        char c;
    };

    // One character of UTF-8 text (a stray byte counts as one).
    static std::size_t NextChar(std::string_view s, std::size_t pos)
    {
        ++pos;
        while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80)
            ++pos;
        return pos;
    }

    std::vector<Elem> m_vecElems;
};

// One search run; folders are listed once per run.
class CArtworkSearcher {
public:
    CArtworkSearcher(const std::string& strArtworkDirectories, const std::string& strMJArtworkDir)
        : m_strMJArtworkDir(strMJArtworkDir)
    {
        std::size_t nStart = 0;
        for (;;) {
            const std::size_t nTab = strArtworkDirectories.find('\t', nStart);
            const std::string strPiece = strArtworkDirectories.substr(
                nStart, nTab == std::string::npos ? std::string::npos : nTab - nStart);
            if (!strPiece.empty())
                m_vecPatterns.push_back(strPiece);
            if (nTab == std::string::npos)
                break;
            nStart = nTab + 1;
        }
    }

    bool Search(CAlbum& album)
    {
        album.m_dwFlags &= ~(AF_ARTWORK | AF_INTERNALIMAGE);
        std::string strPath;
        for (const std::string& strPattern : m_vecPatterns) {
            std::vector<bool> vecFromTemplate;
            const std::string strCandidate =
                ExpandArtworkTokens(strPattern, album, m_strMJArtworkDir, &vecFromTemplate);
            if (strCandidate.empty())
                continue;
            // A relative path (an MPD song's folder) is not a place on this
            // disk; only the host's own picture applies.
            if (strCandidate.front() != '/') {
                if (AskHost(album, strPath))
                    break;
                continue;
            }
            if (FileSystem::Exists(strCandidate)) {
                strPath = strCandidate;
                break;
            }
            if (FindByPattern(strCandidate, vecFromTemplate, strPath))
                break;
            if (AskHost(album, strPath))
                break;
        }

        if (strPath.empty()) {
            album.m_strImagePath.clear();
            return false;
        }
        if ((album.m_dwFlags & AF_INTERNALIMAGE) || !LoadPictureFromFile(strPath))
            strPath.clear();
        album.m_dwFlags |= AF_ARTWORK;
        album.m_strImagePath = strPath;
        return true;
    }

private:
    // The candidate as a wildcard pattern: the folder part is taken as it
    // stands, the name is matched ignoring case.
    bool FindByPattern(std::string strCandidate, std::vector<bool> vecFromTemplate, std::string& strPath)
    {
        if (!strCandidate.empty() && strCandidate.back() == '/') {
            strCandidate.pop_back();
            vecFromTemplate.pop_back();
        }
        const std::size_t nSlash = strCandidate.rfind('/');
        std::string strFolder;  // with its trailing '/', "" for a bare name
        std::string strListDir = ".";
        std::size_t nNameStart = 0;
        if (nSlash != std::string::npos) {
            strFolder = strCandidate.substr(0, nSlash + 1);
            strListDir = strFolder;
            nNameStart = nSlash + 1;
        }
        const CNamePattern pattern(std::string_view(strCandidate).substr(nNameStart), vecFromTemplate,
                                   nNameStart);
        for (const auto& entry : Listing(strListDir)) {
            if (entry.first == "." || entry.first == "..")
                continue;
            if (pattern.Matches(entry.second)) {
                strPath = strFolder + entry.first;
                return true;
            }
        }
        return false;
    }

    // The host's picture of the album's lowest-id track: mode 1 becomes the
    // path (a later candidate may replace it); mode 2 ends the search.
    static bool AskHost(CAlbum& album, std::string& strPath)
    {
        const CTrack* pTrack = GetFirstTrack(album);
        if (!pTrack)
            return false;
        strPath = FileGetImageFile(pTrack->m_pMJFile, 1);
        if (!strPath.empty())
            return false;
        std::string strTemp = FileGetImageFile(pTrack->m_pMJFile, 2);
        if (strTemp.empty())
            return false;
        std::remove(strTemp.c_str());
        strPath = std::move(strTemp);
        album.m_dwFlags |= AF_INTERNALIMAGE;
        return true;
    }

    // Names of a folder with their folded forms, in byte order of the name.
    const std::vector<std::pair<std::string, std::string>>& Listing(const std::string& strDir)
    {
        auto it = m_mapListings.find(strDir);
        if (it != m_mapListings.end())
            return it->second;
        std::vector<std::pair<std::string, std::string>> vecNames;
        for (std::string& strName : FileSystem::FindFilesNoCase(strDir, "*")) {
            std::string strFolded = Text::Fold(strName);
            vecNames.emplace_back(std::move(strName), std::move(strFolded));
        }
        return m_mapListings.emplace(strDir, std::move(vecNames)).first->second;
    }

    const std::string m_strMJArtworkDir;
    std::vector<std::string> m_vecPatterns;
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> m_mapListings;
};

} // namespace

std::int32_t SearchArtwork(const std::vector<CAlbum*>& vecAlbums, const std::string& strArtworkDirectories,
                           const std::string& strMJArtworkDir, const ArtworkProgress& fnProgress)
{
    if (vecAlbums.empty())
        return 0;
    CArtworkSearcher searcher(strArtworkDirectories, strMJArtworkDir);
    // A host over a network answers the pictures of all albums at once
    // faster than one round trip each.
    std::vector<MJFilePtr> vecFiles;
    vecFiles.reserve(vecAlbums.size());
    for (const CAlbum* pAlbum : vecAlbums)
        if (const CTrack* pTrack = GetFirstTrack(*pAlbum))
            vecFiles.push_back(pTrack->m_pMJFile);
    FilesPrefetchImages(vecFiles);
    const auto n = static_cast<std::int32_t>(vecAlbums.size());
    std::int32_t nFound = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        if (fnProgress)
            fnProgress(i, n);
        if (searcher.Search(*vecAlbums[static_cast<std::size_t>(i)]))
            ++nFound;
    }
    return nFound;
}

std::int32_t SearchArtwork(const CAlbumTable& mapAlbums, const std::string& strArtworkDirectories,
                           const std::string& strMJArtworkDir, const ArtworkProgress& fnProgress)
{
    std::vector<CAlbum*> vecAlbums;
    vecAlbums.reserve(mapAlbums.size());
    for (const auto& entry : mapAlbums)
        vecAlbums.push_back(entry.second.get());
    return SearchArtwork(vecAlbums, strArtworkDirectories, strMJArtworkDir, fnProgress);
}

bool SearchAlbumArtwork(CAlbum& album, const std::string& strArtworkDirectories,
                        const std::string& strMJArtworkDir)
{
    CArtworkSearcher searcher(strArtworkDirectories, strMJArtworkDir);
    return searcher.Search(album);
}

bool LoadPictureFromMemory(const void* pData, std::size_t nSize)
{
    if (!pData || nSize == 0 || nSize > static_cast<std::size_t>(INT32_MAX))
        return false;
    const QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(pData), static_cast<qsizetype>(nSize));
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > 64 || size.height() > 64))
        reader.setScaledSize(size.scaled(64, 64, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage image = reader.read();
    return !image.isNull();
}

bool LoadPictureFromFile(const std::string& strPath)
{
    if (strPath.empty())
        return false;
    const std::optional<std::string> bytes = FileSystem::ReadFile(strPath);
    if (!bytes)
        return false;
    return LoadPictureFromMemory(bytes->data(), bytes->size());
}
