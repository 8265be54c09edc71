// SPDX-License-Identifier: GPL-2.0-or-later
// The Qt tests run on the product backend itself, started as the program starts it
// (the task, then the custom controls), on the platform the environment names
// (offscreen under CTest).

#include "platform/ProductBackend.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    korvane::test::UseOwnHome(KORVANE_TEST_HOME);
    // Listing the tests needs no display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    auto backend = platform::CreateProductBackend(argc, argv);
    int showCommand = 0;
    if (!backend->InitTask(showCommand)) {
        std::fprintf(stderr, "korvane_qt_tests: no display (set QT_QPA_PLATFORM=offscreen)\n");
        return 1;
    }
    platform::InstallBackend(backend.get());
    backend->HookCustomControls();
    const int code = RUN_ALL_TESTS();
    platform::InstallBackend(nullptr);
    return code;
}
