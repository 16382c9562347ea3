// The roles of the album list model: each tells what the control's items
// are drawn from, and the delegate draws from them alone.

#include "ViewsListFixture.h"

#include "views/AlbumListCtrl.h"

#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QListView>

#include <set>

namespace {

using Model = CAlbumListModel;

class AlbumListRolesTest : public ViewsListTest {
protected:
    void SetUp() override
    {
        ViewsListTest::SetUp();
        Core().m_strIconViewTokens = "<Album>\r\n<Artist>";
        Core().m_strTileViewTokens = "<Artist> - <Album>\r\n<Year>";
        AddAlbum({"Harrowdene", "Tobin Marrowby", "Folk", 1975, 2});
        AddAlbum({"Quiet Rooms", "Ann Vale", "Jazz", 1999, 3, AF_FAVOURITE});
        AddAlbum({"Glass", "Ann Vale", "Jazz", 2004, 1, AF_NEW, 20240105});
        m_pCtrl = std::make_unique<CAlbumListCtrl>(nullptr, IDC_OVERVIEW_LIST);
        m_pCtrl->InitColumns();
        m_pCtrl->resize(900, 600);
        m_pCtrl->SetAlbums(AllAlbums());
        m_pCtrl->show();
    }
    void TearDown() override
    {
        m_pCtrl.reset();
        ViewsListTest::TearDown();
    }

    QVariant Role(int nRow, int nRole) const { return m_pCtrl->Model()->index(nRow, 0).data(nRole); }

    // One item painted from an index, as the view paints it, by the
    // control's delegate or another.
    QImage Paint(const QModelIndex& index, bool bSelected, const CAlbumListDelegate* pDelegate = nullptr) const
    {
        const QSize cell = index.data(Model::CellSizeRole).toSize();
        QImage img(cell, QImage::Format_RGB32);
        img.fill(Qt::magenta);
        QStyleOptionViewItem option;
        option.rect = QRect(QPoint(0, 0), cell);
        option.widget = m_pCtrl->CurrentView();
        option.state = QStyle::State_Enabled | (bSelected ? QStyle::State_Selected : QStyle::State_None);
        QPainter dc(&img);
        (pDelegate ? pDelegate : m_pCtrl->Delegate())->paint(&dc, option, index);
        return img;
    }

    std::unique_ptr<CAlbumListCtrl> m_pCtrl;
};

// What an item is drawn from, of the control's fields and of the album:
// each a role of the item.
TEST_F(AlbumListRolesTest, EachRoleIsWhatTheControlDrawsTheItemFrom)
{
    struct Case {
        int nView;
        bool bFixed;
        bool bCentred;
        ArtworkList list;
    };
    const Case aCases[] = {
        {LVV_ICON, false, false, ArtworkList::Large},
        {LVV_ICON, true, true, ArtworkList::Large},
        {LVV_TILE, false, false, ArtworkList::Medium},
        {LVV_DETAILS, false, false, ArtworkList::Small},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << "view " << c.nView << (c.bFixed ? " fixed" : "")
                                        << (c.bCentred ? " centred" : ""));
        m_pCtrl->SetView(c.nView);
        m_pCtrl->SetFixedCaption(c.bFixed, "Fixed\r\nSecond");
        m_pCtrl->SetCaptionCentred(c.bCentred);
        const QImage picture = GetArtworkImage(c.list, GetDefaultImageIndex());
        ASSERT_FALSE(picture.isNull());
        const QSize cell = c.nView == LVV_TILE ? m_pCtrl->Geometry().TileCell() : m_pCtrl->CellSize();
        for (int nRow = 0; nRow < m_pCtrl->GetItemCount(); ++nRow) {
            const CAlbum& album = *m_pCtrl->GetAlbumAt(nRow);
            const std::string strCaption =
                c.bFixed ? "Fixed\r\nSecond"
                         : ExpandAlbumTokens(
                               c.nView == LVV_TILE ? Core().m_strTileViewTokens : Core().m_strIconViewTokens, album);
            EXPECT_EQ(Role(nRow, Model::ViewRole).toInt(), c.nView == LVV_DETAILS ? LVV_DETAILS : m_pCtrl->GetView());
            EXPECT_FALSE(Role(nRow, Model::SuspendDrawRole).toBool());
            // Albums without artwork: the default picture of the view's list.
            EXPECT_EQ(Role(nRow, Model::PictureRole).value<QImage>(), picture);
            EXPECT_EQ(Role(nRow, Model::CaptionRole).toByteArray().toStdString(), strCaption);
            EXPECT_EQ(Role(nRow, Model::FixedCaptionRole).toBool(), c.bFixed);
            EXPECT_EQ(Role(nRow, Model::CaptionCentredRole).toBool(), c.bCentred);
            EXPECT_EQ(Role(nRow, Model::CellSizeRole).toSize(), cell);
            EXPECT_EQ(Role(nRow, Model::ThumbSizeRole).toSize(), QSize(100, 100));
            EXPECT_EQ(Role(nRow, Model::ListFocusedRole).toBool(), m_pCtrl->ListHasFocus());
            EXPECT_EQ(Role(nRow, Model::ListFontRole).value<QFont>(), m_pCtrl->ListFont());
            EXPECT_EQ(Role(nRow, Model::ListBoldFontRole).value<QFont>(), m_pCtrl->ListBoldFont());
            EXPECT_EQ(Role(nRow, Model::AlbumRole).value<void*>(), &album);
        }
    }
}

// The same role values from a model that knows nothing of the control,
// painted by a delegate of no control, give the same pixels: the delegate
// reads the item's roles and nothing else.
TEST_F(AlbumListRolesTest, TheDelegatePaintsFromTheRolesAlone)
{
    const int aRoles[] = {Model::ViewRole,     Model::SuspendDrawRole,    Model::PictureRole,
                          Model::CaptionRole,  Model::CaptionCentredRole, Model::FixedCaptionRole,
                          Model::CellSizeRole, Model::ThumbSizeRole,      Model::ListFocusedRole,
                          Model::ListFontRole, Model::ListBoldFontRole};
    const CAlbumListDelegate alone;
    for (const int nView : {LVV_ICON, LVV_TILE}) {
        SCOPED_TRACE(testing::Message() << "view " << nView);
        m_pCtrl->SetView(nView);
        m_pCtrl->SetCaptionCentred(true);
        const QModelIndex index = m_pCtrl->Model()->index(1, 0);
        QStandardItemModel copy;
        auto* pItem = new QStandardItem;
        for (int nRole : aRoles)
            pItem->setData(index.data(nRole), nRole);
        copy.appendRow(pItem);
        for (const bool bSelected : {false, true}) {
            const QImage img = Paint(index, bSelected);
            // Something was drawn: the picture, the edge and the caption.
            EXPECT_GT(std::set<QRgb>(reinterpret_cast<const QRgb*>(img.constBits()),
                                     reinterpret_cast<const QRgb*>(img.constBits()) + img.width() * img.height())
                          .size(),
                      8u);
            EXPECT_EQ(Paint(copy.index(0, 0), bSelected, &alone), img);
        }
        // A changed role shows: another caption paints other pixels.
        pItem->setData(QByteArray("Another caption"), Model::CaptionRole);
        EXPECT_NE(Paint(copy.index(0, 0), false, &alone), Paint(index, false));
    }
    // While the view is being switched nothing is drawn.
    QStandardItemModel suspended;
    auto* pItem = new QStandardItem;
    pItem->setData(LVV_ICON, Model::ViewRole);
    pItem->setData(true, Model::SuspendDrawRole);
    pItem->setData(QSize(110, 165), Model::CellSizeRole);
    suspended.appendRow(pItem);
    QImage blank(110, 165, QImage::Format_RGB32);
    blank.fill(Qt::magenta);
    EXPECT_EQ(Paint(suspended.index(0, 0), true, &alone), blank);
}

} // namespace
