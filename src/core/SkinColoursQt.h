#pragma once
// The GUI side of the host colours: conversion to QColor and the system
// colours from the application palette. Header-only, so that the headless
// settings library stays free of Qt Gui.

#include "core/SkinColours.h"

#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

inline QColor SkinToQColor(SkinColour c)
{
    return QColor(SkinRed(c), SkinGreen(c), SkinBlue(c));
}

inline SkinColour QColorToSkin(const QColor& clr)
{
    return MakeSkinColour(clr.red(), clr.green(), clr.blue());
}

// The palette role standing in for each system colour.
inline QPalette::ColorRole PaletteRole(SystemColour colour)
{
    switch (colour) {
    case SystemColour::Window: return QPalette::Base;
    case SystemColour::WindowText: return QPalette::Text;
    case SystemColour::HighlightText: return QPalette::HighlightedText;
    case SystemColour::Highlight: return QPalette::Highlight;
    case SystemColour::ButtonFace: return QPalette::Button;
    }
    return QPalette::Base;
}

// Makes the fallback colours come from the application palette (call once
// the QApplication exists).
inline void InstallPaletteSystemColours()
{
    SetSystemColourProvider([](SystemColour colour) {
        return QColorToSkin(QGuiApplication::palette().color(QPalette::Active, PaletteRole(colour)));
    });
}

// Host colours (the system colours without a host scheme).
inline QColor TreeBackColour()
{
    return SkinToQColor(GetTreeBackColor());
}

inline QColor SelectedBackColour()
{
    return SkinToQColor(GetSelectedBackColor());
}

inline QColor SelectedTextColour()
{
    return SkinToQColor(GetSelectedTextColor());
}
