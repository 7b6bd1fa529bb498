/*
 * Tests of the main window on the shared GuiSession: a plain check of how StartPageAddress and
 * ProgramFolderAddress percent-encode a folder, and two tests that build a real MainFrame inside a
 * TestEnvironment. Each frame test widens the MIME folders before Ensure, holds its frame in
 * TestFrame so it is destroyed even when an ASSERT leaves the test early, and pumps the loop until
 * the frame's layout has settled.
 */
#include <gtest/gtest.h>

#include <wx/app.h>

#include "core/system/SystemPaths.h"
#include "tests/fixtures/TestEnvironment.h"
#include "tests/ui/GuiSession.h"
#include "ui/ClientHandler.h"
#include "ui/MainFrame.h"
#include "ui/StartPageAddress.h"

namespace {

// A frame of the test, destroyed with it: one left on the display would be
// the "Brindlemoor Quor!" window that the tests after it look for.
struct TestFrame {
    MainFrame* frame = new MainFrame("Brindlemoor Quor!");
    ~TestFrame() {
        // Destroy only schedules the deletion; the short RunFor lets the loop carry it out before
        // the next test starts.
        frame->Destroy();
        GuiSession::RunFor(50);
    }
};

// The expectations show spaces as %20, ':' as %3a, '%' as %25, each non-ASCII byte as lowercase
// hex, the slashes kept, skin 0 or 1 from the last argument, and backslashes turned into slashes
// for a drive path.
TEST(StartPageAddress, ProgramFolderIsUrlEncodedWithItsSlashes) {
    EXPECT_EQ(StartPageAddress("/opt/Quor Games/", "en", false),
              "file:///opt/Quor%20Games/brq_interface.html?lang=en&skin=0&brqVersion=31680");
    EXPECT_EQ(StartPageAddress("/home/ana/Jogos: 100%/", "pt", true),
              "file:///home/ana/Jogos%3a%20100%25/brq_interface.html?lang=pt&skin=1&brqVersion=31680");
    EXPECT_EQ(StartPageAddress("/srv/Spiele-\xc3\xa4/", "de", false),
              "file:///srv/Spiele-%c3%a4/brq_interface.html?lang=de&skin=0&brqVersion=31680");
    EXPECT_EQ(ProgramFolderAddress("C:\\Games\\Launcher\\"), "file://C%3a/Games/Launcher/");
}

TEST(MainFrame, FixedSizeAndTheBrowserCoversTheClientArea) {
    TestEnvironment env;
    GuiSession::UseSystemMimeTypes();
    GuiSession::Ensure();
    TestFrame owned;
    MainFrame* frame = owned.frame;
    wxWindow* view = frame->GetClientHandler()->GetBrowserWindow();
    ASSERT_NE(view, nullptr);
    frame->Show();
    // Laid out once the view covers a client area of the frame's size.
    EXPECT_TRUE(GuiSession::RunUntil([&] {
        return frame->GetClientSize() == wxSize(MainFrame::kWidth, MainFrame::kHeight) &&
               view->GetRect() == wxRect(frame->GetClientAreaOrigin(), frame->GetClientSize());
    }));
    wxSize client = frame->GetClientSize();
    wxSize outer = frame->GetSize();
    EXPECT_EQ(client, wxSize(MainFrame::kWidth, MainFrame::kHeight));
    // Minimum and maximum are both expected to equal the outer size less one pixel of width, which
    // pins the frame to one size.
    EXPECT_EQ(frame->GetMinSize(), wxSize(outer.x - 1, outer.y));
    EXPECT_EQ(frame->GetMaxSize(), wxSize(outer.x - 1, outer.y));
    long style = frame->GetWindowStyleFlag();
    EXPECT_FALSE(style & wxRESIZE_BORDER);
    EXPECT_FALSE(style & wxMAXIMIZE_BOX);
    EXPECT_TRUE(style & wxMINIMIZE_BOX);
    EXPECT_EQ(frame->GetName(), "frame");
    wxRect rect = view->GetRect();
    EXPECT_EQ(rect.GetPosition(), frame->GetClientAreaOrigin());
    EXPECT_EQ(rect.GetSize(), client);
    // The start page is built from the program's folder with language en and skin 0.
    EXPECT_EQ(frame->StartPageUrl(), StartPageAddress(GetProgramDirectory(), "en", false));
}

TEST(MainFrame, DownloadsWaitForTheTimerOncePerGame) {
    TestEnvironment env;
    GuiSession::UseSystemMimeTypes();
    GuiSession::Ensure();
    TestFrame owned;
    MainFrame* frame = owned.frame;
    frame->QueueDownload("Space Game");
    frame->QueueDownload("Space Game");
    frame->QueueDownload("none");  // reads as the idle marker
    // The repeated "Space Game" is kept once and "none" is not queued, leaving one entry.
    EXPECT_EQ(frame->PendingDownloads(), std::vector<std::string>{"Space Game"});
    // Queuing alone starts no patch.
    EXPECT_FALSE(frame->IsAnyGamePatching());
}

}  // namespace
