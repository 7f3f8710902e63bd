// The main of every GUI test program: its own X server first, then the tests. Listing the tests
// (as the build does to register them) needs no server.
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>

#include "tests/support/Xvfb.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) {
        try {
            TestSupport::StartXvfb();
        } catch (const std::exception& E) {
            std::fprintf(stderr, "%s\n", E.what());
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}
