// SPDX-License-Identifier: GPL-3.0-or-later
#include "CUiTranslations.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A program whose window ended asks the application to quit while the test, not QApplication::exec(), runs
// the events. Qt keeps that request, and every later local event loop (a message box's, a dialog's) would
// return at once. Running exec() once after each test takes the request, so tests meet a fresh application
// whether they run one per process or all in one.
class QuitRequestReset : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
};

} // namespace

// Test main for widget tests: a QApplication on the offscreen platform unless the caller chose another, with
// the English texts installed as the program installs them; a test may install another language on top.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    CUiTranslations english(CUiTranslations::English());
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new QuitRequestReset);
    return RUN_ALL_TESTS();
}
