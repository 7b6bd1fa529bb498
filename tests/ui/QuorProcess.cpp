/*
 * Starts a program with posix_spawn as the leader of a new process group, standard input from
 * /dev/null and standard output and error both into one memfd. Its environment is the parent's,
 * minus any variable the extras name, with the extras appended. WaitForExit polls waitpid without
 * blocking and, once the child is reaped, kills the rest of its group and keeps the exit code;
 * IsRunning, Kill and the destructor all go through it, and Output rereads the memfd from its
 * start.
 */
#include "tests/ui/QuorProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

std::string QuorProcess::ProgramPath() {
    // QUOR_BINARY_DIR comes from the build as a macro.
    return std::string(QUOR_BINARY_DIR) + "/app/Quor";
}

QuorProcess::QuorProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
                         std::string program) {
    // A file without a name: nothing stays behind, whatever ends the test.
    outputFd = memfd_create("quor-process-output", MFD_CLOEXEC);
    if (outputFd < 0)
        throw std::runtime_error("cannot make the output file of " + program);
    // argv[0] is both the name the program sees and the path spawned; posix_spawn does no PATH
    // search, so it must be a full or relative path.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);

    std::vector<std::string> env;
    // Names are compared up to the first '='. Example: extras {"DISPLAY=:5"} with DISPLAY=:0 in
    // environ drop DISPLAY=:0 and append DISPLAY=:5 at the end.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& extra : extraEnvironment)
            if (extra.substr(0, extra.find('=')) == name)
                replaced = true;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Order matters: the memfd goes onto 1 first, then 1 is copied onto 2, so both streams share
    // it; MFD_CLOEXEC closes only the original descriptor in the child, not these copies.
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group: the web view's helper processes go with it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's pid the group id, which is what kill(-pid, ...) relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    int rc = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // pid is set to -1 so nothing later waits or kills, and the descriptor is closed here because
    // no destructor runs after a throwing constructor.
    if (rc != 0) {
        pid = -1;
        close(outputFd);
        throw std::runtime_error("cannot start " + program);
    }
}

QuorProcess::~QuorProcess() {
    Kill();
    close(outputFd);
}

bool QuorProcess::IsRunning() {
    // The pid check tells a child that never started, where WaitForExit also gives -1, from one
    // that has exited.
    return WaitForExit(0) == -1 && pid > 0;
}

int QuorProcess::WaitForExit(int timeoutMs) {
    // Once reaped, repeated calls return the stored code.
    if (pid <= 0)
        return exitCode;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // Example: a child ended by SIGKILL (9) gives 137.
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // The group keeps the leader's pid as its id, so this reaches any members still alive
            // after the leader exits.
            kill(-pid, SIGKILL);  // what it left behind in its group
            pid = -1;
            return exitCode;
        }
        // A waitpid failure other than an interrupted call returns the stored code without waiting
        // further.
        if (done < 0 && errno != EINTR)
            return exitCode;
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void QuorProcess::Kill() {
    if (pid <= 0)
        return;
    kill(-pid, SIGKILL);
    // Signals the group, then the child itself; the wait reaps it and records 128 plus the signal.
    kill(pid, SIGKILL);
    WaitForExit(10000);
}

// pread with its own offset is used because the descriptors share a file position with the child's
// writes, which has moved to the end.
std::string QuorProcess::Output() const {
    std::string text;
    char buffer[65536];
    for (off_t at = 0;;) {
        ssize_t n = pread(outputFd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
}
