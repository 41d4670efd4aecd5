// SPDX-License-Identifier: GPL-3.0-or-later
#include "CUiTranslations.h"

#include <QApplication>
#include <gtest/gtest.h>

// Test main for widget tests: a QApplication on the offscreen platform unless the caller chose another, with
// the English texts installed as the program installs them; a test may install another language on top.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    CUiTranslations english(CUiTranslations::English());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
