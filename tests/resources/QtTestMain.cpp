// SPDX-License-Identifier: GPL-2.0-or-later
// The help viewer's tests need a QApplication; they run on the offscreen
// platform so that no display is needed.

#include "TestSupport.h"
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    korvane::test::UseOwnHome(KORVANE_TEST_HOME);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
