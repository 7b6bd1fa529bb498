/*
 * Drives the program's StatusNotifierItem icon on a private session bus, and checks the fallbacks
 * when there is no watcher. Each test builds a TestEnvironment, a SessionBus whose watcher is
 * present, absent, refuses the first item or is started later, and a ProgramRig. The bus address
 * must be in the rig's extra environment before StartFirst, or the program never sees that bus.
 * Results come from three places: the watcher's event lines and its last reading of the item, the
 * rig's activity log and page calls, and xdotool searches of the visible windows. Menu clicks and
 * activations go through the bus, not through the pointer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/TestEnvironment.h"
#include "tests/fixtures/WaitUntil.h"
#include "tests/ui/ProgramRig.h"
#include "tests/ui/SessionBus.h"

namespace {

// True when xdotool finds a visible window whose whole title matches the anchored pattern; empty
// output means no such window.
bool MainWindowVisible() {
    return !ChildProcess::Run({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Brindlemoor Quor!$"})
                .out.empty();
}

// What a window manager's close button sends; the test display has none.
void RequestClose() {
    // xdotool prints one window id per line, and only the first one is sent the close request. A
    // failed assertion returns from this helper only, so the calling test goes on, already marked
    // failed.
    std::string windows =
        ChildProcess::Run({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Brindlemoor Quor!$"}).out;
    ASSERT_FALSE(windows.empty());
    ChildProcess::Result sent =
        ChildProcess::Run({"/usr/bin/python3", std::string(QUOR_SOURCE_DIR) + "/tests/ui/SendCloseRequest.py",
                           windows.substr(0, windows.find('\n'))});
    ASSERT_EQ(sent.exitCode, 0) << sent.err;
}

// Turns the watcher's menu reading into one string per entry: "(hidden)" for any invisible entry
// whatever its type, "---" for a visible separator, and the label otherwise. So {"Open",
// "Diagnostics", "---", "Exit"} means four visible entries, one of them a separator.
std::vector<std::string> MenuLabels(const SessionBus::Item& item) {
    std::vector<std::string> labels;
    for (const SessionBus::MenuEntry& entry : item.menu)
        labels.push_back(!entry.visible ? "(hidden)" : entry.type == "separator" ? "---" : entry.label);
    return labels;
}

// The program started hidden, on a bus whose panel hosts StatusNotifierItems.
class BusIconTest : public testing::Test {
protected:
    // The bus is made before the rig, and its variable is pushed before StartFirst, so the program
    // started with /silent finds the bus. Each test then begins with the window hidden and the
    // item's Status read as Active.
    void SetUp() override {
        bus = std::make_unique<SessionBus>(env);
        rig = std::make_unique<ProgramRig>(env);
        rig->extra.push_back(bus->Variable());
        program = rig->StartFirst({"/silent"});
        ASSERT_TRUE(program->IsRunning()) << program->Output();
        ASSERT_TRUE(rig->WaitForActivity("hide"));
        ASSERT_TRUE(bus->WaitForProperty("Status", "Active")) << program->Output();
    }

    bool PageCallSeen(const std::string& call) { return rig->WaitForPageCall(call); }

    // Members are destroyed in reverse order: program, then rig, then bus, and env last.
    TestEnvironment env;
    std::unique_ptr<SessionBus> bus;
    std::unique_ptr<ProgramRig> rig;
    std::unique_ptr<QuorProcess> program;
};

TEST_F(BusIconTest, RegistersOnHideWithTheProgramsTitleAndIcon) {
    EXPECT_FALSE(MainWindowVisible());
    std::vector<std::string> events = bus->Events();
    ASSERT_FALSE(events.empty());
    // rfind(x, 0) == 0 is a prefix test: the first event must start with "registered ", so the
    // item was not refused first.
    EXPECT_EQ(events.front().rfind("registered ", 0), 0u) << events.front();
    SessionBus::Item item = bus->LastItem();
    EXPECT_EQ(item.properties["Title"], "Brindlemoor Quor! v31680");
    EXPECT_EQ(item.properties["IconAccessibleDesc"], "Brindlemoor Quor! v31680");
    EXPECT_EQ(item.properties["Category"], "ApplicationStatus");
    // The panel finds the image by name in the theme path the item gives.
    ASSERT_EQ(item.properties["IconName"], "IDI_ICON1");
    // The item gives its icon as a name plus a theme path, so IconThemePath/IDI_ICON1.png must
    // exist as a file for a panel to draw it.
    EXPECT_TRUE(std::filesystem::is_regular_file(item.properties["IconThemePath"] + "/IDI_ICON1.png"))
        << item.properties["IconThemePath"];
    // The watcher reads the menu a moment after the item registers.
    WaitUntil([&] { return !bus->LastItem().menu.empty(); }, 10000);
    EXPECT_EQ(MenuLabels(bus->LastItem()), (std::vector<std::string>{"Open", "Diagnostics", "---", "Exit"}));
    // The window was hidden, not minimised.
    std::vector<std::string> activity = rig->Activity();
    // An "iconize" activity would mean the program took its fallback for a display without a tray.
    EXPECT_EQ(std::count(activity.begin(), activity.end(), "iconize"), 0);
}

TEST_F(BusIconTest, OpenRestoresTheWindowAndTheItemGoesAway) {
    ASSERT_TRUE(bus->Click("Open"));
    ASSERT_TRUE(rig->WaitForActivity("restore"));
    EXPECT_TRUE(WaitUntil(MainWindowVisible, 10000));
    // Both the watcher's event line and its latest reading of the property must show Passive.
    EXPECT_TRUE(bus->WaitForEvent("status Passive"));
    EXPECT_TRUE(bus->WaitForProperty("Status", "Passive"));
    // Open from the menu is tracked as OnOpenClick, while an activation of the item is tracked as
    // OnMaximize.
    EXPECT_TRUE(PageCallSeen("$('#main-content').brq('trackEvent', 'SystemTrayIcon', 'OnOpenClick', '', -1);"));
}

TEST_F(BusIconTest, DiagnosticsRestoresTheWindowThenOpensTheReport) {
    ASSERT_TRUE(bus->Click("Diagnostics"));
    ASSERT_TRUE(rig->WaitForActivity("diagnostics"));
    // The last two activities must be restore and then diagnostics: the window comes back before
    // the report opens.
    std::vector<std::string> activity = rig->Activity();
    EXPECT_EQ(std::vector<std::string>(activity.end() - 2, activity.end()),
              (std::vector<std::string>{"restore", "diagnostics"}));
    EXPECT_TRUE(PageCallSeen("$('#main-content').brq('displayDiagnostics', '');"));
    EXPECT_TRUE(PageCallSeen("$('#main-content').brq('trackEvent', 'SystemTrayIcon', 'OnDiagnosticsClick', '', -1);"));
    EXPECT_TRUE(bus->WaitForProperty("Status", "Passive"));
}

TEST_F(BusIconTest, ExitEndsTheProgramNoSoonerThan900Milliseconds) {
    // The time is taken before the click, so the 900 ms measured below also includes the click's
    // round trip.
    auto chosen = std::chrono::steady_clock::now();
    // Click's result is ignored, because the reply may never come.
    bus->Click("Exit");  // the program may end before it answers
    EXPECT_EQ(program->WaitForExit(), 0) << program->Output();
    EXPECT_GE(std::chrono::steady_clock::now() - chosen, std::chrono::milliseconds(900));
    EXPECT_EQ(rig->Activity().back(), "exit");
    bool reported = false;
    // The exit choice must have reached the rig's service as a /quor/t.php request with
    // action=OnExitClick in its query; |= keeps the flag true once any request matches.
    for (const auto& request : rig->service.RequestsFor("/quor/t.php"))
        reported |= request.query.find("action=OnExitClick") != std::string::npos;
    EXPECT_TRUE(reported);
}

// A click on the icon reaches the item as one of the activations, by panel.
TEST_F(BusIconTest, ActivationRestoresTheWindowAsAClickOnTheIcon) {
    // Each activation must add exactly one delivered OnMaximize call. The count is compared with
    // ==, so a duplicate fails: after the second method, clicks is 2 and exactly two such lines
    // must be present.
    const std::string maximize =
        "delivered $('#main-content').brq('trackEvent', 'SystemTrayIcon', 'OnMaximize', '', -1);";
    int clicks = 0;
    // The three methods run in turn on one program. Each round starts with the window hidden and
    // leaves it hidden again.
    for (const char* method : {"Activate", "SecondaryActivate", "XAyatanaSecondaryActivate"}) {
        // seen marks where this round's activities begin, so a restore or hide from an earlier
        // round is not taken for this one.
        size_t seen = rig->Activity().size();
        SessionBus::Item item = bus->LastItem();
        // The two "0" arguments are the x and y that the protocol's activation methods take.
        ASSERT_TRUE(bus->Call(item.path, std::string("org.kde.StatusNotifierItem.") + method, {"0", "0"})) << method;
        ASSERT_TRUE(rig->WaitForActivity("restore", seen)) << method;
        EXPECT_TRUE(WaitUntil(MainWindowVisible, 10000)) << method;
        EXPECT_TRUE(bus->WaitForProperty("Status", "Passive")) << method;
        ++clicks;
        EXPECT_TRUE(WaitUntil(
            [&] {
                std::vector<std::string> calls = rig->PageCalls();
                return std::count(calls.begin(), calls.end(), maximize) == clicks;
            },
            20000))
            << method;
        // Hidden again for the next one.
        RequestClose();
        ASSERT_TRUE(rig->WaitForActivity("hide", seen)) << method;
        ASSERT_TRUE(bus->WaitForProperty("Status", "Active")) << method;
    }
    // No activation may ever be tracked as the menu's Open.
    for (const std::string& call : rig->PageCalls())
        EXPECT_EQ(call.find("OnOpenClick"), std::string::npos);
}

TEST(BusIcon, MenuInTheUsersLanguage) {
    // Each row pairs a language preference number with the labels the watcher must read;
    // Diagnostics stays the same in every language.
    const std::pair<uint32_t, std::vector<std::string>> cases[] = {
        {1, {"Open", "Diagnostics", "---", "Exit"}},      {2, {"Aç", "Diagnostics", "---", "Kapat"}},
        {3, {"Öffnen", "Diagnostics", "---", "Beenden"}}, {4, {"Abrir", "Diagnostics", "---", "Salir"}},
        {5, {"Abrir", "Diagnostics", "---", "Sair"}},
    };
    for (const auto& [language, labels] : cases) {
        // Each language gets its own environment, bus and program, all destroyed at the end of the
        // loop body before the next row starts.
        TestEnvironment env;
        SessionBus bus(env);
        ProgramRig rig(env);
        rig.extra.push_back(bus.Variable());
        // The preference is set before StartFirst, so the first menu the item publishes is already
        // in that language.
        rig.SetPrefNumber("Language", language);
        auto program = rig.StartFirst({"/silent"});
        ASSERT_TRUE(program->IsRunning()) << program->Output();
        // There is no wait for "hide" here; an Active item is taken as the sign that it
        // registered. A failure prints the activity log, the bus events and the program's output.
        ASSERT_TRUE(bus.WaitForProperty("Status", "Active"))
            << language << "\nactivity: " << testing::PrintToString(rig.Activity())
            << "\nbus: " << testing::PrintToString(bus.Events()) << "\n"
            << program->Output();
        WaitUntil([&] { return !bus.LastItem().menu.empty(); }, 10000);
        EXPECT_EQ(MenuLabels(bus.LastItem()), labels) << language;
    }
}

// A panel still starting may refuse the item's registration, while the library
// counts itself connected: the item is made anew, reaches the panel with its
// menu, and a click on it still brings the window back.
TEST(BusIcon, AnItemThePanelRefusedIsMadeAnewAndStillRestoresTheWindow) {
    TestEnvironment env;
    SessionBus bus(env, SessionBus::Watcher::RefusesFirstItem);
    ProgramRig rig(env);
    rig.extra.push_back(bus.Variable());
    auto program = rig.StartFirst({"/silent"});
    ASSERT_TRUE(program->IsRunning()) << program->Output();
    ASSERT_TRUE(rig.WaitForActivity("hide"));
    ASSERT_TRUE(bus.WaitForProperty("Status", "Active")) << "bus: " << testing::PrintToString(bus.Events()) << "\n"
                                                         << program->Output();
    SessionBus::Item item = bus.LastItem();
    std::vector<std::string> events = bus.Events();
    ASSERT_FALSE(events.empty());
    // The first event must be the refusal, carrying the same name and path the item finally
    // registered under; a matching "registered" event must also appear somewhere later.
    EXPECT_EQ(events.front(), "refused " + item.name + " " + item.path);
    EXPECT_NE(std::find(events.begin(), events.end(), "registered " + item.name + " " + item.path), events.end());
    WaitUntil([&] { return !bus.LastItem().menu.empty(); }, 10000);
    EXPECT_EQ(MenuLabels(bus.LastItem()), (std::vector<std::string>{"Open", "Diagnostics", "---", "Exit"}));

    // An activation of the item made anew must still reach the program.
    ASSERT_TRUE(bus.Call(item.path, "org.kde.StatusNotifierItem.Activate", {"0", "0"}));
    ASSERT_TRUE(rig.WaitForActivity("restore"));
    EXPECT_TRUE(WaitUntil(MainWindowVisible, 10000));
    EXPECT_TRUE(bus.WaitForProperty("Status", "Passive"));
    EXPECT_TRUE(rig.WaitForPageCall("$('#main-content').brq('trackEvent', 'SystemTrayIcon', 'OnMaximize', '', -1);"));
}

// A session bus alone is no notification area.
TEST(BusIcon, WithoutAWatcherOrATrayHostTheWindowIconizes) {
    TestEnvironment env;
    SessionBus bus(env, SessionBus::Watcher::Absent);
    ProgramRig rig(env);
    rig.extra.push_back(bus.Variable());
    auto program = rig.StartFirst({"/silent"});
    ASSERT_TRUE(program->IsRunning()) << program->Output();
    // With no host the program iconizes instead of hiding. The test display has no window manager
    // to minimise the window, so it stays visible.
    EXPECT_TRUE(rig.WaitForActivity("iconize"));
    EXPECT_TRUE(MainWindowVisible());
    // Nothing ever registered on the bus, and nothing was refused.
    EXPECT_TRUE(bus.Events().empty());
}

// The notification area is looked for at every hide, not once at the start.
TEST(BusIcon, APanelStartedLaterIsUsedAtTheNextHide) {
    TestEnvironment env;
    SessionBus bus(env, SessionBus::Watcher::Absent);
    ProgramRig rig(env);
    rig.extra.push_back(bus.Variable());
    auto program = rig.StartFirst({"/silent"});
    ASSERT_TRUE(program->IsRunning()) << program->Output();
    // The first hide finds no watcher and iconizes.
    ASSERT_TRUE(rig.WaitForActivity("iconize"));
    size_t seen = rig.Activity().size();
    bus.StartWatcher();
    // The close request is the next hide, so the program must look again and find the watcher
    // started just before.
    RequestClose();
    ASSERT_TRUE(rig.WaitForActivity("hide", seen));
    EXPECT_TRUE(bus.WaitForProperty("Status", "Active"));
    EXPECT_TRUE(WaitUntil([] { return !MainWindowVisible(); }, 10000));
    ASSERT_TRUE(bus.Click("Open"));
    EXPECT_TRUE(rig.WaitForActivity("restore", seen));
    EXPECT_TRUE(WaitUntil(MainWindowVisible, 10000));
}

// A panel with only an XEmbed tray keeps the XEmbed icon, bus or no bus.
TEST(BusIcon, WithOnlyAnXEmbedTrayTheXEmbedIconIsUsed) {
    TestEnvironment env;
    SessionBus bus(env, SessionBus::Watcher::Absent);
    ProgramRig rig(env);
    rig.extra.push_back(bus.Variable());
    // trayer opens an XEmbed tray in a 200x32 pixel window at the bottom right. Its window is
    // named "panel", and the test polls for that name so the tray exists before the program looks
    // for it.
    QuorProcess trayer(
        {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "200", "--height", "32"}, {},
        "/usr/bin/trayer");
    ASSERT_TRUE(WaitUntil(
        [] {
            return !ChildProcess::Run({"/usr/bin/xdotool", "search", "--name", "^panel$"}).out.empty();
        },
        20000));
    auto program = rig.StartFirst({"/silent"});
    ASSERT_TRUE(program->IsRunning()) << program->Output();
    ASSERT_TRUE(rig.WaitForActivity("hide"));
    // The window is hidden without iconizing, yet the bus saw nothing: the icon went to the XEmbed
    // tray.
    EXPECT_FALSE(MainWindowVisible());
    std::vector<std::string> activity = rig.Activity();
    EXPECT_EQ(std::count(activity.begin(), activity.end(), "iconize"), 0);
    EXPECT_TRUE(bus.Events().empty());
}

}  // namespace
