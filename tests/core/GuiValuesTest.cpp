/*
 * Checks the step from the stored font record and skin colour values to Qt's QFont and QColor.
 * Both tests call App() first, since fonts and palettes need a running QGuiApplication. The
 * palette test replaces the global colour provider and clears it at the end.
 */
#include "core/HostValuesQt.h"
#include "core/SkinColoursQt.h"
#include "core/SleeveryCore.h"

#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

namespace {

// Creates the application on first use and never deletes it. argc and argv are static because Qt
// keeps referring to them for as long as the application lives.
QGuiApplication& App()
{
    static int argc = 1;
    static char szName[] = "base_tests";
    static char* argv[] = {szName, nullptr};
    static QGuiApplication* s_pApp = new QGuiApplication(argc, argv);
    return *s_pApp;
}

TEST(GuiValues, LogFontBecomesAQFont)
{
    App();
    CLogFont lf;
    lf.strFaceName = "DejaVu Sans";
    lf.nHeight = -15;
    lf.nWeight = CLogFont::FW_BOLD;
    lf.bItalic = true;
    lf.bUnderline = true;
    lf.nQuality = CLogFont::ANTIALIASED_QUALITY;
    QFont font = LogFontToQFont(lf);
    EXPECT_EQ(font.family(), "DejaVu Sans");
    EXPECT_EQ(font.pixelSize(), 15);
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_TRUE(font.italic());
    EXPECT_TRUE(font.underline());
    EXPECT_FALSE(font.strikeOut());
    EXPECT_EQ(font.styleStrategy(), QFont::PreferAntialias);

    // A cell height: the line height fits, one pixel more would not.
    const CLogFont def = DefaultListFont();
    font = LogFontToQFont(def);
    EXPECT_EQ(font.weight(), QFont::Normal);
    EXPECT_LE(QFontMetrics(font).height(), 13);
    QFont larger = font;
    larger.setPixelSize(font.pixelSize() + 1);
    EXPECT_GT(QFontMetrics(larger).height(), 13);

    // A height of 0 asks for no particular size, so Qt's default applies.
    lf.nHeight = 0;
    lf.nWeight = 0;
    EXPECT_EQ(LogFontToQFont(lf).pixelSize(), QFont().pixelSize());
}

TEST(GuiValues, PaletteGivesTheSystemColours)
{
    App();
    // Installed before the palette changes, so the colours must follow the palette set later and
    // not a copy taken now.
    InstallPaletteSystemColours();
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Highlight, QColor(10, 20, 30));
    palette.setColor(QPalette::Button, QColor(200, 201, 202));
    QGuiApplication::setPalette(palette);
    EXPECT_EQ(GetSystemColour(SystemColour::Highlight), MakeSkinColour(10, 20, 30));
    EXPECT_EQ(GetSystemColour(SystemColour::ButtonFace), MakeSkinColour(200, 201, 202));
    Core().m_bSkinActive = false;
    EXPECT_EQ(SkinToQColor(GetFaceColor()), QColor(200, 201, 202));
    EXPECT_EQ(QColorToSkin(QColor(1, 2, 3)), 0x00030201u);
    SetSystemColourProvider(nullptr);
}

} // namespace
