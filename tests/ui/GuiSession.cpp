/*
 * Keeps one Xvfb display and one wx application for the whole test process in file-level statics,
 * each started lazily on first use. EnsureDisplay makes the display and names it in DISPLAY,
 * Ensure adds the toolkit on top, and RunUntil and RunFor pump the event loop by hand rather than
 * through wxApp's own main loop. Before the toolkit starts, GLib is made to cache its home and XDG
 * folders inside a fresh temporary folder, and the test's variables are put back straight after.
 * End deletes the display and removes that folder.
 */
#include "tests/ui/GuiSession.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <glib.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include "tests/ui/XvfbDisplay.h"

namespace {

// OnInit only returns true, so CallOnInit succeeds without making any window; the tests make their
// frames themselves.
class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Made by EnsureDisplay on first need and deleted by End; while null, Display() gives an empty
// string.
XvfbDisplay* display = nullptr;
// Non-null marks the toolkit as started, so Ensure returns early on every later call.
wxGUIEventLoop* loop = nullptr;
// Empty until the toolkit has started; End removes the folder only when it is set.
std::string userFolder;

// GLib reads the user's folders once a process, and WebKit, GSettings and the
// file chooser write into them for the rest of the run: the folders of the test
// that happened to start the toolkit, removed with that test, would be made
// anew after it and stay. The toolkit gets folders of the session's own.
void GiveTheToolkitFoldersOfItsOwn() {
    // mkdtemp replaces the trailing XXXXXX in place, which is why it gets the string's writable
    // buffer.
    std::string folder = (std::filesystem::temp_directory_path() / "quor-gui-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        throw std::runtime_error("cannot make the toolkit's folder");
    userFolder = folder;
    std::filesystem::create_directories(folder + "/runtime");
    // owner_all is mode 0700, the private mode the XDG base directory rules ask of a runtime
    // folder.
    std::filesystem::permissions(folder + "/runtime", std::filesystem::perms::owner_all);
    const std::pair<const char*, std::string> variables[] = {
        {"HOME", folder},
        {"XDG_CACHE_HOME", folder + "/.cache"},
        {"XDG_CONFIG_HOME", folder + "/.config"},
        {"XDG_DATA_HOME", folder + "/.local/share"},
        {"XDG_STATE_HOME", folder + "/.local/state"},
        {"XDG_RUNTIME_DIR", folder + "/runtime"},
    };
    // One entry per variable, in the same order, holding the old value or nullopt, so the
    // restoring loop can index both arrays with the same i.
    std::vector<std::optional<std::string>> saved;
    for (const auto& [name, value] : variables) {
        const char* old = std::getenv(name);
        saved.push_back(old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
    // Each getter caches its answer for the process on its first call, so calling them while the
    // variables point at the new folder fixes those folders for the rest of the run.
    g_get_home_dir();
    g_get_user_cache_dir();
    g_get_user_config_dir();
    g_get_user_data_dir();
    g_get_user_state_dir();
    g_get_user_runtime_dir();
    // The test's own environment again.
    for (size_t i = 0; i < saved.size(); ++i) {
        // nullopt means the variable was absent, so it is removed rather than set to an empty
        // value.
        if (saved[i])
            setenv(variables[i].first, saved[i]->c_str(), 1);
        else
            unsetenv(variables[i].first);
    }
}

}  // namespace

void GuiSession::EnsureDisplay() {
    if (!display)
        display = new XvfbDisplay();
    // Again each time: a test's environment ends with the variables it found.
    const char* named = std::getenv("DISPLAY");
    if (!named || display->Name() != named)
        setenv("DISPLAY", display->Name().c_str(), 1);
}

void GuiSession::Ensure() {
    EnsureDisplay();
    if (loop)
        return;
    // Must come before wxEntryStart, since starting GTK is what would otherwise make GLib look its
    // folders up from the test's environment.
    GiveTheToolkitFoldersOfItsOwn();
    wxApp::SetInstance(new TestApp());
    // Kept static so argc and argv outlive this call.
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        throw std::runtime_error("the toolkit did not start on " + display->Name());
    // SetActiveTarget returns the previous target, which is deleted here.
    delete wxLog::SetActiveTarget(new wxLogStderr());
    loop = new wxGUIEventLoop();
    // Registered as the active loop although Run() is never called; RunUntil drives it one
    // dispatch at a time.
    wxEventLoopBase::SetActive(loop);
}

std::string GuiSession::Display() {
    return display ? display->Name() : std::string();
}

std::string GuiSession::UserFolder() {
    return userFolder;
}

// done is checked before each round, so a condition that already holds returns true without
// dispatching; otherwise each round waits up to 10 ms for an event, then handles pending events
// and idle handlers.
bool GuiSession::RunUntil(const std::function<bool()>& done, int timeoutMs) {
    Ensure();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        loop->DispatchTimeout(10);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

void GuiSession::RunFor(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The extra second gives the condition's own clock room to end the loop before RunUntil's
    // timeout does; the result is not needed.
    RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, ms + 1000);
}

// Example: XDG_DATA_DIRS "/env/share" becomes "/env/share:/usr/local/share:/usr/share"; unset or
// empty gives "/usr/local/share:/usr/share"; a value already containing "/usr/share" anywhere is
// left as it is.
void GuiSession::UseSystemMimeTypes() {
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string value = dirs && *dirs ? std::string(dirs) + ":" : std::string();
    if (value.find("/usr/share") == std::string::npos)
        setenv("XDG_DATA_DIRS", (value + "/usr/local/share:/usr/share").c_str(), 1);
}

void GuiSession::End() {
    delete display;
    display = nullptr;
    if (!userFolder.empty()) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing at the program's end.
        std::filesystem::remove_all(userFolder, ec);
    }
}
