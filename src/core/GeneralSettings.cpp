/*
 * Loads and saves the General values and then runs the callbacks other modules have registered.
 * The registration functions fill one store guarded by a mutex; loading and saving copy the
 * callbacks out of it and call them with the lock released. Groups run sorted by a fixed rank,
 * whatever order they registered in. A group registered after LoadGeneralSettings has taken its
 * copy is not loaded until the next call.
 */
#include "core/GeneralSettings.h"

#include "core/RegSettings.h"
#include "core/SleeveryCore.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Either function may be empty; the load and save loops test it before calling.
struct Group {
    std::string strName;
    std::function<void()> fnLoad;
    std::function<void()> fnSave;
};

// The mutex guards the other three members, so they are touched only while it is held.
struct Hooks {
    std::mutex lock;
    std::vector<Group> vecGroups;
    std::function<void()> fnLoadPanes;
    std::function<void()> fnSavePanes;
};

// Built on the first call, so a module can register from its own static initialiser without
// depending on the order in which files are initialised.
Hooks& H()
{
    static Hooks s_hooks;
    return s_hooks;
}

// The known names rank 0 to 3 and any other name 4, which puts the unknown groups last and level
// with each other.
int FixedRank(const std::string& strName)
{
    static const char* const aszOrder[] = {"Artwork", "Database", "Balloon", "Hooks"};
    for (int i = 0; i < 4; ++i)
        if (strName == aszOrder[i])
            return i;
    return 4;
}

std::vector<Group> OrderedGroups()
{
    std::vector<Group> vec;
    {
        // The copy lets callbacks run without the lock. std::mutex is not recursive, so a callback
        // that registered or removed a group under it would deadlock.
        std::lock_guard<std::mutex> lock(H().lock);
        vec = H().vecGroups;
    }
    // The sort has to be stable to keep equal ranks in registration order: "X", "Hooks",
    // "Artwork", "Y" becomes "Artwork", "Hooks", "X", "Y".
    std::stable_sort(vec.begin(), vec.end(),
                     [](const Group& a, const Group& b) { return FixedRank(a.strName) < FixedRank(b.strName); });
    return vec;
}

std::function<void()> PaneHook(bool bLoad)
{
    std::lock_guard<std::mutex> lock(H().lock);
    // Returns a copy, for the same reason as in OrderedGroups.
    return bLoad ? H().fnLoadPanes : H().fnSavePanes;
}

} // namespace

void RegisterSettingsGroup(const std::string& strGroup, std::function<void()> fnLoad, std::function<void()> fnSave)
{
    std::lock_guard<std::mutex> lock(H().lock);
    for (Group& g : H().vecGroups)
        if (g.strName == strGroup) {
            // A replaced group keeps its place in the list, and with it its turn among the
            // unranked groups.
            g.fnLoad = std::move(fnLoad);
            g.fnSave = std::move(fnSave);
            return;
        }
    H().vecGroups.push_back({strGroup, std::move(fnLoad), std::move(fnSave)});
}

void UnregisterSettingsGroup(const std::string& strGroup)
{
    std::lock_guard<std::mutex> lock(H().lock);
    auto& vec = H().vecGroups;
    vec.erase(std::remove_if(vec.begin(), vec.end(), [&](const Group& g) { return g.strName == strGroup; }),
              vec.end());
}

void SetPaneSettingsHooks(std::function<void()> fnLoad, std::function<void()> fnSave)
{
    std::lock_guard<std::mutex> lock(H().lock);
    H().fnLoadPanes = std::move(fnLoad);
    H().fnSavePanes = std::move(fnSave);
}

void LoadGeneralSettings()
{
    CSleeveryCore& core = Core();
    // Must come before the reads: each one passes the member's current value as its fallback, and
    // if the key cannot be opened these defaults stay.
    core.SetGeneralDefaults();
    {
        CRegSettings reg;
        if (reg.SetKey(GENERAL_KEY, true)) {
            // The overview, album details and activity log panes.
            core.m_nLastPane = reg.ReadChoice("LastPane", core.m_nLastPane, {1000, 2000, 3000});
            // Flags are read as numbers, and any value other than 0 counts as set.
            core.m_bSupportSkinning = reg.ReadNumber("SupportSkinning", core.m_bSupportSkinning) != 0;
            core.m_bMoveThe = reg.ReadNumber("MoveThe", core.m_bMoveThe) != 0;
            core.m_bSortTracksByLocation = reg.ReadNumber("SortTracksByLocation", core.m_bSortTracksByLocation) != 0;
            core.m_bDisableNotes = reg.ReadNumber("DisableNotes", core.m_bDisableNotes) != 0;
            core.m_bFirstTime = reg.ReadNumber("FirstTime", core.m_bFirstTime) != 0;
            core.m_strArtistFirstNames = reg.ReadString("ArtistFirstNames", core.m_strArtistFirstNames);
            core.m_strTileViewTokens = reg.ReadString("TileViewTokens", core.m_strTileViewTokens);
            // The 64-pixel picture plus the 75 to 500 the options allow.
            core.m_nTileWidth = reg.ReadNumber("TileWidth", core.m_nTileWidth, 64 + 75, 64 + 500);
            core.m_strIconViewTokens = reg.ReadString("IconViewTokens", core.m_strIconViewTokens);
            core.m_nIconCaptionHeight = reg.ReadNumber("IconCaptionHeight", core.m_nIconCaptionHeight, 50, 300);
            core.m_bIconCaptionCentred = reg.ReadNumber("IconCaptionCentred", core.m_bIconCaptionCentred) != 0;
        }
    }
    // The panes come before the groups here but after them when saving, so pane callbacks cannot
    // count on group settings from this load.
    if (std::function<void()> fn = PaneHook(true))
        fn();
    for (const Group& g : OrderedGroups())
        if (g.fnLoad)
            g.fnLoad();
}

void SaveGeneralSettings()
{
    const CSleeveryCore& core = Core();
    {
        CRegSettings reg;
        reg.SetKey(GENERAL_KEY, true);
        reg.WriteNumber("LastPane", core.m_nLastPane);
        reg.WriteFlag("SupportSkinning", core.m_bSupportSkinning);
        reg.WriteFlag("MoveThe", core.m_bMoveThe);
        reg.WriteFlag("DisableNotes", core.m_bDisableNotes);
        reg.WriteFlag("FirstTime", core.m_bFirstTime);
        reg.WriteString("ArtistFirstNames", core.m_strArtistFirstNames);
        reg.WriteFlag("SortTracksByLocation", core.m_bSortTracksByLocation);
        reg.WriteNumber("TileWidth", core.m_nTileWidth);
        reg.WriteString("TileViewTokens", core.m_strTileViewTokens);
        reg.WriteNumber("IconCaptionHeight", core.m_nIconCaptionHeight);
        reg.WriteString("IconViewTokens", core.m_strIconViewTokens);
        reg.WriteFlag("IconCaptionCentred", core.m_bIconCaptionCentred);
    }
    for (const Group& g : OrderedGroups())
        if (g.fnSave)
            g.fnSave();
    if (std::function<void()> fn = PaneHook(false))
        fn();
}
