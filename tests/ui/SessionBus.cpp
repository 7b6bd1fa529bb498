/*
 * Runs a private D-Bus session daemon through dbus-run-session with a generated configuration, and
 * a Python StatusNotifierWatcher script under it. The script reports through files in one folder:
 * an address, an events log and an item description, which this class rereads on every query.
 * LastItem parses the item file, WaitForEvent and WaitForProperty poll these files with WaitUntil,
 * and Call and Click invoke methods on the registered item through gdbus, with Variable() naming
 * the bus in gdbus's environment.
 */
#include "tests/ui/SessionBus.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/TestEnvironment.h"
#include "tests/fixtures/WaitUntil.h"

namespace {

const std::string kWatcher = std::string(QUOR_SOURCE_DIR) + "/tests/ui/StatusNotifierWatcher.py";

// The stock session configuration with the socket in the given folder: the
// stock one makes it in /tmp, where a daemon killed with its test leaves it.
std::string BusConfiguration(const std::string& socketFolder) {
    // listen unix:dir= has the daemon make its socket inside socketFolder, which goes with the
    // test's folder; the policy lets any connection own any name and send anywhere.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <keep_umask/>\n"
           "  <listen>unix:dir=" +
           socketFolder +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <standard_session_servicedirs/>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

}  // namespace

SessionBus::SessionBus(TestEnvironment& env, Watcher watcher) {
    folder = env.Path("session-bus");
    std::string config = env.WriteFile("session-bus/bus.conf", BusConfiguration(folder));
    // Everything after "--" is the command dbus-run-session runs on the new bus: the watcher,
    // given the folder it writes into.
    std::vector<std::string> arguments{"--config-file=" + config, "--", "/usr/bin/python3", kWatcher, folder};
    // The default watcher gets no extra flag.
    if (watcher == Watcher::Absent)
        arguments.push_back("--no-watcher");
    else if (watcher == Watcher::RefusesFirstItem)
        arguments.push_back("--refuse-first");
    session = std::make_unique<QuorProcess>(arguments, std::vector<std::string>{}, "/usr/bin/dbus-run-session");
    std::string file = folder + "/address";
    // Stops waiting when the address appears or the session dies; the second check tells the two
    // apart, so an early exit throws with what it printed.
    if (!WaitUntil([&] { return std::filesystem::exists(file) || !session->IsRunning(); }, 20000) ||
        !std::filesystem::exists(file))
        throw std::runtime_error("no session bus: " + session->Output());
    address = TestEnvironment::ReadFile(file);
}

void SessionBus::StartWatcher() {
    // The old address is removed so the wait below sees only the file the new watcher writes.
    std::filesystem::remove(folder + "/address");
    lateWatcher = std::make_unique<QuorProcess>(std::vector<std::string>{kWatcher, folder},
                                                std::vector<std::string>{Variable()}, "/usr/bin/python3");
    if (!WaitUntil([&] { return std::filesystem::exists(folder + "/address"); }, 20000))
        throw std::runtime_error("no watcher: " + lateWatcher->Output());
}

std::vector<std::string> SessionBus::Events() const {
    return TestEnvironment::ReadLines(folder + "/events");
}

bool SessionBus::WaitForEvent(const std::string& line, int timeoutMs) const {
    return WaitUntil(
        [&] {
            std::vector<std::string> events = Events();
            return std::find(events.begin(), events.end(), line) != events.end();
        },
        timeoutMs);
}

SessionBus::Item SessionBus::LastItem() const {
    Item item;
    // Lines read "item NAME PATH", "property NAME VALUE" or "menu ID TYPE VISIBLE LABEL"; later
    // item and property lines overwrite earlier ones, menu lines append, and other kinds are
    // skipped.
    for (const std::string& line : TestEnvironment::ReadLines(folder + "/item")) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "item") {
            in >> item.name >> item.path;
        } else if (kind == "property") {
            std::string name, value;
            in >> name;
            // Skips the one space after the name so the rest of the line, inner spaces included,
            // is the value: "property Status Active now" gives Status = "Active now".
            in.get();
            std::getline(in, value);
            item.properties[name] = value;
        } else if (kind == "menu") {
            MenuEntry entry;
            int visible = 0;
            in >> entry.id >> entry.type >> visible;
            // Any nonzero number counts as visible.
            entry.visible = visible != 0;
            in.get();
            std::getline(in, entry.label);
            item.menu.push_back(entry);
        }
    }
    return item;
}

bool SessionBus::WaitForProperty(const std::string& name, const std::string& value, int timeoutMs) const {
    return WaitUntil(
        [&] {
            Item item = LastItem();
            auto found = item.properties.find(name);
            return found != item.properties.end() && found->second == value;
        },
        timeoutMs);
}

bool SessionBus::Call(const std::string& object, const std::string& method,
                      const std::vector<std::string>& arguments) const {
    Item item = LastItem();
    // No item registered yet, so nothing is called.
    if (item.name.empty())
        return false;
    // env sets the bus variable for gdbus alone, leaving the test's environment unchanged.
    std::vector<std::string> argv{"/usr/bin/env", Variable(),      "/usr/bin/gdbus", "call",     "--session", "--dest",
                                  item.name,      "--object-path", object,           "--method", method};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Success means only that gdbus exited with code 0.
    return ChildProcess::Run(argv).exitCode == 0;
}

bool SessionBus::Click(const std::string& label) const {
    // The watcher reads the menu a moment after the item registers.
    Item item;
    // Points into item.menu, so it stays valid only until item is reassigned; with repeated labels
    // the last entry wins.
    const MenuEntry* found = nullptr;
    WaitUntil(
        [&] {
            item = LastItem();
            found = nullptr;
            for (const MenuEntry& entry : item.menu)
                if (entry.label == label)
                    found = &entry;
            return found != nullptr;
        },
        10000);
    if (!found)
        return false;
    // The Menu property holds the menu's object path; the arguments are the entry id, the event
    // name, a variant payload and a timestamp.
    return Call(item.properties["Menu"], "com.canonical.dbusmenu.Event",
                {std::to_string(found->id), "clicked", "<0>", "0"});
}
