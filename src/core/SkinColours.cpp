/*
 * Answers colour requests from the host's skin, with system colours as the fallback. Four getters
 * go through Kept, which stores the first answer in g_aKept, while GetFaceColor asks anew. One
 * mutex guards both the kept colours and the provider, and it is released before the host or the
 * provider is called.
 */
#include "core/SkinColours.h"

#include "core/SleeveryCore.h"

#include <mutex>
#include <optional>

namespace {

std::mutex g_lock;
SystemColourProvider g_provider;
std::optional<SkinColour> g_aKept[4];

SkinColour FixedSystemColour(SystemColour colour)
{
    switch (colour) {
    case SystemColour::Window: return MakeSkinColour(255, 255, 255);
    case SystemColour::WindowText: return MakeSkinColour(0, 0, 0);
    case SystemColour::HighlightText: return MakeSkinColour(255, 255, 255);
    case SystemColour::Highlight: return MakeSkinColour(0, 120, 215);
    case SystemColour::ButtonFace: return MakeSkinColour(240, 240, 240);
    }
    return 0;
}

// The host's colour when the skin is active and has it. A failing host call
// counts as no colour: colours are asked while painting, where nothing may
// throw.
std::optional<SkinColour> HostColour(const char* szSection, const char* szItem)
{
    CSleeveryCore& core = Core();
    if (!core.m_bSkinActive)
        return std::nullopt;
    try {
        // -1 is the host's sign for no colour; it cannot clash with a real one, whose top byte is
        // 0.
        const std::int32_t n = HostGetSkinColor(core.m_pMJHost, szSection, szItem);
        if (n != -1)
            return static_cast<SkinColour>(n);
    } catch (const HostError&) {
    }
    return std::nullopt;
}

SkinColour Kept(int nIndex, const char* szSection, const char* szItem, SystemColour fallback)
{
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_aKept[nIndex])
            return *g_aKept[nIndex];
    }
    // Worked out without the lock, because GetSystemColour takes the same non-recursive mutex. The
    // fallback is evaluated even when the host has a colour.
    const SkinColour c = HostColour(szSection, szItem).value_or(GetSystemColour(fallback));
    std::lock_guard<std::mutex> lock(g_lock);
    // Another thread may have stored a colour in the meantime; the first one stays, so both
    // callers return the same value.
    if (!g_aKept[nIndex])
        g_aKept[nIndex] = c;
    return *g_aKept[nIndex];
}

} // namespace

void SetSystemColourProvider(SystemColourProvider provider)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_provider = std::move(provider);
}

SkinColour GetSystemColour(SystemColour colour)
{
    SystemColourProvider provider;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // Calling a copy lets the provider run unlocked, so it may itself use functions that take
        // this mutex.
        provider = g_provider;
    }
    return provider ? provider(colour) : FixedSystemColour(colour);
}

SkinColour GetTreeBackColor() { return Kept(0, "Tree", "BackColor", SystemColour::Window); }
SkinColour GetTreeTextColor() { return Kept(1, "Tree", "Text", SystemColour::WindowText); }
SkinColour GetSelectedTextColor() { return Kept(2, "List", "SelectedTextColor", SystemColour::HighlightText); }
SkinColour GetSelectedBackColor() { return Kept(3, "List", "SelectedBackColor", SystemColour::Highlight); }

SkinColour GetFaceColor()
{
    return HostColour("Frame", "Face3DColor").value_or(GetSystemColour(SystemColour::ButtonFace));
}

void ResetSkinColours()
{
    std::lock_guard<std::mutex> lock(g_lock);
    for (auto& c : g_aKept)
        c.reset();
}
