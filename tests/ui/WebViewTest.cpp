/*
 * Two UI tests that open a page from a local TestHttpServer in a PageHarness and wait on
 * GuiSession's event loop. The first has the page navigate to a response sent as an attachment,
 * then checks that no file with its name appears under the test home, GLib's home or the download
 * folder. The second goes forward, back and forward again, and after each return calls the page's
 * `brq_interface` to check that the call still reaches the harness log with the current path.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>

#include "tests/fixtures/TestEnvironment.h"
#include "tests/fixtures/TestHttpServer.h"
#include "tests/ui/GuiSession.h"
#include "tests/ui/PageHarness.h"

namespace {

namespace fs = std::filesystem;

const char kPage[] = "<html><body><div id='main-content'></div>page</body></html>";

FaultMode Html() {
    return FaultMode{.contentType = "text/html"};
}

// Every file under a folder whose name is `name`.
std::vector<std::string> Found(const std::string& folder, const std::string& name) {
    // Walks the folder recursively and keeps every entry, file or folder, whose file name contains
    // `name`; a path that is not a directory gives an empty list.
    std::vector<std::string> found;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return found;
    // The error_code overloads and skipping denied folders keep an unreadable subtree from
    // throwing out of the test.
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename().string().find(name) != std::string::npos)
            found.push_back(it->path().string());
    return found;
}

TEST(WebViewTest, AnAttachmentThePageOpensIsNotSaved) {
    TestEnvironment env;
    TestHttpServer server;
    server.Serve("/start.html", kPage, Html());
    FaultMode attachment;
    attachment.extraHeaders = {{"Content-Disposition", "attachment; filename=\"quor-attachment.bin\""}};
    // The 20000-byte body has a Content-Disposition header and no text/html type, so the view
    // treats it as a download rather than a page.
    server.Serve("/quor-attachment.bin", std::string(20000, 'a'), attachment);
    PageHarness harness;
    harness.Open(server.Url("/start.html"));
    ASSERT_TRUE(harness.WaitForPageLoads(1));
    harness.Run("location.href = '/quor-attachment.bin'");
    // The request reaching the server proves the navigation happened; the following second and a
    // half gives any save time to finish.
    ASSERT_TRUE(GuiSession::RunUntil([&] { return !server.RequestsFor("/quor-attachment.bin").empty(); }));
    GuiSession::RunFor(1500);
    // GLib keeps the home and download folders it saw first in the process.
    for (std::string folder : {env.Path("home"), std::string(g_get_home_dir()),
                               std::string(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)
                                               ? g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)
                                               : "")}) {
        // A missing download folder becomes an empty string and is skipped.
        if (!folder.empty()) {
            EXPECT_EQ(Found(folder, "quor-attachment"), std::vector<std::string>{}) << folder;
        }
    }
}

// A page left and come back to is loaded anew, with a bridge the program knows.
TEST(WebViewTest, BackAndForwardKeepTheBridgeAlive) {
    TestEnvironment env;
    TestHttpServer server;
    server.Serve("/start.html", kPage, Html());
    server.Serve("/other.html", kPage, Html());
    PageHarness harness;
    harness.Open(server.Url("/start.html"));
    ASSERT_TRUE(harness.WaitForPageLoads(1));
    harness.Run("location.href = '/other.html'");
    ASSERT_TRUE(harness.WaitForPageLoads(2));
    harness.Run("history.back()");
    ASSERT_TRUE(harness.WaitForPageLoads(3));
    GuiSession::RunFor(200);
    // Counts are taken after the third load so the waits and log checks below only see what these
    // two calls add.
    size_t calls = harness.answers.size();
    size_t logged = harness.owner.log.size();
    harness.Run("brq_interface.trackEvent('back', location.pathname, '')");
    ASSERT_TRUE(harness.WaitForCalls(calls + 1));
    // Log entries join the method and its arguments with bars, so the empty third argument leaves
    // a trailing bar.
    EXPECT_EQ(harness.LogFrom(logged), std::vector<std::string>{"trackEvent|back|/start.html|"});
    harness.Run("history.forward()");
    ASSERT_TRUE(harness.WaitForPageLoads(4));
    GuiSession::RunFor(200);
    harness.Run("brq_interface.trackEvent('forward', location.pathname, '')");
    ASSERT_TRUE(harness.WaitForCalls(calls + 2));
    // Starting one past the earlier count skips the "back" entry and checks only the new one.
    EXPECT_EQ(harness.LogFrom(logged + 1), std::vector<std::string>{"trackEvent|forward|/other.html|"});
}

}  // namespace
