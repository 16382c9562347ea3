/*
 * Runs the settings, host value and skin colour functions against a temporary store and a scripted
 * host, then compares what lands in Core() or in the stored bytes. Most settings tests write
 * values, call Reload() so that the file and not memory answers, and load again. Core(), the
 * store, the registered hooks and the system colour provider are shared by the whole process. Each
 * test therefore sets up what it depends on, and those that install hooks, a host or a provider
 * take them away again.
 */
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "core/GeneralSettings.h"
#include "core/HostValues.h"
#include "core/RegSettings.h"
#include "core/SkinColours.h"
#include "core/SleeveryCore.h"
#include "support/ScriptedHost.h"
#include "support/TempConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Registry;

namespace {

const char* const GENERAL = SETTINGS_ROOT "General\\";

// One stored value as it should lie in the store. For texts, bytes includes the terminating zero,
// so an empty text is one byte long and not zero.
struct Expected {
    const char* szName;
    Type nType;
    std::string bytes;
};

// Builds the four stored bytes of a number, lowest byte first whatever the machine's own order.
// 3000 is 0x0BB8 and gives B8 0B 00 00.
std::string Dword(std::uint32_t n)
{
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                       static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
}

TEST(GeneralSettings, FirstStartCreatesTheKeyAndShutDownWritesAllTwelve)
{
    CTempConfig config;
    CSleeveryCore& core = Core();
    core.m_nLastPane = 1;  // anything left over is reset
    core.m_strTileViewTokens = "leftover";
    LoadGeneralSettings();
    // Loading creates the key but writes no values into it; the defaults live only in Core() until
    // SaveGeneralSettings runs.
    EXPECT_EQ(OpenKey(Root::CurrentUser, GENERAL), ERROR_SUCCESS);
    std::vector<std::string> vec;
    EnumValues(Root::CurrentUser, GENERAL, vec);
    EXPECT_TRUE(vec.empty());

    EXPECT_EQ(core.m_nLastPane, 3000);
    EXPECT_TRUE(core.m_bSupportSkinning);
    EXPECT_TRUE(core.m_bMoveThe);
    EXPECT_TRUE(core.m_bSortTracksByLocation);
    EXPECT_TRUE(core.m_bDisableNotes);
    EXPECT_TRUE(core.m_bFirstTime);
    EXPECT_EQ(core.m_strArtistFirstNames, "");
    EXPECT_EQ(core.m_strTileViewTokens,
              "<Artist> - <Album> - <Year>\r\n  <Bitrate> kbps <Type>, <RankEx>, <New>, <Favourite>\r\n"
              "  <NumTracksEx>, <Duration>\r\n  <AlbumPath>");
    EXPECT_EQ(core.m_nTileWidth, 364);
    EXPECT_EQ(core.m_strIconViewTokens, "<Album> - <Year>\r\n<Artist>\r\n(<Bitrate> kbps <Type>)");
    EXPECT_EQ(core.m_nIconCaptionHeight, 50);
    EXPECT_FALSE(core.m_bIconCaptionCentred);

    SaveGeneralSettings();
    Reload();  // what follows comes from the file
    // A flag is stored as four binary bytes, the same bytes as the number 1 but under another
    // type. That is why the rows check type and data separately.
    const std::string flagOn = Dword(1);
    const Expected rows[] = {
        {"LastPane", REG_DWORD, Dword(3000)},
        {"SupportSkinning", REG_BINARY, flagOn},
        {"MoveThe", REG_BINARY, flagOn},
        {"SortTracksByLocation", REG_BINARY, flagOn},
        {"DisableNotes", REG_BINARY, flagOn},
        {"FirstTime", REG_BINARY, flagOn},
        {"ArtistFirstNames", REG_SZ, std::string(1, '\0')},
        {"TileViewTokens", REG_SZ, core.m_strTileViewTokens + '\0'},
        {"TileWidth", REG_DWORD, Dword(364)},
        {"IconViewTokens", REG_SZ, core.m_strIconViewTokens + '\0'},
        {"IconCaptionHeight", REG_DWORD, Dword(50)},
        {"IconCaptionCentred", REG_BINARY, Dword(0)},
    };
    // The count comes first because the loop below only looks up names it knows. A thirteenth
    // value written by mistake would pass the loop but not this check.
    EnumValues(Root::CurrentUser, GENERAL, vec);
    EXPECT_EQ(vec.size(), 12u);
    for (const Expected& row : rows) {
        Type nType = 0;
        std::string data;
        ASSERT_EQ(QueryBytes(Root::CurrentUser, GENERAL, row.szName, &nType, &data), ERROR_SUCCESS) << row.szName;
        EXPECT_EQ(nType, row.nType) << row.szName;
        EXPECT_EQ(data, row.bytes) << row.szName;
    }
}

TEST(GeneralSettings, StoredValuesAreRead)
{
    CTempConfig config;
    {
        // The inner scope ends the life of reg before Reload(), so its writes have reached the
        // file by the time memory is dropped.
        CRegSettings reg;
        ASSERT_TRUE(reg.SetKey(GENERAL, true));
        reg.WriteNumber("LastPane", 2000);
        reg.WriteNumber("SupportSkinning", 0);  // a number reads the same as a flag
        reg.WriteFlag("MoveThe", false);
        reg.WriteFlag("FirstTime", false);
        reg.WriteString("ArtistFirstNames", "/home/u/names.txt");
        reg.WriteNumber("TileWidth", 500);
        reg.WriteString("IconViewTokens", "<Album>");
        reg.WriteFlag("IconCaptionCentred", true);
    }
    Reload();
    LoadGeneralSettings();
    const CSleeveryCore& core = Core();
    EXPECT_EQ(core.m_nLastPane, 2000);
    EXPECT_FALSE(core.m_bSupportSkinning);
    EXPECT_FALSE(core.m_bMoveThe);
    // Nothing was stored for this one, nor for the caption height below. A key that is only partly
    // filled gives defaults for the gaps and stored values for the rest.
    EXPECT_TRUE(core.m_bSortTracksByLocation);
    EXPECT_FALSE(core.m_bFirstTime);
    EXPECT_EQ(core.m_strArtistFirstNames, "/home/u/names.txt");
    EXPECT_EQ(core.m_nTileWidth, 500);
    EXPECT_EQ(core.m_strIconViewTokens, "<Album>");
    EXPECT_TRUE(core.m_bIconCaptionCentred);
    EXPECT_EQ(core.m_nIconCaptionHeight, 50);
}

TEST(GeneralSettings, NumbersOutsideTheirRangeFallBackToTheirDefaults)
{
    // bKept tells whether nStored survives loading. LastPane is a choice and not a range: 1500
    // lies between the accepted 1000 and 3000 but still falls back to 3000. A bad TileWidth is not
    // moved to the nearest limit either: 138 becomes 364, not 139.
    struct Case {
        const char* szName;
        std::int32_t nStored;
        bool bKept;
    } cases[] = {
        {"LastPane", 1000, true},          {"LastPane", 1500, false},        {"LastPane", -1, false},
        {"TileWidth", 139, true},          {"TileWidth", 564, true},         {"TileWidth", 138, false},
        {"TileWidth", 100000, false},      {"IconCaptionHeight", 300, true}, {"IconCaptionHeight", 0, false},
        {"IconCaptionHeight", -50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.szName << " " << c.nStored);
        // A new store for each row, so that a value left by an earlier row cannot decide this one.
        CTempConfig config;
        {
            CRegSettings reg;
            ASSERT_TRUE(reg.SetKey(GENERAL, true));
            reg.WriteNumber(c.szName, c.nStored);
        }
        Reload();
        LoadGeneralSettings();
        const CSleeveryCore& core = Core();
        const std::string strName = c.szName;
        // The last branch takes every name that is not matched before it, here and in nDefault. A
        // row for another setting needs its own branch in both places, or it would be compared
        // with the caption height.
        const std::int32_t nRead = strName == "LastPane" ? core.m_nLastPane
            : strName == "TileWidth"                     ? core.m_nTileWidth
                                                         : core.m_nIconCaptionHeight;
        const std::int32_t nDefault = strName == "LastPane" ? 3000 : strName == "TileWidth" ? 364 : 50;
        EXPECT_EQ(nRead, c.bKept ? c.nStored : nDefault);
    }
}

TEST(GeneralSettings, SupportSkinningAsBinaryOrNumber)
{
    for (Type nType : {REG_BINARY, REG_DWORD}) {
        CTempConfig config;
        ASSERT_EQ(CreateKey(Root::CurrentUser, GENERAL), ERROR_SUCCESS);
        // Zero is used because the default is true. If either type were not understood, the flag
        // would come back as true and the test would show it.
        const std::string zero(4, '\0');
        ASSERT_EQ(SetValue(Root::CurrentUser, GENERAL, "SupportSkinning", nType, zero.data(), 4), ERROR_SUCCESS);
        LoadGeneralSettings();
        EXPECT_FALSE(Core().m_bSupportSkinning) << nType;
    }
}

TEST(GeneralSettings, TemplateOf255CharactersIsUsedButNotStored)
{
    CTempConfig config;
    LoadGeneralSettings();
    const std::string strDefault = Core().m_strTileViewTokens;
    // A text of 254 characters is the longest that is stored, so this one is a single character
    // too long. The icon template below sits exactly on the limit.
    const std::string strLong(255, 'L');
    Core().m_strTileViewTokens = strLong;
    Core().m_strIconViewTokens = std::string(254, 'i');
    SaveGeneralSettings();
    EXPECT_EQ(Core().m_strTileViewTokens, strLong);  // still in use
    Reload();
    LoadGeneralSettings();
    EXPECT_EQ(Core().m_strTileViewTokens, strDefault);  // never stored: the default
    // The refused tile template does not stop the icon template from being stored in the same
    // save.
    EXPECT_EQ(Core().m_strIconViewTokens, std::string(254, 'i'));

    // With a stored template, the stored one stays.
    Core().m_strTileViewTokens = "<Album>";
    SaveGeneralSettings();
    Core().m_strTileViewTokens = std::string(300, 'x');
    SaveGeneralSettings();
    Reload();
    LoadGeneralSettings();
    EXPECT_EQ(Core().m_strTileViewTokens, "<Album>");
}

TEST(GeneralSettings, GroupsAndPanesRunInOrder)
{
    CTempConfig config;
    std::vector<std::string> vecCalls;
    // Makes a callback that logs its label. The label is copied into the callback, but vecCalls is
    // held by reference, so no callback may stay registered once this test returns.
    auto Hook = [&](const std::string& str) { return [&vecCalls, str] { vecCalls.push_back(str); }; };
    // Registered out of order on purpose.
    RegisterSettingsGroup("Hooks", Hook("load Hooks"), Hook("save Hooks"));
    RegisterSettingsGroup("Database", Hook("load Database"), Hook("save Database"));
    RegisterSettingsGroup("Balloon", Hook("load Balloon"), Hook("save Balloon"));
    RegisterSettingsGroup("Artwork", Hook("load Artwork"), Hook("save Artwork"));
    SetPaneSettingsHooks(Hook("load panes"), Hook("save panes"));

    LoadGeneralSettings();
    // The order belongs to the group names: it is neither the order of registration nor its
    // reverse, nor alphabetical. Panes are the exception that changes sides, loading before the
    // groups and saving after them.
    EXPECT_EQ(vecCalls, (std::vector<std::string>{"load panes", "load Artwork", "load Database", "load Balloon",
                                                  "load Hooks"}));
    vecCalls.clear();
    SaveGeneralSettings();
    EXPECT_EQ(vecCalls, (std::vector<std::string>{"save Artwork", "save Database", "save Balloon", "save Hooks",
                                                  "save panes"}));
    // Removing the hooks is more than a check that unregistering works. A later test that loads
    // settings would otherwise call into the vecCalls of a finished test.
    for (const char* sz : {"Hooks", "Database", "Balloon", "Artwork"})
        UnregisterSettingsGroup(sz);
    SetPaneSettingsHooks(nullptr, nullptr);
    vecCalls.clear();
    LoadGeneralSettings();
    EXPECT_TRUE(vecCalls.empty());
}

// ---- Host values ------------------------------------------------------------

TEST(HostValues, CoverArtFolderLosesOneTrailingSeparator)
{
    struct Row {
        const char* szStored;
        const char* szUsed;
    };
    // Exactly one separator is cut, either a slash or a backslash, so two at the end leave one. An
    // empty value stays empty and does not turn into the default folder.
    const Row rows[] = {
        {"/srv/Cover Art", "/srv/Cover Art"},
        {"/srv/Cover Art/", "/srv/Cover Art"},
        {"/srv/Cover Art//", "/srv/Cover Art/"},
        {"C:\\Art\\", "C:\\Art"},
        {"C:\\Art\\\\", "C:\\Art\\"},
        {"", ""},
    };
    for (const Row& row : rows) {
        CTempConfig config;
        ASSERT_EQ(CreateKey(Root::CurrentUser, HOST_PROPERTIES_KEY), ERROR_SUCCESS);
        ASSERT_EQ(SetString(Root::CurrentUser, HOST_PROPERTIES_KEY, "ImageFileLocation", row.szStored), ERROR_SUCCESS);
        ReadMJArtworkDir();
        EXPECT_EQ(Core().m_strMJArtworkDir, row.szUsed) << row.szStored;
    }
}

TEST(HostValues, CoverArtFolderDefault)
{
    CTempConfig config;
    const char* szOld = std::getenv("XDG_DATA_HOME");
    // The text is copied before setenv runs, because the pointer returned by getenv may no longer
    // be valid after the variable changes.
    const std::string strOld = szOld ? szOld : "";
    setenv("XDG_DATA_HOME", "/data/share", 1);
    ReadMJArtworkDir();  // no host key at all
    EXPECT_EQ(Core().m_strMJArtworkDir, "/data/share/sleevery/Cover Art");
    unsetenv("XDG_DATA_HOME");
    const char* szHome = std::getenv("HOME");
    ASSERT_NE(szHome, nullptr);
    // An existing key without the value has to behave like a missing key. With XDG_DATA_HOME
    // unset, the folder is now built from HOME and .local/share.
    ASSERT_EQ(CreateKey(Root::CurrentUser, HOST_PROPERTIES_KEY), ERROR_SUCCESS);  // key without the value
    ReadMJArtworkDir();
    EXPECT_EQ(Core().m_strMJArtworkDir, std::string(szHome) + "/.local/share/sleevery/Cover Art");
    // If the variable was not set at the start, the unsetenv above has already restored that
    // state.
    if (szOld)
        setenv("XDG_DATA_HOME", strOld.c_str(), 1);
}

TEST(HostValues, ListFontFromTheHostRecord)
{
    CTempConfig config;
    EXPECT_FALSE(ReadHostLogFont().has_value());  // no key
    ASSERT_EQ(CreateKey(Root::CurrentUser, HOST_KEY), ERROR_SUCCESS);
    EXPECT_FALSE(ReadHostLogFont().has_value());  // no value

    CLogFont font;
    font.nHeight = -15;
    font.nWeight = 700;
    font.bItalic = true;
    font.nCharSet = 0;
    font.nQuality = 4;
    font.nPitchAndFamily = 0x22;
    font.strFaceName = "Verdana";
    const std::string record = MakeLogFontRecord(font);
    // The face name starts at byte 28 and fills the remaining 32 of the 60 bytes. The height comes
    // first, lowest byte first: -15 is 0xFFFFFFF1 and gives F1 FF FF FF.
    ASSERT_EQ(record.size(), 60u);
    EXPECT_EQ(record.substr(0, 4), std::string("\xf1\xff\xff\xff", 4));
    EXPECT_EQ(record.substr(28, 8), std::string("Verdana\0", 8));
    ASSERT_EQ(SetValue(Root::CurrentUser, HOST_KEY, "LastFont", REG_BINARY, record.data(), 60), ERROR_SUCCESS);
    const std::optional<CLogFont> read = ReadHostLogFont();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, font);

    // A face name in the old 8-bit code page.
    std::string latin = record;
    // Eight bytes replace eight, so the record keeps its size of 60 and only the name changes. A
    // lone E9 byte is not valid UTF-8, yet the name must come back as proper UTF-8.
    latin.replace(28, 8, std::string("Caf\xe9\0\0\0\0", 8));
    ASSERT_EQ(SetValue(Root::CurrentUser, HOST_KEY, "LastFont", REG_BINARY, latin.data(), 60), ERROR_SUCCESS);
    EXPECT_EQ(ReadHostLogFont()->strFaceName, "Café");

    // Larger than 60 bytes, or not binary: not used.
    const std::string bigger = record + "x";
    ASSERT_EQ(SetValue(Root::CurrentUser, HOST_KEY, "LastFont", REG_BINARY, bigger.data(), 61), ERROR_SUCCESS);
    EXPECT_FALSE(ReadHostLogFont().has_value());
    // The length of 6 counts the terminating zero of the text.
    ASSERT_EQ(SetValue(Root::CurrentUser, HOST_KEY, "LastFont", REG_SZ, "Arial", 6), ERROR_SUCCESS);
    EXPECT_FALSE(ReadHostLogFont().has_value());

    // The default height is positive, unlike the -15 above. The sign matters when a font is made
    // from it: positive is the height of the whole line, negative that of the characters.
    const CLogFont def = DefaultListFont();
    EXPECT_EQ(def.strFaceName, "Tahoma");
    EXPECT_EQ(def.nHeight, 13);
    EXPECT_EQ(def.nWeight, 400);
    EXPECT_EQ(def.nQuality, CLogFont::ANTIALIASED_QUALITY);
}

// ---- Skin colours -------------------------------------------------------------

class SkinColoursTest : public ::testing::Test {
protected:
    // Starts each test with no remembered colours and an active skin. Without the reset, a colour
    // kept by an earlier test would be returned and the host never asked.
    void SetUp() override
    {
        ResetSkinColours();
        m_pHost = CScriptedHost::Create();
        Core().m_pMJHost = m_pHost;
        Core().m_bSkinActive = true;
        // Gives 0x00010100 plus the enum value, colours that no test here scripts into the host. A
        // result therefore shows whether it came from the host or from the fallback.
        SetSystemColourProvider([](SystemColour c) { return 0x00010100u + static_cast<SkinColour>(c); });
    }
    // The provider, host, skin flag and remembered colours are all global and would leak into
    // later tests.
    void TearDown() override
    {
        SetSystemColourProvider(nullptr);
        Core().m_pMJHost.reset();
        Core().m_bSkinActive = false;
        ResetSkinColours();
    }
    // The same host that Core() holds. The fixture keeps its own pointer so that tests can script
    // it and read its log, even after Core() has let go of it.
    CScriptedHostPtr m_pHost;
};

TEST_F(SkinColoursTest, KeptAfterTheFirstCall)
{
    m_pHost->SetSkinColor("Tree", "BackColor", 0x00112233);
    m_pHost->SetSkinColor("Tree", "Text", 0x00445566);
    m_pHost->SetSkinColor("List", "SelectedTextColor", 0x00778899);
    m_pHost->SetSkinColor("List", "SelectedBackColor", 0x00AABBCC);
    m_pHost->SetSkinColor("Frame", "Face3DColor", 0x00DDEEFF);
    EXPECT_EQ(GetTreeBackColor(), 0x00112233u);
    EXPECT_EQ(GetTreeTextColor(), 0x00445566u);
    EXPECT_EQ(GetSelectedTextColor(), 0x00778899u);
    EXPECT_EQ(GetSelectedBackColor(), 0x00AABBCCu);
    EXPECT_EQ(GetFaceColor(), 0x00DDEEFFu);

    // The skin changes, or goes away: the four stay, the face follows.
    m_pHost->SetSkinColor("Tree", "BackColor", 0x00000001);
    m_pHost->SetSkinColor("List", "SelectedBackColor", -1);
    m_pHost->SetSkinColor("Frame", "Face3DColor", 0x00000002);
    // Empties the log so that it holds only the calls made after the colours were remembered.
    m_pHost->ClearLog();
    EXPECT_EQ(GetTreeBackColor(), 0x00112233u);
    EXPECT_EQ(GetSelectedBackColor(), 0x00AABBCCu);
    EXPECT_EQ(GetFaceColor(), 0x00000002u);
    Core().m_bSkinActive = false;
    // Switching the skin off does not drop a remembered colour, while the face colour turns to the
    // system at once.
    EXPECT_EQ(GetTreeTextColor(), 0x00445566u);
    EXPECT_EQ(GetFaceColor(), GetSystemColour(SystemColour::ButtonFace));
    // A single entry covers all the calls since ClearLog: the remembered colours did not reach the
    // host, and the second face call found the skin inactive.
    EXPECT_EQ(m_pHost->Log(), std::vector<std::string>{"HostGetSkinColor(Frame,Face3DColor)"});
}

TEST_F(SkinColoursTest, HostWithoutTheColourGivesTheSystemColour)
{
    // Only the selection text has a host colour... and the host answers -1
    // for the selection background.
    m_pHost->SetSkinColor("List", "SelectedBackColor", -1);
    EXPECT_EQ(GetSelectedBackColor(), GetSystemColour(SystemColour::Highlight));
    EXPECT_EQ(GetSelectedTextColor(), GetSystemColour(SystemColour::HighlightText));
    EXPECT_EQ(GetTreeBackColor(), GetSystemColour(SystemColour::Window));
    EXPECT_EQ(GetTreeTextColor(), GetSystemColour(SystemColour::WindowText));
    EXPECT_EQ(GetFaceColor(), GetSystemColour(SystemColour::ButtonFace));
    // The fallback is kept too: a colour the host gets later is not taken.
    m_pHost->SetSkinColor("List", "SelectedBackColor", 0x00123456);
    EXPECT_EQ(GetSelectedBackColor(), GetSystemColour(SystemColour::Highlight));
}

TEST_F(SkinColoursTest, InactiveSkinAsksNothing)
{
    Core().m_bSkinActive = false;
    m_pHost->SetSkinColor("Tree", "BackColor", 0x00112233);
    EXPECT_EQ(GetTreeBackColor(), GetSystemColour(SystemColour::Window));
    EXPECT_EQ(GetFaceColor(), GetSystemColour(SystemColour::ButtonFace));
    // The empty log proves that the host was not even asked, not just that its answer was ignored.
    EXPECT_TRUE(m_pHost->Log().empty());
}

TEST_F(SkinColoursTest, FailingHostCallFallsBack)
{
    // A colour is scripted as well, so the fallback can only come from the failing call.
    m_pHost->FailOn("HostGetSkinColor", E_FAIL);
    m_pHost->SetSkinColor("Tree", "Text", 0x00112233);
    EXPECT_EQ(GetTreeTextColor(), GetSystemColour(SystemColour::WindowText));
    // The skin is still marked active here, so a missing host must be handled separately from an
    // inactive skin. The face colour suits this check because it is not remembered between calls.
    Core().m_pMJHost.reset();
    EXPECT_EQ(GetFaceColor(), GetSystemColour(SystemColour::ButtonFace));
}

TEST(SkinColours, FixedSystemColoursWithoutAProvider)
{
    SetSystemColourProvider(nullptr);
    EXPECT_EQ(GetSystemColour(SystemColour::Window), MakeSkinColour(255, 255, 255));
    EXPECT_EQ(GetSystemColour(SystemColour::WindowText), MakeSkinColour(0, 0, 0));
    const SkinColour c = MakeSkinColour(1, 2, 3);
    // Red sits in the lowest byte: 1 + (2 << 8) + (3 << 16) is 0x00030201.
    EXPECT_EQ(c, 0x00030201u);
    EXPECT_EQ(SkinRed(c), 1);
    EXPECT_EQ(SkinGreen(c), 2);
    EXPECT_EQ(SkinBlue(c), 3);
}

} // namespace
