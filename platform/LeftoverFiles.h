#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// A writer keeps its work beside the file it writes, under the name
// "<target>.<kind>-<pid>-<n>", until it renames or removes it. A process killed
// in between leaves that file behind for ever unless a later writer removes it.
//
// Which of those files are leftovers. The folder may be shared with writers
// this process cannot see: another user's, one in a sandbox (a pid namespace of
// its own, whose pid numbers mean nothing here), one on another machine (a
// network share). A pid that runs in no namespace visible from here is either
// a writer that ended or one of those, and its number cannot tell which. So a
// file is removed only when all of these hold:
//  - it is not a folder, and it belongs to this process's user (another
//    user's file is theirs, whatever its pid);
//  - its pid is not this process's;
//  - no process runs under its pid, in this pid namespace or in one below it
//    (a sandbox started from here, whose processes are seen from here under
//    their numbers of their own): a running one may be its writer;
//  - its writer's end can be judged: this process runs in the machine's first
//    pid namespace, so every process of the machine is seen from here, and the
//    folder lies on a file system of this machine's own disks or memory, so no
//    other machine writes there. Where that does not hold, the file must not
//    have changed for kUnjudgedLeftoverAge (by the later of its modification
//    and change times, the latter of which no writer can set back): a writer
//    changes its work far more often than that while it runs.
// A machine that serves the folder to others (its own NFS export) cannot see
// their writers; nothing here tells such a folder apart. Nor can a file be
// removed by what was looked at: in a folder without the sticky bit another
// user may rename a file of theirs onto the name between the look and the
// removal (the sticky bit, which shared folders have, forbids that).
inline constexpr std::chrono::seconds kUnjudgedLeftoverAge = std::chrono::hours(1);

struct LeftoverFile {
    std::string target;  // the name of the file it was written for
    std::string kind;    // what the writer calls it: "tmp", "part", "repair"
    long pid = 0;        // the process that wrote it
};

// The parts of a name of that form; nullopt for any other name.
std::optional<LeftoverFile> ParseLeftoverName(const std::string& fileName);

// Whether the end of every writer in folder can be judged from here (above).
bool WritersJudgedIn(const std::string& folder);

// Removes, directly in folder, each leftover (above) whose name has that form
// and that `wanted` accepts (given the parts and the whole path). `now` is the
// time its age is counted to.
void RemoveLeftovers(const std::string& folder,
                     const std::function<bool(const LeftoverFile& file, const std::string& path)>& wanted,
                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// A new, empty work file of this process for target ("<target>.<kind>-<pid>-<n>"),
// made exclusively and never through a link, once the leftovers of the same
// target and kind are removed. Its descriptor, open for writing, and its path;
// a descriptor of -1 and an errno value when none could be made.
struct WorkFile {
    int fd = -1;
    std::string path;
    int error = 0;
};
WorkFile CreateWorkFile(const std::string& target, const std::string& kind, unsigned mode);

}  // namespace platform
