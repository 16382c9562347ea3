// The overview with 10,000 albums (or the number given: 50000 and 100000
// are the large libraries): a search keystroke, a sort by each column, a
// view switch and scrolling a page of icons, timed on the real widgets
// (offscreen unless a platform is chosen). Prints the figures and whether
// each meets its target; the keystroke's and the sort's targets grow with
// the library beyond 50,000 albums (10 ms and 100 ms at 100,000).
//
//   sleevery-bench-views [ALBUMS [PICTURES]]

#include "database/Records.h"
#include "artwork/ArtworkLists.h"
#include "plugin/SleeveryMain.h"
#include "tokens/TokenParser.h"
#include "views/AlbumListCtrl.h"
#include "views/MyEdit.h"
#include "views/PaneOverview.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The cast to a duration counted in doubles keeps the fraction: 2,500 microseconds come back as
// 2.5, where a whole-number cast would give 2.
double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Samples of one measurement, in milliseconds. With no samples the three results are 0, so a
// scroll loop that never runs still prints a line.
struct Figures {
    std::vector<double> vec;
    void Add(double d) { vec.push_back(d); }
    // Sorts vec in place, so the order in which samples were added is lost after the first call.
    // With an even count the upper of the two middle samples is taken: of 10 samples, the sixth
    // smallest.
    double Median()
    {
        std::sort(vec.begin(), vec.end());
        return vec.empty() ? 0 : vec[vec.size() / 2];
    }
    double Max() const { return vec.empty() ? 0 : *std::max_element(vec.begin(), vec.end()); }
    double Mean() const
    {
        double d = 0;
        for (double v : vec)
            d += v;
        return vec.empty() ? 0 : d / static_cast<double>(vec.size());
    }
};

// Runs fn once, on this thread. Work that fn only posts to the event loop falls outside the figure
// unless fn processes events itself.
double Time(const std::function<void()>& fn)
{
    const auto t = Clock::now();
    fn();
    return Ms(Clock::now() - t);
}

// "Blue" and "River" are needed by the search typed in main: an artist such as "The Blue River 12"
// contains "the blue riv" but for case, and no name could without them. No word here has an "x",
// which the all / none search relies on.
const char* const WORDS[] = {"Blue", "Night", "River", "Gold", "Fire", "Stone", "Glass", "Summer", "Winter",
                             "Echo", "Silver", "Heart", "Light", "Shadow", "Ocean", "Storm", "Dream", "City",
                             "Wild", "Quiet", "Electric", "Paper", "Velvet", "Iron", "Neon", "Desert"};
const char* const GENRES[] = {"Rock", "Jazz", "Beat", "Pop", "Folk", "Blues", "Classical", "Electronic",
                              "Soul", "Ambient", "Metal", "Punk", "Reggae", "Country", "Latin", "Funk"};

// Joins n words with single spaces and draws n numbers from rng, so a change in the number of
// words shifts all that is drawn afterwards.
std::string Words(std::mt19937& rng, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        s += WORDS[rng() % std::size(WORDS)];
    }
    return s;
}

// Fills the global maps in the order the links need: artists first, then pictures, then albums
// that point to both, each with its ten tracks. The global maps own the objects; the links between
// artist, album and track are plain pointers into them.
void MakeLibrary(int nAlbums, int nPictures)
{
    // A fixed seed gives the same names and links for the same album count, so the figures of two
    // runs can be compared.
    std::mt19937 rng(42);
    const int nArtists = nAlbums / 5;
    for (int a = 1; a <= nArtists; ++a) {
        auto p = std::make_unique<CArtist>();
        p->m_lId = a;
        // The id at the end keeps artist names distinct even when the same two words are drawn
        // again.
        p->m_strRawName = p->m_strName = "The " + Words(rng, 2) + " " + std::to_string(a);
        g_mapArtists[a] = std::move(p);
    }
    // Pictures: a few hundred distinct covers shared by the albums, all in
    // the lists before the timing starts.
    std::vector<int> vecIndexes;
    const QSize size = GetArtworkImageSize(ArtworkList::Large);
    for (int i = 0; i < nPictures; ++i) {
        QImage img(size * 2, QImage::Format_RGB32);
        // 37 and 360 share no factor, so the first 360 pictures all differ in hue; picture 10 gets
        // 370 % 360 = 10.
        img.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
        QPainter dc(&img);
        dc.drawEllipse(img.rect().adjusted(10, 10, -10, -10));
        // Painting has to be finished before the image is saved.
        dc.end();
        QByteArray ba;
        QBuffer buf(&ba);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        vecIndexes.push_back(AddPictureFromMemory(ba));
    }
    // Track ids run on across albums, since g_mapTracks is keyed by them: album 3 holds tracks 21
    // to 30.
    std::int32_t lTrack = 1;
    for (int i = 1; i <= nAlbums; ++i) {
        auto p = std::make_unique<CAlbum>();
        p->m_lId = i;
        // Album names get no number, so many are equal: about a third have one word, out of 26.
        // Sorting by name therefore meets many ties.
        p->m_strRawName = p->m_strName = Words(rng, 1 + static_cast<int>(rng() % 3));
        p->m_strGenre = GENRES[rng() % std::size(GENRES)];
        p->m_strType = i % 3 ? "MP3" : "FLAC";
        p->m_lYear = 1950 + static_cast<int>(rng() % 70);
        p->m_lMinBitrate = 128 + 64 * static_cast<int>(rng() % 3);
        // Every fourth album has a range of bitrates, such as 192 to 256; for the others both ends
        // are equal.
        p->m_lMaxBitrate = p->m_lMinBitrate + (i % 4 == 0 ? 64 : 0);
        p->m_lDuration = 1800 + static_cast<int>(rng() % 3600);
        p->m_lRank = static_cast<int>(rng() % 6);
        // The two flags are independent, and album 77 is the first to have both.
        p->m_dwFlags = (i % 7 == 0 ? AF_FAVOURITE : 0) | (i % 11 == 0 ? AF_NEW : 0);
        // Only albums with AF_NEW draw a number here, so changing which albums are flagged also
        // changes the random values of all later ones.
        p->m_lNewDate = p->m_dwFlags & AF_NEW ? 20240101 + static_cast<int>(rng() % 28) : 0;
        CArtist* pArtist = g_mapArtists[1 + static_cast<int>(rng() % nArtists)].get();
        p->m_pArtist = pArtist;
        p->m_strAlbumPath = "/music/" + pArtist->m_strName + "/" + p->m_strName;
        p->m_strImagePath = p->m_strAlbumPath + "/cover.jpg";
        // Neighbouring albums get different pictures as long as there are two or more: with 300,
        // albums 1 and 301 share picture 1. The modulo needs at least one picture, which main
        // ensures.
        p->m_nImageIndex = vecIndexes[static_cast<std::size_t>(i) % vecIndexes.size()];
        for (int t = 0; t < 10; ++t) {
            auto pTrack = std::make_unique<CTrack>();
            pTrack->m_lId = lTrack++;
            pTrack->m_pAlbum = p.get();
            // The album's plain pointer is taken before the next line moves ownership to
            // g_mapTracks; after the move pTrack is null.
            p->m_mapTracks[pTrack->m_lId] = pTrack.get();
            g_mapTracks[pTrack->m_lId] = std::move(pTrack);
        }
        // As with the tracks, the artist's pointer is taken while p still owns the album.
        pArtist->m_mapAlbums[i] = p.get();
        g_mapAlbums[i] = std::move(p);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform when the application object is made, so the default has to be set
    // before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int nAlbums = argc > 1 ? std::atoi(argv[1]) : 10000;
    // Distinct covers; as many as albums shows the paging of thumbnails
    // through the cache (memory holds only the recently shown ones).
    const int nPictures = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
    // The process id keeps runs at the same time out of each other's cache folder, which is
    // deleted at the end.
    const std::string strCache = QDir::tempPath().toStdString() + "/sleevery-bench-views-" + std::to_string(getpid());
    SetThumbnailCacheFolder(strCache);

    ArtworkSettings().m_nImageSizeIndex = 3;  // 150x150
    InitArtwork();
    Core().SetGeneralDefaults();
    Core().m_strIconViewTokens = DEFAULT_ICON_VIEW_TOKENS;
    Core().m_strTileViewTokens = DEFAULT_TILE_VIEW_TOKENS;
    const auto tMake = Clock::now();
    MakeLibrary(nAlbums, nPictures);
    std::printf("library: %d albums, %zu artists, %zu tracks made in %.0f ms\n", nAlbums, g_mapArtists.size(),
                g_mapTracks.size(), Ms(Clock::now() - tMake));

    auto pPane = std::make_unique<CPaneOverview>(nullptr);
    pPane->m_strSearchCriteria.clear();
    pPane->resize(1280, 800);
    pPane->show();
    // Handles the events that showing the pane posted, so they don't count towards the first fill.
    QApplication::processEvents();
    CAlbumListCtrl& list = *pPane->m_plvwDetails;
    list.SetView(LVV_ICON);
    // grab() renders the pane at once, which puts the painting inside the measured time.
    const double dFill = Time([&] { pPane->Refilter(); pPane->grab(); });
    std::printf("first fill and paint: %.1f ms\n", dFill);

    {
        std::deque<CAlbum*> dq;
        for (auto& [lId, p] : g_mapAlbums)
            dq.push_back(p.get());
        Figures f;
        for (int i = 0; i < 10; ++i) {
            // The copy is made outside the timing, and each round sorts the same id order; sorting
            // dq itself would time already sorted input from the second round on.
            std::deque<CAlbum*> dq2 = dq;
            f.Add(Time([&] { SortAlbums(dq2, 0, false, true); }));
        }
        std::printf("  parts: SortAlbums by name of all albums: median %.2f ms\n", f.Median());
        Figures r;
        for (int i = 0; i < 10; ++i)
            r.Add(Time([&] { list.SetAlbums(dq); }));
        std::printf("  parts: SetAlbums of all albums: median %.2f ms\n", r.Median());
        Figures a;
        for (int i = 0; i < 10; ++i)
            a.Add(Time([&] { pPane->ApplySearch(i % 2 ? "" : "x"); }));
        std::printf("  parts: ApplySearch alternating all / none: median %.2f ms max %.2f\n", a.Median(), a.Max());
    }
    // Search keystrokes: type, then erase, each key with its model update
    // and the repaint that follows.
    QLineEdit* pEdit = pPane->m_pedtCriteria->Edit();
    pEdit->setFocus();
    Figures keys;
    Figures keysPaint;
    const std::string strTyped = "the blue riv";
    for (int nRound = 0; nRound < 3; ++nRound) {
        for (char c : strTyped) {
            // insert() emits textChanged before it returns, so work connected directly to that
            // signal is inside this figure; what is posted for later goes into keysPaint.
            keys.Add(Time([&] { pEdit->insert(QString(QChar(c))); }));
            keysPaint.Add(Time([&] {
                QApplication::processEvents();  // the view's posted layout and repaint
                list.CurrentView()->viewport()->repaint();
            }));
        }
        // As many erasures as typed characters, so each round starts from an empty box. Three
        // rounds of 12 + 12 keys give 72 samples.
        for (std::size_t i = 0; i < strTyped.size(); ++i) {
            keys.Add(Time([&] { pEdit->backspace(); }));
            keysPaint.Add(Time([&] {
                QApplication::processEvents();
                list.CurrentView()->viewport()->repaint();
            }));
        }
    }
    // Has to come before the first Median(), which sorts the samples; here they are still in the
    // order of the keys.
    if (std::getenv("BENCH_VERBOSE")) {
        for (double d : keys.vec)
            std::printf("%.2f ", d);
        std::printf("\n");
    }
    // Up to 50,000 albums the factor stays 1, and beyond that it grows in step: 100,000 albums
    // give 2, so 10 ms for a key.
    const double dScale = std::max(1.0, nAlbums / 50000.0);
    const double dKeyTarget = 5.0 * dScale;
    // The verdict goes by the slowest key, not the median.
    std::printf("search keystroke (filter + model update): median %.2f ms, max %.2f ms  [target %.0f ms] %s\n",
                keys.Median(), keys.Max(), dKeyTarget, keys.Max() <= dKeyTarget ? "ok" : "OVER");
    std::printf("  then layout and repaint of the list: median %.2f ms, max %.2f ms\n", keysPaint.Median(), keysPaint.Max());
    // An unchanged result is a no-op.
    pEdit->setText("zzzz");
    // Nothing matches "zzzz", so each further "z" leaves the result empty.
    Figures keysSame;
    for (int i = 0; i < 20; ++i)
        keysSame.Add(Time([&] { pEdit->insert("z"); }));
    std::printf("  keystroke with unchanged result: median %.3f ms\n", keysSame.Median());
    pEdit->clear();

    // Sorting by every column, twice (ascending, descending), in details view.
    list.SetView(LVV_DETAILS);
    list.ClearSelection();
    // Selects rows 0, 37, 74 and so on up to 1813, spread out so that the sorts have a scattered
    // selection to deal with.
    for (int i = 0; i < 50; ++i)
        list.SelectItem(i * 37, false);
    Figures sorts;
    double dWorst = 0;
    int nWorst = 0;
    for (int nColumn = 0; nColumn < ALBUM_LIST_COLUMNS; ++nColumn) {
        for (int nTimes = 0; nTimes < 2; ++nTimes) {
            const double d = Time([&] {
                list.SortByColumn(nColumn);
                list.CurrentView()->viewport()->repaint();
            });
            sorts.Add(d);
            // Remembers which column was slowest, counted from 0; on a tie the first one stays.
            if (d > dWorst) {
                dWorst = d;
                nWorst = nColumn;
            }
        }
    }
    const double dSortTarget = 50.0 * dScale;
    std::printf("sort by a column (+ repaint, 50 selected): median %.2f ms, max %.2f ms (column %d)  [target %.0f ms] %s\n",
                sorts.Median(), sorts.Max(), nWorst, dSortTarget, sorts.Max() <= dSortTarget ? "ok" : "OVER");

    // View switches with the repaint of the new view.
    Figures switches;
    // The list is in details view at this point and each round ends there, so all 15 calls change
    // to a different view.
    const int aCodes[] = {LVV_ICON, LVV_TILE, LVV_DETAILS};
    for (int nRound = 0; nRound < 5; ++nRound)
        for (int nCode : aCodes)
            switches.Add(Time([&] {
                list.SetView(nCode);
                list.CurrentView()->viewport()->repaint();
            }));
    std::printf("view switch (+ repaint): median %.2f ms, max %.2f ms  [target 100 ms] %s\n", switches.Median(),
                switches.Max(), switches.Max() <= 100.0 ? "ok" : "OVER");

    // Scrolling icons a page at a time, pictures loaded.
    list.SetView(LVV_ICON);
    // Not timed, so the change to icons doesn't count towards the first page.
    list.CurrentView()->viewport()->repaint();
    QScrollBar* pBar = list.CurrentView()->verticalScrollBar();
    pBar->setValue(0);
    Figures pages;
    // Stops at the end of the list, where setValue() would no longer move anything and the samples
    // would time a standing page.
    for (int i = 0; i < 60 && pBar->value() < pBar->maximum(); ++i)
        pages.Add(Time([&] {
            pBar->setValue(pBar->value() + pBar->pageStep());
            list.CurrentView()->viewport()->repaint();
        }));
    // Used only for the printed page size. The added 1 counts the row cut off at the bottom: a
    // height of 800 with rows of 180 gives 4 + 1.
    const QSize spacing = list.ItemSpacing();
    const QSize viewport = list.CurrentView()->viewport()->size();
    std::printf("scroll one page of icons (%d x %d items of %dx%d): median %.2f ms, max %.2f ms  [target 16 ms] %s\n",
                viewport.width() / std::max(1, spacing.width()), viewport.height() / std::max(1, spacing.height()) + 1,
                spacing.width(), spacing.height(), pages.Median(), pages.Max(), pages.Max() <= 16.0 ? "ok" : "OVER");

    // Repainting the page shown (a hover, a selection, a window uncovered):
    // the same pictures again.
    Figures repaints;
    for (int i = 0; i < 40; ++i)
        repaints.Add(Time([&] { list.CurrentView()->viewport()->repaint(); }));
    std::printf("repaint the same page of icons: median %.2f ms, max %.2f ms\n", repaints.Median(), repaints.Max());

    // A user paging down: each page painted right after its scroll, with
    // 100 ms to look at it, in which the next page is read ahead.
    pBar->setValue(0);
    QApplication::processEvents();
    Figures paced;
    int nPages = 0;
    for (int i = 0; i < 60 && pBar->value() < pBar->maximum(); ++i) {
        paced.Add(Time([&] {
            pBar->setValue(pBar->value() + pBar->pageStep());
            list.CurrentView()->viewport()->repaint();
        }));
        const auto tPause = Clock::now();
        // The pause keeps the event loop going instead of sleeping, so timers and posted work can
        // run between pages; none of it is in the page's figure.
        while (Clock::now() - tPause < std::chrono::milliseconds(100))
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        ++nPages;
    }
    // Unlike the other targets this one is held against the mean, so a single slow page doesn't
    // decide it.
    std::printf("page down with 100 ms per page (%d pages, %d distinct covers, %zu MB of thumbnails in memory): "
                "mean %.2f ms, max %.2f ms  [target 16 ms mean] %s\n",
                nPages, nPictures, ArtworkResidentBytes() >> 20, paced.Mean(), paced.Max(),
                paced.Mean() <= 16.0 ? "ok" : "OVER");

    // The pane goes while the application object and the cache folder still exist. A missed target
    // only prints OVER; the exit status stays 0.
    pPane->Reset(0);
    pPane.reset();
    QDir(QString::fromStdString(strCache)).removeRecursively();
    return 0;
}
