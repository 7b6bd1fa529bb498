// A process of a pid namespace of its own, as a sandboxed launcher's are, for the
// tests of leftover work files; started through unshare(1) as its namespace's
// first process:
//   leftover_child remove FOLDER SECONDS_LATER
//       prints "judged" or "not judged" (whether writers' ends can be judged in
//       FOLDER from here), then removes the leftovers of FOLDER as if the clock
//       were that much later
//   leftover_child write FOLDER ID
//       a writer that runs as process ID of the namespace (ID > 1; needs the
//       right to set the namespace's next id): makes its work file for
//       FOLDER/work and keeps it, as one killed would, ending when FOLDER/go
//       exists (a minute at most)
// Exit status 0 when it did that, 2 on a wrong command line, 3 when it could not.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/LeftoverFiles.h"

namespace {

int Remove(const std::string& folder, long secondsLater) {
    std::printf("%s\n", platform::WritersJudgedIn(folder) ? "judged" : "not judged");
    std::fflush(stdout);
    platform::RemoveLeftovers(
        folder, [](const platform::LeftoverFile&, const std::string&) { return true; },
        std::chrono::system_clock::now() + std::chrono::seconds(secondsLater));
    return 0;
}

int Write(const std::string& folder, long id) {
    FILE* next = std::fopen("/proc/sys/kernel/ns_last_pid", "w");
    if (!next)
        return 3;
    const bool set = std::fprintf(next, "%ld", id - 1) > 0;
    if (std::fclose(next) != 0 || !set)
        return 3;
    const pid_t writer = fork();
    if (writer < 0)
        return 3;
    if (writer == 0) {
        if (getpid() != id)
            _exit(3);
        const platform::WorkFile work = platform::CreateWorkFile(folder + "/work", "tmp", 0600);
        if (work.fd < 0)
            _exit(3);
        const std::string go = folder + "/go";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (access(go.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        _exit(0);
    }
    int status = 0;
    if (waitpid(writer, &status, 0) != writer)
        return 3;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "remove") == 0)
        return Remove(argv[2], std::strtol(argv[3], nullptr, 10));
    if (argc == 4 && std::strcmp(argv[1], "write") == 0 && std::strtol(argv[3], nullptr, 10) > 1)
        return Write(argv[2], std::strtol(argv[3], nullptr, 10));
    std::fprintf(stderr, "usage: %s remove FOLDER SECONDS_LATER | write FOLDER ID\n", argv[0]);
    return 2;
}
