#pragma once
// What the database worker, the load and the clearing ask of the views. The
// application implements it (handing each call to the GUI thread in order);
// headless tools leave the defaults, which do nothing.

#include <cstdint>

class IDatabaseViews {
public:
    virtual ~IDatabaseViews() = default;

    // The main pane's current view (pane key) and a switch to another.
    virtual std::int32_t CurrentPane() { return 0; }
    virtual void SwitchPane(std::int32_t /*nPane*/) {}
    // Enables or disables the main pane window (disabled during a build).
    virtual void EnableMainWindow(bool /*bEnable*/) {}
    // The busy flag g_bListBusy with the pointer shape.
    virtual void SetListBusy(bool /*bBusy*/) {}
    // Every pane drops its contents (bit 0 of the flags: the picture loader
    // keeps running).
    virtual void ResetPanes(std::uint32_t /*nFlags*/) {}
    // The background picture loader.
    virtual void StopPictureLoader() {}
    virtual void StartPictureLoader() {}
    // After a successful load: the album trees (full) and the overview list.
    virtual void FillTrees() {}
    virtual void FillOverview() {}
    // Reloads the artist first-names set; the default reads the file named
    // by the General setting "ArtistFirstNames" into Core().
    virtual void ReloadFirstNames();
};

// The views in use; never null (a do-nothing instance until one is set).
IDatabaseViews& DatabaseViews();
// Installs the views (null restores the do-nothing instance).
void SetDatabaseViews(IDatabaseViews* pViews);

// Pane keys of the main pane's views.
inline constexpr std::int32_t PANE_MAIN = 0;
inline constexpr std::int32_t PANE_OVERVIEW = 1000;
inline constexpr std::int32_t PANE_ALBUMDETAILS = 2000;
inline constexpr std::int32_t PANE_LOG = 3000;
