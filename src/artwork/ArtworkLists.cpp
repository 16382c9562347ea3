// Artwork settings, image lists, the default picture and picture helpers.

#include "artwork/ArtworkLists.h"
#include "artwork/ArtworkState.h"

#include "core/RegSettings.h"
#include "core/Services.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

CArtworkSettings g_artworkSettings;
BalloonArtworkOptions g_balloonOptions;
std::mutex g_csOptions;  // guards g_balloonOptions and the hooks

ArtworkViewHooks g_hooks;

} // namespace

// ---------------------------------------------------------------------------
// Settings

CArtworkSettings& ArtworkSettings()
{
    return g_artworkSettings;
}

void LoadArtworkSettings()
{
    CArtworkSettings& s = g_artworkSettings;
    s.SetDefaults();
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    if (!reg.SetKey(SETTINGS_ROOT "Artwork\\", false))
        return;
    s.m_strDefaultImage = reg.ReadString("DefaultImage", s.m_strDefaultImage);
    s.m_bBackgroundLoading = reg.ReadNumber("BackgroundLoading", s.m_bBackgroundLoading) != 0;
    s.m_nCustomWidth = reg.ReadNumber("CustomWidth", s.m_nCustomWidth);
    s.m_nCustomHeight = reg.ReadNumber("CustomHeight", s.m_nCustomHeight);
    s.m_nImageSizeIndex = reg.ReadNumber("ImageSizeIndex", s.m_nImageSizeIndex);
}

void SaveArtworkSettings()
{
    const CArtworkSettings& s = g_artworkSettings;
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    if (!reg.SetKey(SETTINGS_ROOT "Artwork\\", true))
        return;
    reg.WriteString("DefaultImage", s.m_strDefaultImage);
    reg.WriteFlag("BackgroundLoading", s.m_bBackgroundLoading);
    reg.WriteNumber("CustomWidth", s.m_nCustomWidth);
    reg.WriteNumber("CustomHeight", s.m_nCustomHeight);
    reg.WriteNumber("ImageSizeIndex", s.m_nImageSizeIndex);
}

QSize LargeImageSizeFor(const CArtworkSettings& s)
{
    if (s.m_nImageSizeIndex == 6) {
        // A custom size of 0 or less would make a list that holds nothing.
        return QSize(std::max(1, s.m_nCustomWidth), std::max(1, s.m_nCustomHeight));
    }
    int n = (s.m_nImageSizeIndex >= 0 && s.m_nImageSizeIndex <= 5) ? s.m_nImageSizeIndex : 0;
    return QSize(25 * n + 75, 25 * n + 75);
}

void SetBalloonArtworkOptions(const BalloonArtworkOptions& options)
{
    std::lock_guard<std::mutex> lock(g_csOptions);
    g_balloonOptions = options;
}

BalloonArtworkOptions GetBalloonArtworkOptions()
{
    std::lock_guard<std::mutex> lock(g_csOptions);
    return g_balloonOptions;
}

void SetArtworkViewHooks(ArtworkViewHooks hooks)
{
    std::lock_guard<std::mutex> lock(g_csOptions);
    g_hooks = std::move(hooks);
}

namespace {
// Set during static initialisation of the library, so made on first use.
ArtworkLinks& Links()
{
    static ArtworkLinks s_links;
    return s_links;
}
std::mutex g_csLinks;
} // namespace

void SetArtworkLinks(ArtworkLinks links)
{
    std::lock_guard<std::mutex> lock(g_csLinks);
    Links() = std::move(links);
}

ArtworkLinks GetArtworkLinks()
{
    std::lock_guard<std::mutex> lock(g_csLinks);
    return Links();
}

ArtworkViewHooks ArtworkHooks()
{
    std::lock_guard<std::mutex> lock(g_csOptions);
    return g_hooks;
}

void RunOnGuiThread(std::function<void()> fn)
{
    QCoreApplication* pApp = QCoreApplication::instance();
    if (!pApp || QThread::currentThread() == pApp->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(pApp, std::move(fn), Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// CImageList

QSize DevicePixelSize(QSize sizeLogical, qreal dRatio)
{
    if (dRatio == 1.0 || sizeLogical.isEmpty())
        return sizeLogical;
    // The small epsilon keeps 75 x 1.2 at 90, not 91.
    auto px = [dRatio](int n) { return static_cast<int>(std::ceil(n * dRatio - 1e-6)); };
    return QSize(px(sizeLogical.width()), px(sizeLogical.height()));
}

CImageList::CImageList(QSize size, QColor clrBk, int nInitial, int nGrow, qreal dRatio)
    : m_size(size), m_dRatio(dRatio > 0 ? dRatio : 1.0), m_clrBk(clrBk), m_nGrow(std::max(1, nGrow))
{
    m_vecImages.reserve(static_cast<std::size_t>(std::max(0, nInitial)));
}

QImage CImageList::GetImage(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetImageCount())
        return QImage();
    return m_vecImages[static_cast<std::size_t>(nIndex)];
}

int CImageList::Add(const QImage& image)
{
    if (m_vecImages.size() == m_vecImages.capacity())
        m_vecImages.reserve(m_vecImages.size() + static_cast<std::size_t>(m_nGrow));
    const QSize sizePixels = PixelSize();
    QImage stored = (image.size() == sizePixels || m_size.isEmpty())
        ? image
        : image.scaled(sizePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Setting the same ratio again would not copy; a different one does once.
    stored.setDevicePixelRatio(m_dRatio);
    m_vecImages.push_back(std::move(stored));
    return GetImageCount() - 1;
}

// ---------------------------------------------------------------------------
// Shared state

ArtworkState& Artwork()
{
    static ArtworkState state;
    return state;
}

std::recursive_mutex& ArtworkLock()
{
    return Artwork().m_cs;
}

static CImageList* ListOf(ArtworkState& st, ArtworkList list)
{
    switch (list) {
    case ArtworkList::Large: return st.m_pimlArtworkLarge.get();
    case ArtworkList::Medium: return st.m_pimlArtworkMedium.get();
    case ArtworkList::Small: return st.m_pimlArtworkSmall.get();
    case ArtworkList::Balloon: return st.m_pimlArtworkBalloon.get();
    }
    return nullptr;
}

QImage GetArtworkImage(ArtworkList list, int nIndex)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    CImageList* pList = ListOf(st, list);
    return pList ? pList->GetImage(nIndex) : QImage();
}

QSize GetArtworkImageSize(ArtworkList list)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    CImageList* pList = ListOf(st, list);
    return pList ? pList->ImageSize() : QSize();
}

int GetArtworkImageCount()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    return st.m_pimlArtworkLarge ? st.m_pimlArtworkLarge->GetImageCount() : 0;
}

bool HasBalloonList()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    return st.m_pimlArtworkBalloon != nullptr;
}

int GetDefaultImageIndex()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    return st.m_nDefaultIndex;
}

ListGeometry CurrentGeometry()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    ListGeometry geo;
    if (!st.m_pimlArtworkLarge)
        return geo;
    geo.m_sizeLarge = st.m_pimlArtworkLarge->ImageSize();
    geo.m_clrBk = st.m_pimlArtworkLarge->BkColor();
    geo.m_dRatio = st.m_dRatio;
    if (st.m_pimlArtworkBalloon) {
        geo.m_sizeBalloon = st.m_pimlArtworkBalloon->ImageSize();
        geo.m_clrBalloonBk = st.m_pimlArtworkBalloon->BkColor();
    }
    geo.m_nGeneration = st.m_nGeneration;
    return geo;
}

QSize ListGeometry::DecodeBox() const
{
    int w = std::max({m_sizeLarge.width(), 64, m_sizeBalloon.width()});
    int h = std::max({m_sizeLarge.height(), 64, m_sizeBalloon.height()});
    return DevicePixelSize(QSize(w, h), m_dRatio);
}

ShrunkPicture ShrinkForLists(const QImage& picture, const ListGeometry& geo)
{
    ShrunkPicture shrunk;
    if (picture.isNull() || geo.m_sizeLarge.isEmpty())
        return shrunk;
    const qreal r = geo.m_dRatio;
    shrunk.m_imgLarge = ShrinkPicture(picture, geo.m_sizeLarge, geo.m_clrBk, false, r);
    shrunk.m_imgMedium = ShrinkPicture(picture, QSize(64, 64), geo.m_clrBk, true, r);
    shrunk.m_imgSmall = ShrinkPicture(picture, QSize(16, 16), geo.m_clrBk, true, r);
    if (!geo.m_sizeBalloon.isEmpty())
        shrunk.m_imgBalloon = ShrinkPicture(picture, geo.m_sizeBalloon, geo.m_clrBalloonBk, true, r);
    shrunk.m_nGeneration = geo.m_nGeneration;
    shrunk.m_bOk = true;
    return shrunk;
}

int CommitShrunk(const ShrunkPicture& shrunk)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    if (!shrunk.m_bOk || !st.m_pimlArtworkLarge || shrunk.m_nGeneration != st.m_nGeneration)
        return -1;
    int nLarge = st.m_pimlArtworkLarge->Add(shrunk.m_imgLarge);
    int nMedium = st.m_pimlArtworkMedium->Add(shrunk.m_imgMedium);
    int nSmall = st.m_pimlArtworkSmall->Add(shrunk.m_imgSmall);
    SLEEVERY_ASSERT(nLarge == nMedium);
    SLEEVERY_ASSERT(nLarge == nSmall);
    if (st.m_pimlArtworkBalloon) {
        int nBalloon = st.m_pimlArtworkBalloon->Add(shrunk.m_imgBalloon);
        SLEEVERY_ASSERT(nLarge == nBalloon);
    }
    return nLarge;
}

int AddPictureFromMemory(const QByteArray& baData)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    ListGeometry geo = CurrentGeometry();
    if (geo.m_sizeLarge.isEmpty())
        return -1;
    QImage picture = DecodePicture(baData, geo.DecodeBox());
    if (picture.isNull())
        return -1;
    return CommitShrunk(ShrinkForLists(picture, geo));
}

QByteArray ReadPictureFile(const std::string& strPath)
{
    if (strPath.empty())
        return QByteArray();
    // Paths stay bytes; QFile gets the local 8-bit name only for the open.
    QFile file(QFile::decodeName(QByteArray(strPath.data(), static_cast<qsizetype>(strPath.size()))));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // Limit what one picture may cost: nobody's cover is 256 MB.
    constexpr qint64 nMaxBytes = 256ll * 1024 * 1024;
    if (file.size() > nMaxBytes)
        return QByteArray();
    return file.readAll();
}

int AddPictureFromFile(const std::string& strPath)
{
    QByteArray baData = ReadPictureFile(strPath);
    if (baData.isEmpty())
        return -1;
    return AddPictureFromMemory(baData);
}

// ---------------------------------------------------------------------------
// Lists

static QColor TreeBackColor()
{
    ArtworkViewHooks hooks = ArtworkHooks();
    if (hooks.fnTreeBackColor)
        return hooks.fnTreeBackColor();
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(QPalette::Base);
    return QColor(Qt::white);
}

static QColor TooltipBackColor()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(QPalette::ToolTipBase);
    return QColor(255, 255, 225);
}

static void AddDefaultPicture(ArtworkState& st)
{
    int nIndex = -1;
    const std::string strDefault = ArtworkSettings().m_strDefaultImage;
    if (!strDefault.empty())
        nIndex = AddPictureFromFile(strDefault);
    if (nIndex < 0) {
        if (GetResourceBytes("LISTVIEW_BACKGROUND", "IMAGES").isEmpty())
            AssertReport(__FILE__, __LINE__, "hResource");
        // The built-in picture is drawn by code: painted as large as the
        // biggest list needs in pixels, it is never scaled up.
        const ListGeometry geo = CurrentGeometry();
        const QSize box = geo.DecodeBox();
        nIndex = CommitShrunk(ShrinkForLists(PaintDefaultPicture(std::max(box.width(), box.height())), geo));
    }
    st.m_nDefaultIndex = nIndex;
}

void SetArtworkDevicePixelRatio(qreal dRatio)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    st.m_dRatioOverride = dRatio > 0 ? dRatio : 0.0;
}

qreal ArtworkDevicePixelRatio()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    return st.m_dRatio;
}

qreal WantedDevicePixelRatio()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    qreal dRatio = st.m_dRatio;
    if (st.m_dRatioOverride > 0) {
        dRatio = st.m_dRatioOverride;
    } else if (auto* pApp = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
               pApp && QThread::currentThread() == pApp->thread()) {
        // Screens belong to the GUI thread; a rebuild elsewhere keeps the ratio.
        QScreen* pScreen = QGuiApplication::primaryScreen();
        dRatio = pScreen ? pScreen->devicePixelRatio() : pApp->devicePixelRatio();
    }
    // Below 1 the pictures would lose detail for nothing; above 4 memory
    // grows by the square for no visible gain.
    return std::clamp(dRatio, 1.0, 4.0);
}

void MakeArtworkLists()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    st.m_dRatio = WantedDevicePixelRatio();
    const qreal r = st.m_dRatio;
    QColor clrBk = TreeBackColor();
    st.m_pimlArtworkLarge = std::make_unique<CImageList>(LargeImageSizeFor(ArtworkSettings()), clrBk, 1, 10, r);
    st.m_pimlArtworkMedium = std::make_unique<CImageList>(QSize(64, 64), clrBk, 1, 10, r);
    st.m_pimlArtworkSmall = std::make_unique<CImageList>(QSize(16, 16), clrBk, 1, 10, r);
    st.m_pimlArtworkBalloon.reset();
    BalloonArtworkOptions balloon = GetBalloonArtworkOptions();
    if (balloon.m_bEnabled && balloon.m_bShowArtwork && balloon.m_nWidth > 0 && balloon.m_nHeight > 0)
        st.m_pimlArtworkBalloon = std::make_unique<CImageList>(
            QSize(balloon.m_nWidth, balloon.m_nHeight), TooltipBackColor(), 1, 10, r);
    ++st.m_nGeneration;
    st.m_nDefaultIndex = -1;
    AddDefaultPicture(st);
}

void InitArtwork()
{
    MakeArtworkLists();
    WatchDevicePixelRatio();
}

void FreeArtwork()
{
    StopBackgroundLoading();
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    st.m_pimlArtworkLarge.reset();
    st.m_pimlArtworkMedium.reset();
    st.m_pimlArtworkSmall.reset();
    st.m_pimlArtworkBalloon.reset();
    st.m_nDefaultIndex = -1;
    ++st.m_nGeneration;
}

// ---------------------------------------------------------------------------
// Picture helpers

QSize FitPicture(int nBoxWidth, int nBoxHeight, int nPictureWidth, int nPictureHeight)
{
    if (nPictureWidth <= 0 || nPictureHeight <= 0)
        return QSize(0, 0);
    double r = static_cast<double>(nPictureHeight) / static_cast<double>(nPictureWidth);
    int nNewWidth = static_cast<int>(nBoxHeight / r);
    int nNewHeight;
    if (nNewWidth > nBoxWidth) {
        nNewHeight = static_cast<int>(nBoxWidth * r);
        nNewWidth = nBoxWidth;
    } else {
        nNewHeight = nBoxHeight;
    }
    return QSize(nNewWidth, nNewHeight);
}

static void DrawBumpEdge(QPainter& painter, QRect rc)
{
    // Raised outer border, sunken inner border: one logical pixel each.
    // Filled rectangles cover whole device pixels at any ratio.
    const QColor clrLight(227, 227, 227), clrDark(105, 105, 105);
    const QColor clrShadow(160, 160, 160), clrHilight(255, 255, 255);
    auto frame = [&](QRect r, QColor topLeft, QColor bottomRight) {
        painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
        painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    };
    frame(rc, clrLight, clrDark);
    frame(rc.adjusted(1, 1, -1, -1), clrShadow, clrHilight);
}

QImage ShrinkPicture(const QImage& picture, QSize size, QColor clrBk, bool bEdge, qreal dRatio)
{
    if (!(dRatio > 0))
        dRatio = 1.0;
    QImage image(DevicePixelSize(size, dRatio), QImage::Format_RGB32);
    image.setDevicePixelRatio(dRatio);
    image.fill(clrBk);
    if (size.isEmpty())
        return image;
    // The painter works in logical units on a ratio image.
    QPainter painter(&image);
    QRect rc(QPoint(0, 0), size);
    if (bEdge) {
        DrawBumpEdge(painter, rc);
        rc.adjust(2, 2, -2, -2);
    }
    if (picture.isNull() || rc.width() <= 0 || rc.height() <= 0)
        return image;
    QSize fit = FitPicture(rc.width(), rc.height(), picture.width(), picture.height());
    int x = rc.left(), y = rc.top();
    if (fit.width() < rc.width())
        x += (rc.width() - fit.width()) / 2;
    if (fit.height() < rc.height())
        y += (rc.height() - fit.height()) / 2;
    if (fit.isEmpty())
        return image;
    // The logical box in device pixels; the picture is scaled once, straight
    // to it, and placed 1:1.
    const int xPx = static_cast<int>(std::lround(x * dRatio));
    const int yPx = static_cast<int>(std::lround(y * dRatio));
    const QSize fitPx = DevicePixelSize(fit, dRatio).boundedTo(image.size() - QSize(xPx, yPx));
    if (fitPx.isEmpty())
        return image;
    QImage scaled = picture.size() == fitPx
        ? picture
        : picture.scaled(fitPx, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dRatio);
    painter.drawImage(QPointF(xPx / dRatio, yPx / dRatio), scaled);
    return image;
}

QImage DecodePicture(const QByteArray& baData, QSize sizeMax)
{
    if (baData.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(baData);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    QSize sizeFull = reader.size();
    // Decoding a huge picture only to shrink it wastes memory; decoders that
    // can scale while decoding (JPEG) do it at a size that still covers the
    // largest list.
    if (sizeFull.isValid() && !sizeMax.isEmpty() && reader.supportsOption(QImageIOHandler::ScaledSize)
        && (sizeFull.width() > sizeMax.width() || sizeFull.height() > sizeMax.height())) {
        QSize fit = FitPicture(sizeMax.width(), sizeMax.height(), sizeFull.width(), sizeFull.height());
        // Round up so the lists never get an upscaled picture.
        fit = fit.expandedTo(QSize(1, 1)) + QSize(1, 1);
        fit = fit.boundedTo(sizeFull);
        reader.setScaledSize(fit);
    }
    QImage image;
    if (!reader.read(&image))
        return QImage();
    return image;
}

// ---------------------------------------------------------------------------
// Resources

namespace {

struct ResourceKey {
    std::string m_strName, m_strType;
    bool operator<(const ResourceKey& o) const
    {
        return std::tie(m_strName, m_strType) < std::tie(o.m_strName, o.m_strType);
    }
};

std::string UpperAscii(const char* sz)
{
    std::string s = sz ? sz : "";
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::mutex g_csResources;
std::map<ResourceKey, QByteArray>& Resources()
{
    static std::map<ResourceKey, QByteArray> map;
    return map;
}

} // namespace

void RegisterResource(const char* szName, const char* szType, const QByteArray& baData)
{
    std::lock_guard<std::mutex> lock(g_csResources);
    Resources()[ResourceKey{UpperAscii(szName), UpperAscii(szType)}] = baData;
}

QByteArray GetResourceBytes(const char* szName, const char* szType)
{
    ResourceKey key{UpperAscii(szName), UpperAscii(szType)};
    {
        std::lock_guard<std::mutex> lock(g_csResources);
        auto it = Resources().find(key);
        if (it != Resources().end())
            return it->second;
    }
    if (key.m_strName == "LISTVIEW_BACKGROUND" && key.m_strType == "IMAGES") {
        // The built-in picture is painted once and kept as JPEG bytes, like
        // any picture resource.
        QByteArray baData;
        QBuffer buffer(&baData);
        buffer.open(QIODevice::WriteOnly);
        PaintDefaultPicture().save(&buffer, "JPEG", 92);
        buffer.close();
        RegisterResource(szName, szType, baData);
        return baData;
    }
    return QByteArray();
}

bool LoadPictureFromResource(QImage& picture, const char* szName, const char* szType)
{
    QByteArray baData = GetResourceBytes(szName, szType);
    if (baData.isEmpty())
        return false;
    QImage image = DecodePicture(baData, QSize());
    if (image.isNull())
        return false;
    picture = image;
    return true;
}
