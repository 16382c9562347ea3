#pragma once
// The five host colours. Four are asked once and then kept for the rest of
// the process; the face colour is asked on every call. Without an active
// skin, or when the host has no such colour, a system colour stands in.

#include <cstdint>
#include <functional>

// 0x00BBGGRR, as the host gives it.
using SkinColour = std::uint32_t;

constexpr int SkinRed(SkinColour c) { return static_cast<int>(c & 0xFF); }
constexpr int SkinGreen(SkinColour c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int SkinBlue(SkinColour c) { return static_cast<int>((c >> 16) & 0xFF); }
constexpr SkinColour MakeSkinColour(int r, int g, int b)
{
    return static_cast<SkinColour>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

enum class SystemColour { Window, WindowText, HighlightText, Highlight, ButtonFace };

// The GUI installs one that reads the palette; without one fixed colours
// serve (white window, black text, blue highlight, light grey face).
using SystemColourProvider = std::function<SkinColour(SystemColour)>;
void SetSystemColourProvider(SystemColourProvider provider);
SkinColour GetSystemColour(SystemColour colour);

SkinColour GetTreeBackColor();      // "Tree" "BackColor", else window background
SkinColour GetTreeTextColor();      // "Tree" "Text", else window text
SkinColour GetSelectedTextColor();  // "List" "SelectedTextColor", else highlight text
SkinColour GetSelectedBackColor();  // "List" "SelectedBackColor", else highlight
SkinColour GetFaceColor();          // "Frame" "Face3DColor", else button face; never kept

// Forgets the kept colours (tests; a new start of the plug-in).
void ResetSkinColours();
