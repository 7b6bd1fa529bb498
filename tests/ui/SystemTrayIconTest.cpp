/*
 * Checks the tray icon's XEmbed path in two ways. One test builds SystemTrayIcon in process and
 * reads its menu for each language. The others start the program beside a trayer panel and drive
 * the icon with real pointer and key events sent through xdotool. TrayTest's SetUp finds the icon
 * from the panel's geometry. OpenMenu and CloseMenu detect the popup by counting visible windows,
 * so CloseMenu depends on the count that the latest OpenMenu stored. Entries are picked with Down
 * keys from the top, so these tests depend on the order Open, Diagnostics, separator, Exit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "core/settings/Prefs.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/TestEnvironment.h"
#include "tests/fixtures/WaitUntil.h"
#include "tests/ui/GuiSession.h"
#include "tests/ui/ProgramRig.h"
#include "ui/SystemTrayIcon.h"

namespace {

// A separator becomes "---" and any other item becomes "label#id". The expected lists therefore
// also pin the ids: Open 1, Exit 2, Diagnostics 3, with Diagnostics placed before Exit.
std::vector<std::string> Labels(wxMenu& menu) {
    std::vector<std::string> labels;
    for (wxMenuItem* item : menu.GetMenuItems())
        labels.push_back(
            item->IsSeparator() ? "---" : item->GetItemLabelText().utf8_string() + "#" + std::to_string(item->GetId()));
    return labels;
}

// The GUI session is ensured before any icon is built. The rows are not in numeric order, so each
// new icon must read the preference when it is made. Language 9 is expected to give the same
// English labels as 1.
TEST(SystemTrayIcon, MenuLabelsInTheUsersLanguage) {
    TestEnvironment env;
    GuiSession::Ensure();
    const std::pair<uint32_t, std::vector<std::string>> cases[] = {
        {3, {"Öffnen#1", "Diagnostics#3", "---", "Beenden#2"}}, {2, {"Aç#1", "Diagnostics#3", "---", "Kapat#2"}},
        {4, {"Abrir#1", "Diagnostics#3", "---", "Salir#2"}},    {5, {"Abrir#1", "Diagnostics#3", "---", "Sair#2"}},
        {1, {"Open#1", "Diagnostics#3", "---", "Exit#2"}},      {9, {"Open#1", "Diagnostics#3", "---", "Exit#2"}},
    };
    for (const auto& [language, labels] : cases) {
        Prefs::SetNumber("Language", language);
        SystemTrayIcon icon;
        EXPECT_EQ(Labels(icon.Menu()), labels) << language;
    }
}

// Runs xdotool with the given arguments and returns only its standard output.
std::string Xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return ChildProcess::Run(argv).out;
}

bool MainWindowVisible() {
    return !Xdotool({"search", "--onlyvisible", "--name", "^Brindlemoor Quor!$"}).empty();
}

std::vector<std::string> VisibleWindows() {
    std::vector<std::string> ids;
    // An empty name pattern matches every visible window. The output is split at each newline, so
    // a last line with no newline after it is dropped.
    std::string out = Xdotool({"search", "--onlyvisible", "--name", ""});
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        ids.push_back(out.substr(start, end - start));
    return ids;
}

// A notification area on the test's display, with the program's icon in it.
class TrayTest : public testing::Test {
protected:
    // The order is rig, trayer, a wait for a window named "panel", and only then the program. This
    // way the icon goes into the tray rather than into the iconize fallback.
    void SetUp() override {
        rig = std::make_unique<ProgramRig>(env);
        trayer = std::make_unique<QuorProcess>(
            std::vector<std::string>{"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "200",
                                     "--height", "32"},
            std::vector<std::string>{}, "/usr/bin/trayer");
        ASSERT_TRUE(WaitUntil([] { return !Xdotool({"search", "--name", "^panel$"}).empty(); }, 20000));
        program = rig->StartFirst({"/silent"});
        ASSERT_TRUE(program->IsRunning()) << program->Output();
        ASSERT_TRUE(rig->WaitForActivity("hide"));
        EXPECT_FALSE(MainWindowVisible());
        // The panel's right end holds the only icon.
        std::string panel = Xdotool({"search", "--name", "^panel$"});
        std::string geometry = Xdotool({"getwindowgeometry", "--shell", panel.substr(0, panel.find('\n'))});
        int x = Field(geometry, "X"), y = Field(geometry, "Y"), w = Field(geometry, "WIDTH"),
            h = Field(geometry, "HEIGHT");
        // The icon is taken to sit 16 pixels left of the panel's right edge, at half its height.
        // For example, X=100, Y=568, WIDTH=200 and HEIGHT=32 give the point (284, 584).
        iconX = std::to_string(x + w - 16);
        iconY = std::to_string(y + h / 2);
    }

    // Reads NAME=value from xdotool's --shell output, returning 0 when the name is missing. stoi
    // stops at the newline after the digits.
    static int Field(const std::string& shell, const std::string& name) {
        size_t at = shell.find(name + "=");
        return at == std::string::npos ? 0 : std::stoi(shell.substr(at + name.size() + 1));
    }

    // Right-clicks the icon and waits for its menu to open.
    void OpenMenu() {
        // The count before the click becomes the baseline: the menu counts as open once more
        // windows are visible.
        windowsWithoutMenu = VisibleWindows().size();
        // Button 3 is the right button.
        Xdotool({"mousemove", iconX, iconY, "click", "3"});
        ASSERT_TRUE(WaitUntil([&] { return VisibleWindows().size() > windowsWithoutMenu; }, 10000));
    }

    // Closes the open menu with Escape and waits for it to go: a click while it
    // is still there only closes it, and never reaches the icon.
    void CloseMenu() {
        Xdotool({"key", "Escape"});
        // The menu counts as gone when the visible window count is back to the baseline or below
        // it.
        ASSERT_TRUE(WaitUntil([&] { return VisibleWindows().size() <= windowsWithoutMenu; }, 10000));
    }

    bool PageCallSeen(const std::string& call) { return rig->WaitForPageCall(call); }

    TestEnvironment env;
    std::unique_ptr<ProgramRig> rig;
    std::unique_ptr<QuorProcess> trayer;
    std::unique_ptr<QuorProcess> program;
    std::string iconX, iconY;
    size_t windowsWithoutMenu = 0;
};

TEST_F(TrayTest, OpenRestoresTheWindow) {
    OpenMenu();
    // One Down reaches the first entry, Open.
    Xdotool({"key", "Down", "Return"});
    ASSERT_TRUE(rig->WaitForActivity("restore"));
    EXPECT_TRUE(WaitUntil(MainWindowVisible, 10000));
    EXPECT_TRUE(PageCallSeen("$('#main-content').brq('trackEvent', 'SystemTrayIcon', 'OnOpenClick', '', -1);"));
}

TEST_F(TrayTest, DiagnosticsRestoresTheWindowThenOpensTheReport) {
    OpenMenu();
    // Two Downs reach Diagnostics.
    Xdotool({"key", "Down", "Down", "Return"});
    ASSERT_TRUE(rig->WaitForActivity("diagnostics"));
    std::vector<std::string> activity = rig->Activity();
    EXPECT_EQ(std::vector<std::string>(activity.end() - 2, activity.end()),
              (std::vector<std::string>{"restore", "diagnostics"}));
    EXPECT_TRUE(PageCallSeen("$('#main-content').brq('displayDiagnostics', '');"));
    EXPECT_TRUE(PageCallSeen("$('#main-content').brq('trackEvent', 'SystemTrayIcon', 'OnDiagnosticsClick', '', -1);"));
    // The report follows from the task queue, after the empty call that opened the view.
    const std::string empty = "delivered $('#main-content').brq('displayDiagnostics', '');";
    const std::string report =
        "delivered $('#main-content').brq('displayDiagnostics', 'Quor! Diagnostic Information <br>";
    std::string delivered;
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::vector<std::string> calls = rig->PageCalls();
            auto opened = std::find(calls.begin(), calls.end(), empty);
            auto found =
                std::find_if(opened, calls.end(), [&](const std::string& call) { return call.rfind(report, 0) == 0; });
            if (opened == calls.end() || found == calls.end())
                return false;
            delivered = *found;
            return true;
        },
        30000));
    // Taken from the running program: its manifest, its service's host, its panels.
    for (const char* part : {"Manifest Version: test-1<br>", "<br>Ping to LA (127.0.0.1): ",
                             "<br>-== Active Transfers ==-<br><br>No active downloads<br><br>-== Games ==-<br>",
                             "<br>Game name : Space Game<br>"})
        EXPECT_NE(delivered.find(part), std::string::npos) << part << " in " << delivered;
}

TEST_F(TrayTest, ExitEndsTheProgramNoSoonerThan900Milliseconds) {
    OpenMenu();
    auto chosen = std::chrono::steady_clock::now();
    // Three Downs pass over the separator and reach Exit.
    Xdotool({"key", "Down", "Down", "Down", "Return"});
    EXPECT_EQ(program->WaitForExit(), 0) << program->Output();
    EXPECT_GE(std::chrono::steady_clock::now() - chosen, std::chrono::milliseconds(900));
    EXPECT_EQ(rig->Activity().back(), "exit");
    // The choice was reported before the end.
    bool reported = false;
    for (const auto& request : rig->service.RequestsFor("/quor/t.php"))
        reported |= request.query.find("action=OnExitClick") != std::string::npos;
    EXPECT_TRUE(reported);
}

TEST_F(TrayTest, LeftClickRestoresAndARightClickRecordsNothing) {
    OpenMenu();
    CloseMenu();
    // Button 1, a left click, on the same point once the menu is gone.
    Xdotool({"mousemove", iconX, iconY, "click", "1"});
    ASSERT_TRUE(rig->WaitForActivity("restore"));
    EXPECT_TRUE(WaitUntil(MainWindowVisible, 10000));
    EXPECT_TRUE(PageCallSeen("$('#main-content').brq('trackEvent', 'SystemTrayIcon', 'OnMaximize', '', -1);"));
    for (const std::string& call : rig->PageCalls())
        EXPECT_EQ(call.find("OnRightClick"), std::string::npos);
    // Exactly two SystemTrayIcon page calls are made over the whole run, so the right click that
    // opened the menu added none.
    size_t events = 0;
    for (const std::string& call : rig->PageCalls())
        events += call.find("'SystemTrayIcon'") != std::string::npos;
    EXPECT_EQ(events, 2u);  // OnMinimize at the start, OnMaximize now
}

// Without a notification area the window is never hidden where nobody can reach it.
TEST(SystemTrayIcon, WithoutATrayHostTheWindowStaysReachable) {
    // No trayer is started here, so the program has no tray host and iconizes instead of hiding.
    TestEnvironment env;
    ProgramRig rig(env);
    auto program = rig.StartFirst({"/silent"});
    ASSERT_TRUE(program->IsRunning()) << program->Output();
    EXPECT_TRUE(rig.WaitForActivity("iconize"));
    // Xvfb has no window manager to minimise it, so it is simply still there.
    EXPECT_TRUE(MainWindowVisible());
}

}  // namespace
