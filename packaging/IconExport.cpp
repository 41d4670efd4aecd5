// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the application icon, drawn by the program itself, as the PNG files of a hicolor icon theme:
// <folder>/<size>x<size>/apps/tolvex.png.
#include "ProgramIcons.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <icon theme folder>\n", argv[0]);
        return 2;
    }
    // Drawing needs no screen: this runs while building, where there may be none.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QString theme = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(theme).arg(size);
        const QString file = folder + QStringLiteral("/tolvex.png");
        if (!QDir().mkpath(folder) || !DrawApplicationIcon(size).save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
