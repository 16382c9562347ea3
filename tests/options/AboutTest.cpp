// The About box: texts, links and the credits page.

#include "Recorders.h"

#include "controls/CreditsScroller.h"
#include "controls/Hyperlink.h"
#include "dialogs/About.h"
#include "artwork/ArtworkLists.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

TEST(About, FormatsTheProductVersion)
{
    EXPECT_EQ(FormatProductVersion("2, 00, 00"), "2.00.00");
    EXPECT_EQ(FormatProductVersion("2.00.00"), "2.00.00");
    // A comma becomes a dot only together with the blank after it: the first comma here has none
    // and stays.
    EXPECT_EQ(FormatProductVersion("1,2, 3"), "1,2.3");
}

TEST(About, ContactPageShowsNameVersionBuildAndLinks)
{
    BuildSharedIconList();
    CAboutSheet sheet(nullptr);
    EXPECT_EQ(sheet.windowTitle(), "About Sleevery");
    ASSERT_EQ(sheet.m_pTabs->count(), 2);
    EXPECT_EQ(sheet.m_pTabs->tabText(0), "Support / Contact");
    EXPECT_EQ(sheet.m_pTabs->tabText(1), "Credits");
    CAboutContact* p = sheet.m_pContact;
    EXPECT_EQ(p->m_plblName->text(), "Sleevery");
    EXPECT_EQ(p->m_plblVersion->text(), "Version 2.00.00");
    EXPECT_TRUE(p->m_plblVersion->font().bold());
    EXPECT_EQ(p->m_plblVersion->font().pixelSize(), 15);
    // Date and time differ from build to build, so only the fixed parts of the text are checked.
    EXPECT_TRUE(p->m_plblCompiled->text().startsWith("Last compiled: "));
    EXPECT_TRUE(p->m_plblCompiled->text().contains(" at "));
    EXPECT_FALSE(p->m_plblRights->text().isEmpty());
    EXPECT_EQ(p->m_plnkEmail->GetLinkType(), CLinkLabel::LINK_MAIL);
    EXPECT_EQ(p->m_plnkWeb->GetLinkType(), CLinkLabel::LINK_WEB);
    EXPECT_EQ(p->m_plnkWeb->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_TRUE(p->m_plnkWeb->font().underline());
    EXPECT_EQ(p->m_plnkWeb->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(p->m_pbtnSysInfo->text(), "System Information ...");
}

TEST(About, LinksOpenTheMailProgramAndTheWebSite)
{
    BuildSharedIconList();
    // Has to exist before the clicks: the addresses they open are read from it below.
    COpenedUrls urls;
    CAboutSheet sheet(nullptr, {"support@sleevery.test", "https://sleevery.test/"});
    sheet.show();
    // Clicks near the top left corner of the label instead of its centre, which is where
    // mouseClick goes by default.
    QTest::mouseClick(sheet.m_pContact->m_plnkEmail, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseClick(sheet.m_pContact->m_plnkWeb, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_EQ(urls.m_vec.size(), 2u);
    // The mail link puts "mailto:" before the bare address; the web address is passed on as it is.
    EXPECT_EQ(urls.m_vec[0], "mailto:support@sleevery.test");
    EXPECT_EQ(urls.m_vec[1], "https://sleevery.test/");
}

TEST(About, AddressesTheBuildWasNotGivenAreLeftOut)
{
    BuildSharedIconList();
    // Neither address, the mail address alone, the web address alone: each link has to disappear
    // without taking the other with it.
    for (const AboutAddresses& addresses : {AboutAddresses{"", ""}, AboutAddresses{"help@sleevery.test", ""},
                                            AboutAddresses{"", "https://sleevery.test/"}}) {
        SCOPED_TRACE(addresses.strEmail + "|" + addresses.strWebsite);
        CAboutSheet sheet(nullptr, addresses);
        // isVisible() is false for a child of a window that is not shown, so without this the
        // checks for a given address would fail.
        sheet.show();
        QApplication::processEvents();
        EXPECT_EQ(sheet.m_pContact->m_plnkEmail->isVisible(), !addresses.strEmail.empty());
        EXPECT_EQ(sheet.m_pContact->m_plnkWeb->isVisible(), !addresses.strWebsite.empty());
        // The captions beside the links are looked up by their text. One that stayed visible
        // without its link would leave its flag true.
        bool bEmailLabel = false, bWebLabel = false;
        for (QLabel* pLabel : sheet.m_pContact->findChildren<QLabel*>()) {
            bEmailLabel |= pLabel->text() == "Email:" && pLabel->isVisible();
            bWebLabel |= pLabel->text() == "Website:" && pLabel->isVisible();
        }
        EXPECT_EQ(bEmailLabel, !addresses.strEmail.empty());
        EXPECT_EQ(bWebLabel, !addresses.strWebsite.empty());
    }
    // This build's own.
    EXPECT_EQ(BuildAddresses().strEmail.find("example.com"), std::string::npos);
    EXPECT_EQ(BuildAddresses().strWebsite.find("example.com"), std::string::npos);
}

TEST(About, SystemInformationDescribesThisSystem)
{
    const QString str = CSystemInfoDialog::InfoText();
    EXPECT_TRUE(str.contains(QStringLiteral("Qt: ") + QLatin1String(qVersion())));
    EXPECT_TRUE(str.contains("Kernel: "));
    // Expects the tests to run on Qt's offscreen platform; with another one this line fails.
    EXPECT_TRUE(str.contains("Display platform: offscreen"));
}

TEST(About, CreditsPageScrollsTheCreditsText)
{
    BuildSharedIconList();
    CAboutSheet sheet(nullptr);
    CCreditsScroller* pScroller = sheet.m_pCredits->m_pScroller;
    EXPECT_TRUE(pScroller->IsRunning());
    // No events are processed between the two reads of the position, so the one pixel comes from
    // Step() alone.
    const int y = pScroller->TextY();
    pScroller->Step();
    EXPECT_EQ(pScroller->TextY(), y - 1);
    const std::string strCredits = CreditsText();
    EXPECT_EQ(strCredits.rfind("\rProgrammed by:\n", 0), 0u);
    // Somewhere after the heading there must be a gap of nine line feeds before the next carriage
    // return.
    EXPECT_NE(strCredits.find("\n\n\n\n\n\n\n\n\n\r"), std::string::npos);
}
