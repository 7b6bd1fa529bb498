/*
 * Sets up a sandbox for end-to-end runs of Quor. It starts a demo publisher and builds a program
 * folder from the build's app output plus a scripted page. It also adds a fake xdg-open that only
 * logs its arguments, and sets the environment that every Quor process receives. The constructor
 * has to finish first, because Start relies on the program folder and environment it sets up.
 * Tests then start processes and read the outcome from the page-call log, the opener log and the
 * publisher's per-game records.
 */
#include "tests/e2e/RoadRig.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/TestEnvironment.h"
#include "tests/fixtures/WaitUntil.h"

namespace fs = std::filesystem;

namespace {

// Only page-call log lines beginning with this mark count as delivered calls, and Calls strips the
// mark off.
constexpr const char* kDelivered = "delivered ";
// States appends the game id and ", '" to this, then reads the number that follows.
constexpr const char* kStatePrefix = "$('#main-content').brq('setGamePanelState', ";

// Creates the folder and any parents, tolerating one that already exists, and returns the path so
// it can be used inside the member initializer list.
std::string Made(const std::string& folder) {
    fs::create_directories(folder);
    return folder;
}

// Quor by a hard link where the file system allows one (the build's own binary
// stays where it is), else a copy: the program folder is where the binary is.
void PlaceProgram(const std::string& from, const std::string& to) {
    std::error_code ec;
    // The error_code overloads report failure instead of throwing, so the copy runs only when the
    // link failed, and a failed copy throws with the reason.
    fs::create_hard_link(from, to, ec);
    if (ec)
        fs::copy_file(from, to, ec);
    if (ec)
        throw std::runtime_error("cannot place " + from + " at " + to + ": " + ec.message());
}

}  // namespace

RoadRig::RoadRig(const std::vector<std::string>& publisherOptions)
    : publisher(Made(env.Path("publisher")), publisherOptions) {
    // A publisher that is not ready aborts the rig and shows its stderr.
    if (!publisher.Ready())
        throw std::runtime_error("the demo publisher did not start: " +
                                 TestEnvironment::ReadFile(env.Path("publisher/stderr")));
    // The program folder: Quor, its configuration and images, the scripted page.
    const std::string built = std::string(QUOR_BINARY_DIR) + "/app/";
    programFolder = Made(env.Path("program")) + "/";
    PlaceProgram(built + "Quor", programFolder + "Quor");
    fs::copy_file(built + "config.xml", programFolder + "config.xml");
    fs::copy(built + "resources", programFolder + "resources", fs::copy_options::recursive);
    fs::copy_file(std::string(QUOR_SOURCE_DIR) + "/tests/e2e/page/brq_interface.html",
                  programFolder + "brq_interface.html");
    // Writes a script.js holding only a newline, so the file exists even when a test sets no
    // script.
    SetScript("");

    // A browser is never started: xdg-open notes what it was given.
    openedLog = env.Path("xdg-open.log");
    // Each call appends all its arguments, joined by spaces, as one line; Opened returns these
    // lines.
    std::string opener = env.WriteFile("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + openedLog + "'\n");
    // The script must be executable to be found through PATH.
    chmod(opener.c_str(), 0755);

    pageCallLog = env.Path("page-calls.log");
    activityLog = env.Path("activity.log");
    const char* path = std::getenv("PATH");
    // WebKit tells a page's type from the MIME database of XDG_DATA_DIRS.
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    environment = {
        "DISPLAY=" + display.Name(),
        "PATH=" + env.Path("bin") + ":" + (path ? path : "/usr/bin:/bin"),
        "XDG_DATA_DIRS=" + std::string(dataDirs ? dataDirs : "") + ":/usr/local/share:/usr/share",
        "QUOR_SERVICE_URL=" + publisher.Base(),
        "QUOR_PAGE_CALL_LOG=" + pageCallLog,
        "QUOR_ACTIVITY_LOG=" + activityLog,
    };
}

const DemoGame& RoadRig::Game(const std::string& name) {
    const DemoGame* game = DemoGame::Find(name);
    if (!game)
        throw std::runtime_error("no demo game " + name);
    return *game;
}

void RoadRig::SetScript(const std::string& script) {
    env.WriteFile("program/script.js", script + "\n");
}

std::unique_ptr<QuorProcess> RoadRig::Start(const std::vector<std::string>& arguments) const {
    return std::make_unique<QuorProcess>(arguments, environment, programFolder + "Quor");
}

std::vector<std::string> RoadRig::Calls() const {
    std::vector<std::string> calls;
    for (const std::string& line : TestEnvironment::ReadLines(pageCallLog))
        if (line.rfind(kDelivered, 0) == 0)
            calls.push_back(line.substr(std::string(kDelivered).size()));
    return calls;
}

// Returns the index of the first call at or after from that starts with prefix, or -1 on timeout.
// For example, with calls a, b1, b2, prefix b and from 2, the result is 2; passing a previous
// result plus one finds the next match.
int RoadRig::WaitForCall(const std::string& prefix, size_t from, int timeoutMs) const {
    int found = -1;
    WaitUntil(
        [&] {
            std::vector<std::string> calls = Calls();
            for (size_t i = from; i < calls.size(); ++i) {
                if (calls[i].rfind(prefix, 0) == 0) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

std::vector<int> RoadRig::States(int32_t gameId) const {
    // For game 7, a call ending in "7, '3')" yields 3, because atoi stops at the quote. Text that
    // is not a number yields 0.
    std::string prefix = kStatePrefix + std::to_string(gameId) + ", '";
    std::vector<int> states;
    for (const std::string& call : Calls())
        if (call.rfind(prefix, 0) == 0)
            states.push_back(std::atoi(call.c_str() + prefix.size()));
    return states;
}

bool RoadRig::WaitForStates(int32_t gameId, const std::vector<int>& run, int timeoutMs) const {
    return WaitUntil(
        [&] {
            std::vector<int> states = States(gameId);
            // Succeeds only once run appears as a contiguous stretch of the recorded states.
            return std::search(states.begin(), states.end(), run.begin(), run.end()) != states.end();
        },
        timeoutMs);
}

bool RoadRig::WaitForRequest(const std::string& part, int timeoutMs) const {
    return WaitUntil(
        [&] {
            std::vector<std::string> lines = Requests();
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& line) { return line.find(part) != std::string::npos; });
        },
        timeoutMs);
}

std::vector<std::string> RoadRig::Runs(const DemoGame& game) const {
    return TestEnvironment::ReadLines(publisher.RecordFolder() + "/" + game.slug + "-runs.log");
}

std::vector<std::string> RoadRig::Opened() const {
    return TestEnvironment::ReadLines(openedLog);
}

void RoadRig::InstallOutside(const DemoGame& game) const {
    std::string installer = publisher.DataFolder() + "/installers/" + game.slug + "/" + game.setupName;
    // Runs the publisher's installer directly, bypassing Quor; a nonzero exit throws with its
    // stderr.
    ChildProcess::Result run = ChildProcess::Run({installer});
    if (run.exitCode != 0)
        throw std::runtime_error("the installer of " + game.name + " failed: " + run.err);
}

std::string RoadRig::GameFolder(const DemoGame& game) const {
    return env.Path("home/Games/" + game.name) + "/";
}

std::string RoadRig::BuildFolder(const DemoGame& game, int build) const {
    return publisher.DataFolder() + "/builds/" + game.slug + "/" + std::to_string(build) + "/";
}

std::vector<std::pair<std::string, std::string>> FolderFiles(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    std::error_code ec;
    // An error while opening or advancing the iterator ends the walk quietly, and the files
    // gathered so far are returned.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file())
            files.emplace_back(fs::relative(it->path(), folder).string(), TestEnvironment::ReadFile(it->path()));
    }
    // Sorting by relative path lets two folders be compared regardless of directory order.
    std::sort(files.begin(), files.end());
    return files;
}
