/*
 * Carries the New and Favourite marks, the rank and the New date from the albums of an earlier
 * database file over to the albums now in g_mapAlbums. ReadPreviousAlbums turns the file into
 * plain records without touching the global tables. PreserveAlbumMarks describes the current
 * albums in a comparable form, has MatchAlbums pair them with the old ones, and copies the marks
 * along the pairs. Album ids play no part in recognising an album, they merely settle ties; paths,
 * folders, names, artists and track counts decide. An old album gives its marks to at most one new
 * album.
 */
#include "database/Preserve.h"

#include "database/DatabaseReader.h"
#include "database/Records.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

// ---- Reading the previous file ---------------------------------------------

bool ReadPreviousAlbums(const std::string& strPath, std::vector<CPreviousAlbum>& vecAlbums, std::string& strError)
{
    // The result is filled at the very end, so a failure on the way leaves the caller with an
    // empty list and a reason in strError.
    vecAlbums.clear();
    CFileBuffer file;
    if (ReadWholeFile(strPath, file, FileSystem::kMaxDatabaseBytes, &strError) != 1)
        return false;
    CDatabaseReader reader(file.Data(), static_cast<std::uint32_t>(file.Size()));
    // Failures come back through strError, so the reader's own reports are turned off.
    reader.SetReport(false);
    const char* const szCut = "the file is cut short";

    SL2Header header;
    if (!reader.ReadHeader(header)) {
        strError = szCut;
        return false;
    }
    if (header.dwMagic1 != SL2_MAGIC1 || header.dwMagic2 != SL2_MAGIC2) {
        strError = "it is not a database file";
        return false;
    }
    if (header.dwVersion != SL2_VERSION) {
        strError = "it is of version " + std::to_string(header.dwVersion) + ", not " + std::to_string(SL2_VERSION);
        return false;
    }

    std::unordered_map<std::int32_t, std::string> mapPaths;
    SL2TrackRecord track;
    for (std::uint32_t i = 0; i < header.dwTracks; ++i) {
        if (!reader.ReadTrackRecord(track)) {
            strError = szCut;
            return false;
        }
        // The first record of an id wins; a later one with the same id is dropped.
        mapPaths.try_emplace(track.lId, std::move(track.strPath));
    }

    std::vector<CPreviousAlbum> vec;
    std::unordered_map<std::int32_t, std::size_t> mapAlbumIndex;
    SL2AlbumHead head;
    std::vector<std::int32_t> vecIds;
    std::string strImagePath;
    for (std::uint32_t i = 0; i < header.dwAlbums; ++i) {
        CPreviousAlbum album;
        // The three reads follow the order of the fields in the record, with the track ids between
        // head and tail. The image path is read just to move the cursor past it.
        if (!reader.ReadAlbumHead(head) || !reader.ReadIdList(vecIds) ||
            !reader.ReadAlbumTail(album.strAlbumPath, strImagePath)) {
            strError = szCut;
            return false;
        }
        album.lId = head.lId;
        album.dwFlags = head.dwFlags;
        album.lRank = head.lRank;
        album.lNewDate = head.lNewDate;
        album.strRawName = std::move(head.strRawName);
        for (std::int32_t lTrack : vecIds) {
            auto it = mapPaths.find(lTrack);
            // One unknown track id rejects the whole file, since an album with tracks left out
            // would distort the share counts of the matching.
            if (it == mapPaths.end()) {
                strError = "album " + std::to_string(album.lId) + " names track " + std::to_string(lTrack) +
                           ", which the file does not hold";
                return false;
            }
            album.vecPaths.push_back(it->second);
        }
        // Taken before the push_back, so vec.size() is the position this album is about to get.
        mapAlbumIndex.try_emplace(album.lId, vec.size());
        vec.push_back(std::move(album));
    }

    // Album records do not carry the artist's name, so it is filled in from the artist records
    // that follow them. An album listed by several artists ends up with the last one, and ids of
    // albums the file lacks are skipped. This has to come before the sort below, because
    // mapAlbumIndex holds positions in the unsorted list.
    SL2ArtistHead artist;
    for (std::uint32_t i = 0; i < header.dwArtists; ++i) {
        if (!reader.ReadArtistHead(artist) || !reader.ReadIdList(vecIds)) {
            strError = szCut;
            return false;
        }
        for (std::int32_t lAlbum : vecIds) {
            auto it = mapAlbumIndex.find(lAlbum);
            if (it != mapAlbumIndex.end())
                vec[it->second].strArtist = artist.strName;
        }
    }
    // Matching walks them in ascending id.
    std::stable_sort(vec.begin(), vec.end(),
                     [](const CPreviousAlbum& a, const CPreviousAlbum& b) { return a.lId < b.lId; });
    vecAlbums = std::move(vec);
    return true;
}

// ---- Matching ---------------------------------------------------------------

namespace {

// The result is a view into the caller's text and lives no longer than it. A path without a slash
// is returned whole.
std::string_view BaseName(std::string_view strPath)
{
    const std::size_t n = strPath.rfind('/');
    return n == std::string_view::npos ? strPath : strPath.substr(n + 1);
}

// A file name that this many old albums share ("01.flac") tells nothing of
// which album is which; counting it would also make the match quadratic.
constexpr std::size_t kCommonNameAlbums = 32;

// A possible pair. nNew and nOld are positions in the two album lists, not album ids.
struct Candidate {
    int nShared;
    std::size_t nNew;
    std::size_t nOld;
};

// Pairs new albums with old ones in four passes, from the strongest evidence to the weakest. A
// pass leaves earlier pairs alone, so a weak hint cannot undo a strong one. Both lists are held by
// reference and must outlive the matcher.
class CMatcher {
public:
    CMatcher(const std::vector<CMatchAlbum>& vecNew, const std::vector<CPreviousAlbum>& vecOld)
        : m_vecNew(vecNew), m_vecOld(vecOld), m_vecResult(vecNew.size(), -1), m_vecTaken(vecOld.size(), false)
    {
    }

    // The order of the passes is the order of trust. SharedPaths relies on being first, as it
    // looks at all albums without asking which are taken. The result is moved out, so a matcher
    // can run once.
    std::vector<int> Run()
    {
        SharedPaths();
        SameFolderAndName();
        SharedFileNames();
        SameNameArtistCount();
        return std::move(m_vecResult);
    }

private:
    bool NewLeft(std::size_t n) const { return m_vecResult[n] < 0; }
    void Pair(std::size_t nNew, std::size_t nOld)
    {
        // Both sides are marked together; this is what keeps the pairing one to one.
        m_vecResult[nNew] = static_cast<int>(nOld);
        m_vecTaken[nOld] = true;
    }

    // The candidates with the most shared first, ties to the lower ids.
    void PairGreedily(std::vector<Candidate>& vecCandidates)
    {
        // The count is negated so that larger ones sort first. If new album 5 shares 8 tracks with
        // old album 2 and 3 with old album 9, the pair 5-2 is made first and 5-9 is then passed
        // over, leaving 9 free for another album.
        std::sort(vecCandidates.begin(), vecCandidates.end(), [&](const Candidate& a, const Candidate& b) {
            return std::make_tuple(-a.nShared, m_vecNew[a.nNew].lId, m_vecOld[a.nOld].lId) <
                   std::make_tuple(-b.nShared, m_vecNew[b.nNew].lId, m_vecOld[b.nOld].lId);
        });
        for (const Candidate& c : vecCandidates)
            if (NewLeft(c.nNew) && !m_vecTaken[c.nOld])
                Pair(c.nNew, c.nOld);
    }

    // Keeps the old albums sharing at least half of the new album's tracks;
    // with bMerged also those of which at least half went into it, so that
    // albums merged into one give it the marks of the one it shares most of.
    void AddCandidates(std::size_t nNew, const std::unordered_map<std::size_t, int>& mapShared, bool bMerged,
                       std::vector<Candidate>& vecCandidates) const
    {
        const std::size_t nTracks = m_vecNew[nNew].vecPaths.size();
        for (const auto& [nOld, nShared] : mapShared) {
            // Doubling avoids the rounding of a division by two. A new album of 10 tracks that
            // shares 4 with an old album of 6 fails the first test (8 < 10) but passes the merged
            // one (8 >= 6).
            const auto nTwice = static_cast<std::size_t>(nShared) * 2;
            if (nShared > 0 && (nTwice >= nTracks || (bMerged && nTwice >= m_vecOld[nOld].vecPaths.size())))
                vecCandidates.push_back({nShared, nNew, nOld});
        }
    }

    void SharedPaths()
    {
        // The keys are views of the strings in m_vecOld, so no path is copied. A path held by
        // several old albums counts for the first of them, which is the lowest id when the list
        // comes from ReadPreviousAlbums.
        std::unordered_map<std::string_view, std::size_t> mapOwner;
        for (std::size_t i = 0; i < m_vecOld.size(); ++i)
            for (const std::string& strPath : m_vecOld[i].vecPaths)
                mapOwner.try_emplace(strPath, i);
        std::vector<Candidate> vecCandidates;
        std::unordered_map<std::size_t, int> mapShared;
        for (std::size_t n = 0; n < m_vecNew.size(); ++n) {
            mapShared.clear();
            for (std::string_view strPath : m_vecNew[n].vecPaths)
                if (auto it = mapOwner.find(strPath); it != mapOwner.end())
                    ++mapShared[it->second];
            AddCandidates(n, mapShared, true, vecCandidates);
        }
        PairGreedily(vecCandidates);
    }

    void SameFolderAndName()
    {
        // The zero byte keeps folder and name apart: without it "a" with "bc" and "ab" with "c"
        // would give the same key. The folder is compared exactly, the name after folding.
        std::unordered_map<std::string, std::vector<std::size_t>> mapByKey;
        auto key = [](std::string_view strFolder, std::string_view strName) {
            std::string s(strFolder);
            s += '\0';
            s += Text::Fold(strName);
            return s;
        };
        for (std::size_t i = 0; i < m_vecOld.size(); ++i)
            if (!m_vecTaken[i])
                mapByKey[key(m_vecOld[i].strAlbumPath, m_vecOld[i].strRawName)].push_back(i);
        for (std::size_t n = 0; n < m_vecNew.size(); ++n) {
            if (!NewLeft(n))
                continue;
            auto it = mapByKey.find(key(m_vecNew[n].strAlbumPath, m_vecNew[n].strRawName));
            if (it == mapByKey.end())
                continue;
            // Several old albums may share a key; they are handed out in list order, one to each
            // new album that asks.
            for (std::size_t nOld : it->second) {
                if (!m_vecTaken[nOld]) {
                    Pair(n, nOld);
                    break;
                }
            }
        }
    }

    // Names such as "01.mp3" recur from album to album, so only an old album
    // of the same name (ignoring case) is matched by its file names.
    void SharedFileNames()
    {
        // Filled for taken albums too, so that positions agree with m_vecOld.
        m_vecOldNames.clear();
        for (const CPreviousAlbum& old : m_vecOld)
            m_vecOldNames.push_back(Text::Fold(old.strRawName));
        // name -> (old album, how many of its tracks have that name)
        std::unordered_map<std::string_view, std::vector<std::pair<std::size_t, int>>> mapNames;
        for (std::size_t i = 0; i < m_vecOld.size(); ++i) {
            if (m_vecTaken[i])
                continue;
            for (const std::string& strPath : m_vecOld[i].vecPaths) {
                auto& vec = mapNames[BaseName(strPath)];
                // Old albums are visited one after another, so an entry for album i can only be
                // the last in the list. An album with "1/01.mp3" and "2/01.mp3" gets a single
                // entry with count 2.
                if (!vec.empty() && vec.back().first == i)
                    ++vec.back().second;
                else
                    vec.emplace_back(i, 1);
            }
        }
        std::vector<Candidate> vecCandidates;
        std::unordered_map<std::string_view, int> mapOwn;
        std::unordered_map<std::size_t, int> mapShared;
        for (std::size_t n = 0; n < m_vecNew.size(); ++n) {
            if (!NewLeft(n))
                continue;
            mapOwn.clear();
            for (std::string_view strPath : m_vecNew[n].vecPaths)
                ++mapOwn[BaseName(strPath)];
            mapShared.clear();
            const std::string strAlbum = Text::Fold(m_vecNew[n].strRawName);
            for (const auto& [strName, nOwn] : mapOwn) {
                auto it = mapNames.find(strName);
                // Tracks skipped here still count in the album's total in AddCandidates. An album
                // made up mostly of such common names therefore falls short of half and is left to
                // the last pass.
                if (it == mapNames.end() || it->second.size() > kCommonNameAlbums)
                    continue;
                for (const auto& [nOld, nCount] : it->second)
                    if (m_vecOldNames[nOld] == strAlbum)
                        mapShared[nOld] += std::min(nOwn, nCount);
            }
            // Without the merged rule: file names are weaker evidence than full paths, so half of
            // the new album's own tracks must be found.
            AddCandidates(n, mapShared, false, vecCandidates);
        }
        PairGreedily(vecCandidates);
    }

    // Last resort for albums whose files were both moved and renamed: same name, same artist and
    // same number of tracks.
    void SameNameArtistCount()
    {
        std::unordered_map<std::string, std::vector<std::size_t>> mapByKey;
        auto key = [](std::string_view strName, std::string_view strArtist, std::size_t nTracks) {
            std::string s = Text::Fold(strName);
            s += '\0';
            s += Text::Fold(strArtist);
            s += '\0';
            s += std::to_string(nTracks);
            return s;
        };
        for (std::size_t i = 0; i < m_vecOld.size(); ++i)
            if (!m_vecTaken[i])
                mapByKey[key(m_vecOld[i].strRawName, m_vecOld[i].strArtist, m_vecOld[i].vecPaths.size())].push_back(i);
        for (std::size_t n = 0; n < m_vecNew.size(); ++n) {
            if (!NewLeft(n))
                continue;
            const CMatchAlbum& album = m_vecNew[n];
            auto it = mapByKey.find(key(album.strRawName, album.strArtist, album.vecPaths.size()));
            if (it == mapByKey.end())
                continue;
            // Counted afresh for each new album, because an earlier one may just have taken an old
            // album from this list. With two left there is no telling which is right, so neither
            // is paired.
            std::size_t nLeft = 0;
            std::size_t nOnly = 0;
            for (std::size_t nOld : it->second) {
                if (!m_vecTaken[nOld]) {
                    ++nLeft;
                    nOnly = nOld;
                }
            }
            if (nLeft == 1)
                Pair(n, nOnly);
        }
    }

    const std::vector<CMatchAlbum>& m_vecNew;
    const std::vector<CPreviousAlbum>& m_vecOld;
    // For each new album the position of its old album in m_vecOld, or -1 while it has none.
    std::vector<int> m_vecResult;
    std::vector<bool> m_vecTaken;
    std::vector<std::string> m_vecOldNames;  // folded
};

} // namespace

// The result runs parallel to vecNew and holds positions in vecOld, with -1 for an album that was
// not recognised.
std::vector<int> MatchAlbums(const std::vector<CMatchAlbum>& vecNew, const std::vector<CPreviousAlbum>& vecOld)
{
    return CMatcher(vecNew, vecOld).Run();
}

// ---- Applying ---------------------------------------------------------------

PreserveCounts PreserveAlbumMarks(const std::vector<CPreviousAlbum>& vecOld, bool bMarkNew, std::int32_t lToday)
{
    // vecNew and vecAlbums are filled in step, so position i means the same album in both and in
    // vecMatch. The pointers are borrowed from g_mapAlbums, which must not lose albums until the
    // marks are applied.
    std::vector<CMatchAlbum> vecNew;
    std::vector<CAlbum*> vecAlbums;
    vecNew.reserve(g_mapAlbums.size());
    vecAlbums.reserve(g_mapAlbums.size());
    for (auto& [lId, pAlbum] : g_mapAlbums) {
        CMatchAlbum match;
        match.lId = lId;
        match.strRawName = pAlbum->m_strRawName;
        match.strAlbumPath = pAlbum->m_strAlbumPath;
        // An album without an artist keeps an empty name here and can then match an old album that
        // no artist record listed.
        if (pAlbum->m_pArtist)
            match.strArtist = pAlbum->m_pArtist->m_strName;
        match.vecPaths.reserve(pAlbum->m_mapTracks.size());
        for (const auto& [lTrack, pTrack] : pAlbum->m_mapTracks)
            match.vecPaths.push_back(pTrack->m_strFilename);
        vecNew.push_back(std::move(match));
        vecAlbums.push_back(pAlbum.get());
    }
    const std::vector<int> vecMatch = MatchAlbums(vecNew, vecOld);

    PreserveCounts counts;
    constexpr std::uint32_t dwMarks = AF_NEW | AF_FAVOURITE;
    for (std::size_t i = 0; i < vecAlbums.size(); ++i) {
        CAlbum& album = *vecAlbums[i];
        if (vecMatch[i] >= 0) {
            const CPreviousAlbum& old = vecOld[static_cast<std::size_t>(vecMatch[i])];
            // The two mark bits are replaced rather than added, so a mark missing in the old file
            // is cleared here as well. The other flags describe the album as just built and stay.
            album.m_dwFlags = (album.m_dwFlags & ~dwMarks) | (old.dwFlags & dwMarks);
            album.m_lRank = old.lRank;
            album.m_lNewDate = old.lNewDate;
            ++counts.nKept;
        } else if (bMarkNew) {
            // Without bMarkNew an unmatched album keeps what the build gave it. Its rank is left
            // alone in either case.
            album.m_dwFlags |= AF_NEW;
            album.m_lNewDate = lToday;
            ++counts.nMarked;
        }
        InvalidateDisplayTexts(album);
    }
    return counts;
}
