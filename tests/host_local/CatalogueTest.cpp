// The catalogue's writes during a scan: no checkpoint between the runs,
// one after them, and nothing lost.

#include "host/local/Catalogue.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(CatalogueTest, RunsOfAScanAreCopiedBackOnceAfterThemAndAllKept)
{
    TempDir dir("sleevery-catalogue");
    ASSERT_FALSE(dir.strPath.empty());
    const std::string strDb = dir.strPath + "/library.sqlite";
    const std::string strWal = strDb + "-wal";
    constexpr int RUNS = 8, PER_RUN = 500;
    const std::string strLyrics(2000, 'l');  // about 8 MB in all, past SQLite's automatic checkpoint (4 MB)
    {
        CCatalogue db(strDb);
        db.BeginBulkWrites();
        std::vector<std::unique_ptr<LocalTrack>> vecTracks;
        for (int r = 0; r < RUNS; ++r) {
            std::vector<const LocalTrack*> vecRun;
            for (int i = 0; i < PER_RUN; ++i) {
                auto p = std::make_unique<LocalTrack>();
                p->strPath = "/music/" + std::to_string(r) + "/" + std::to_string(i) + ".mp3";
                p->nSize = 1000 + i;
                p->bAudio = true;
                p->tags.strTitle = "Title " + std::to_string(i);
                p->tags.strLyrics = strLyrics;
                vecRun.push_back(p.get());
                vecTracks.push_back(std::move(p));
            }
            db.ApplyScan(vecRun, {});
        }
        // Nothing copied back yet: the log holds every run.
        EXPECT_GT(fs::file_size(strWal), std::uintmax_t(RUNS * PER_RUN) * strLyrics.size());
        db.EndBulkWrites();
        // A write after them: checkpoints are automatic again.
        db.ApplyScan({}, {"/music/0/0.mp3"});
    }
    EXPECT_FALSE(fs::exists(strWal));  // copied back and removed when closed
    CCatalogue db(strDb);
    int nTracks = 0;
    db.LoadTracks([&](LocalTrack&& t) {
        ++nTracks;
        EXPECT_EQ(*t.tags.strLyrics, strLyrics) << t.strPath;
    });
    EXPECT_EQ(nTracks, RUNS * PER_RUN - 1);
}

} // namespace
