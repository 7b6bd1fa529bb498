// The UI tests' own entry: windows need the toolkit and a display, which
// GuiSession sets up on first use. The process ends without static destructors
// (the web view's processes need no orderly goodbye).
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/ui/GuiSession.h"

int main(int argc, char** argv) {
    // Settings of the toolkit stay in memory: the settings service, started once
    // for the whole run with the environment of the test that first asked, would
    // write into that test's folders long after the test removed them.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    GuiSession::End();
    std::fflush(nullptr);
    std::_Exit(result);
}
