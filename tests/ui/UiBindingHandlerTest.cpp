/*
 * Checks the brq_interface bridge that a page gets in the web view, through PageHarness. A file:
 * page with a main-content div and an iframe is written to the test's folder and opened, and each
 * script is run in it. The harness keeps each bridge answer in answers and each effect on its
 * owner in owner.log. RunTable compares, for each case, the answer text after '=' with the
 * expected result, and the log lines added since the case began with the expected effects. The
 * owner holds two panels, Space Game downloaded and Rowing not installed, and game commands look
 * them up by exact name.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fixtures/TestEnvironment.h"
#include "tests/ui/GuiSession.h"
#include "tests/ui/PageHarness.h"
#include "ui/StartPageAddress.h"

namespace {

struct BridgeCase {
    const char* script;                // one call on brq_interface, as a page makes it
    bool accepted;                     // the bridge's answer
    std::vector<std::string> effects;  // what reached the owner and the panels
};

class UiBindingHandlerTest : public testing::Test {
protected:
    // The panels are added before the page opens, so the bridge already knows them at its first
    // call. The frame's script forwards each posted message to its own brq_interface.download.
    void SetUp() override {
        env = std::make_unique<TestEnvironment>();
        std::string page = env->WriteFile("program/brq_interface.html",
                                          "<html><body><div id='main-content'></div>"
                                          "<iframe src='inner.html'></iframe></body></html>");
        // Frames of file: pages cannot reach each other's objects; the frame calls its own bridge.
        env->WriteFile("program/inner.html",
                       "<html><body><script>window.addEventListener('message', function (e) {"
                       " brq_interface.download(e.data); });</script></body></html>");
        harness = std::make_unique<PageHarness>();
        harness->owner.AddPanel("Space Game", PanelState::Downloaded);
        harness->owner.AddPanel("Rowing", PanelState::NotInstalled);
        harness->Open(ProgramFolderAddress(env->Path("program/")) + "brq_interface.html");
        ASSERT_TRUE(harness->WaitForPageLoads(1));
    }

    // Runs every case in the page in turn and checks the bridge's answer and its effects.
    void RunTable(const std::vector<BridgeCase>& cases) {
        for (const BridgeCase& c : cases) {
            // Both counts are taken before the script runs, so each case sees only its own answer
            // and its own log lines. For example, with 4 answers already recorded, the case waits
            // for a 5th and reads answers.back().
            size_t calls = harness->answers.size();
            size_t logged = harness->owner.log.size();
            harness->Run(c.script);
            ASSERT_TRUE(harness->WaitForCalls(calls + 1)) << c.script;
            const std::string& answer = harness->answers.back();
            EXPECT_EQ(answer.substr(answer.find('=') + 1), c.accepted ? "true" : "false") << c.script;
            EXPECT_EQ(harness->LogFrom(logged), c.effects) << c.script;
        }
    }

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<PageHarness> harness;
};

// Download passes any string on without a lookup and ignores extra arguments. Other commands with
// an unknown or differently cased name, or install on a panel that is not downloaded, answer true
// with no effect. A missing or non-string name is refused.
TEST_F(UiBindingHandlerTest, GameCommandsAndDownload) {
    RunTable({
        {"brq_interface.download('Space Game')", true, {"download|Space Game"}},
        {"brq_interface.download('No Such Game', 7)", true, {"download|No Such Game"}},
        {"brq_interface.download()", false, {}},
        {"brq_interface.download(5)", false, {}},
        {"brq_interface.download(null)", false, {}},
        {"brq_interface.download(new String('boxed'))", false, {}},
        {"brq_interface.install('Space Game')", true, {"Space Game install"}},
        {"brq_interface.install('Rowing')", true, {}},  // NotInstalled: not downloaded yet
        {"brq_interface.cancel('Rowing')", true, {"Rowing cancel"}},
        {"brq_interface.installFromDisc('Rowing')", true, {"Rowing installFromDisc"}},
        {"brq_interface.play('Space Game')", true, {"Space Game play"}},
        {"brq_interface.play('space game')", true, {}},  // names match with their case
        {"brq_interface.play('Unknown')", true, {}},
        {"brq_interface.patch('Space Game')", true, {"Space Game patch"}},
        {"brq_interface.pause('Space Game')", true, {"Space Game pause"}},
        {"brq_interface.unpause('Space Game')", true, {"Space Game unpause"}},
        {"brq_interface.preview('Space Game')", true, {"Space Game preview"}},
        {"brq_interface.launchOptions('Space Game')", true, {"Space Game launchOptions"}},
        {"brq_interface.play(true)", false, {}},
        {"brq_interface.setAuthToken('Space Game', 'tok-1')", true, {"Space Game token=tok-1"}},
        {"brq_interface.setAuthToken('Space Game', '')", true, {"Space Game token="}},
        {"brq_interface.setAuthToken('Space Game', 5)", false, {}},
        {"brq_interface.setAuthToken('Space Game')", false, {}},
        {"brq_interface.setAuthToken('Unknown', 't')", true, {}},
    });
}

// trackEvent needs at least three arguments and a string first, and ignores a fourth. The others
// take their script string value: null, undefined, "[object Object]", "1,2", 0 for -0, "1e+21",
// and an empty string when toString throws.
TEST_F(UiBindingHandlerTest, TrackEventAndTheStringValueOfOtherTypes) {
    RunTable({
        {"brq_interface.trackEvent('c')", false, {}},
        {"brq_interface.trackEvent('c', 'a')", false, {}},
        {"brq_interface.trackEvent(1, 'a', 'l')", false, {}},
        {"brq_interface.trackEvent('c', 'a', 'l', 'ignored')", true, {"trackEvent|c|a|l"}},
        {"brq_interface.trackEvent('c', 2, 3.5)", true, {"trackEvent|c|2|3.5"}},
        {"brq_interface.trackEvent('c', null, undefined)", true, {"trackEvent|c|null|undefined"}},
        {"brq_interface.trackEvent('c', true, false)", true, {"trackEvent|c|true|false"}},
        {"brq_interface.trackEvent('c', {}, [1, 2])", true, {"trackEvent|c|[object Object]|1,2"}},
        {"brq_interface.trackEvent('c', -0, 1e21)", true, {"trackEvent|c|0|1e+21"}},
        {"brq_interface.trackEvent('c', NaN, {toString: function () { throw 1; }})", true, {"trackEvent|c|NaN|"}},
        {"brq_interface.trackEvent('Ünï', '游戏 🎮', 'it\\'s \"q\" \\\\ \\n')",
         true,
         {"trackEvent|Ünï|游戏 🎮|it's \"q\" \\ \n"}},
    });
}

// saveLogin needs two arguments and refuses the call only when neither is a string. clearLogin,
// clearAuthToken and refreshInterface accept any arguments. saveAuthToken and showBrowser need a
// string.
TEST_F(UiBindingHandlerTest, CredentialsBrowserAndRefresh) {
    RunTable({
        {"brq_interface.saveLogin('player', 'secret')", true, {"saveLogin|player|secret"}},
        {"brq_interface.saveLogin('player', 42)", true, {"saveLogin|player|42"}},
        {"brq_interface.saveLogin(42, 'secret')", true, {"saveLogin|42|secret"}},
        {"brq_interface.saveLogin(1, 2)", false, {}},
        {"brq_interface.saveLogin('player')", false, {}},
        {"brq_interface.clearLogin()", true, {"clearLogin"}},
        {"brq_interface.clearLogin(1, 'x', null)", true, {"clearLogin"}},
        {"brq_interface.saveAuthToken('tok')", true, {"saveAuthToken|tok"}},
        {"brq_interface.saveAuthToken(12345)", false, {}},
        {"brq_interface.saveAuthToken()", false, {}},
        {"brq_interface.clearAuthToken('x')", true, {"clearAuthToken"}},
        {"brq_interface.showBrowser('http://127.0.0.1:39999/help')", true, {"open|http://127.0.0.1:39999/help"}},
        {"brq_interface.showBrowser()", false, {}},
        {"brq_interface.showBrowser({})", false, {}},
        {"brq_interface.refreshInterface()", true, {"refreshInterface"}},
        {"brq_interface.refreshInterface('x', 2)", true, {"refreshInterface"}},
    });
}

// A lone surrogate is refused only in an argument that is read. The size limit counts UTF-8 bytes
// and applies even to an argument that clearLogin ignores. 1048576 one-byte characters pass, and
// 524289 two-byte é make 1048578 bytes, which is refused.
TEST_F(UiBindingHandlerTest, BadTextAndHugeArgumentsAreRefused) {
    RunTable({
        {"brq_interface.download('\\ud800 lone')", false, {}},
        {"brq_interface.trackEvent('c', 'a', 'l', '\\udc00')", true, {"trackEvent|c|a|l"}},  // not read
        {"brq_interface.download('x'.repeat(1048576))", true, {"download|" + std::string(1048576, 'x')}},
        {"brq_interface.download('x'.repeat(1048577))", false, {}},
        {"brq_interface.clearLogin('y'.repeat(1048577))", false, {}},
        {"brq_interface.download('\\u00e9'.repeat(524289))", false, {}},  // 1 MiB + 2 bytes in UTF-8
    });
}

TEST_F(UiBindingHandlerTest, FramesInsideThePageHaveTheBridgeToo) {
    size_t logged = harness->owner.log.size();
    // The message reaches the iframe, whose script calls its own bridge.
    harness->Run("document.querySelector('iframe').contentWindow.postMessage('From Frame', '*')");
    ASSERT_TRUE(harness->WaitForCalls(1));
    EXPECT_EQ(harness->LogFrom(logged), std::vector<std::string>{"download|From Frame"});
}

TEST_F(UiBindingHandlerTest, PopupsOpenInTheUsersBrowserAndKeepThePage) {
    // The script opens a _blank link, an absolute window.open, a relative one and one with no
    // address. refreshInterface comes last, and its answer shows the script has run.
    harness->Run(
        "var a = document.createElement('a'); a.href = 'http://127.0.0.1:39999/linked'; a.target = '_blank';"
        "document.body.appendChild(a); a.click();"
        "window.open('http://127.0.0.1:39999/opened?x=1');"
        "window.open('relative.html');"
        "window.open();"
        "brq_interface.refreshInterface();");
    ASSERT_TRUE(harness->WaitForCalls(1));
    // The link's new-window request comes from WebKit itself, in its own time.
    std::vector<std::string> opened;
    // Runs the GUI loop until two "open|" lines are logged. They are sorted because the link and
    // the window.open calls may arrive in either order.
    EXPECT_TRUE(GuiSession::RunUntil([&] {
        opened.clear();
        for (const std::string& line : harness->owner.log)
            if (line.rfind("open|", 0) == 0)
                opened.push_back(line);
        return opened.size() >= 2;
    }));
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"open|http://127.0.0.1:39999/linked",
                                                "open|http://127.0.0.1:39999/opened?x=1"}));
    // The page must still be loaded and must answer a new call.
    EXPECT_TRUE(harness->owner.client->IsPageLoaded());
    // The page still answers.
    harness->Run("brq_interface.download('after')");
    ASSERT_TRUE(harness->WaitForCalls(2));
    EXPECT_EQ(harness->owner.log.back(), "download|after");
}

}  // namespace

namespace {

// A link to something the view cannot show downloads nothing and leaves the page.
TEST_F(UiBindingHandlerTest, NothingIsDownloadedFromThePage) {
    // A 4096-byte file, setup.zip, is written beside the page.
    env->WriteFile("program/setup.zip", std::string(4096, '\x7f'));
    harness->Run("location.href = 'setup.zip'");
    // Runs the loop for 1.5 s to give the navigation time to happen.
    GuiSession::RunFor(1500);
    // location.pathname must still name brq_interface.html, so the view never left the page.
    harness->Run("brq_interface.download(location.pathname)");
    ASSERT_TRUE(harness->WaitForCalls(1));
    EXPECT_EQ(harness->owner.log.back(), "download|" + env->Path("program/brq_interface.html"));
    EXPECT_TRUE(harness->errorTexts.empty());
    // The page was loaded only once and no error text appeared.
    EXPECT_EQ(harness->owner.pageLoads, 1);
    // The toolkit keeps folders of its own for the whole process.
    for (const std::string& folder : {env->Path("home"), GuiSession::UserFolder()})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find("setup"), std::string::npos) << entry.path();
}

}  // namespace
