// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QImage>

// The program's own pictures, drawn as vectors so that they stay crisp at every size and screen density.
enum class RowImage {
    Idle = 0,    // a monitor
    Failed = 1,  // a monitor with a red "no" sign
    Open = 2,    // a monitor with a green tick: opened or connected
    Stopped = 3, // a grey monitor
    Bypass = 4,  // two monitors with green arrows
};
constexpr int RowImageCount = 5;

// The image of a row (the engine's image numbers 0 to 4) at 16, 32 and 64 pixels and larger; drawn on
// each call, so keep it.
QIcon RowIcon(int image);
// The application icon.
QIcon ApplicationIcon();

// One picture at a size in pixels, for export to icon themes.
QImage DrawRowImage(RowImage image, int size);
QImage DrawApplicationIcon(int size);
