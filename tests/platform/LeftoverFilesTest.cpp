#include "platform/LeftoverFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/TestEnvironment.h"
#include "tests/fixtures/WaitUntil.h"

namespace fs = std::filesystem;

namespace {

const std::string kChild = std::string(QUOR_BINARY_DIR) + "/tests/programs/leftover_child";
const char kUnshare[] = "/usr/bin/unshare";
constexpr uid_t kNobody = 65534;
constexpr long kHour = 3600;

bool AnyLeftover(const platform::LeftoverFile&, const std::string&) {
    return true;
}

// A command line that runs argv as the first process of a pid namespace of its
// own, with a /proc of its own, as a sandbox has: as root directly, else in a
// user namespace of its own where this user is root.
std::vector<std::string> InOwnPidNamespace(const std::vector<std::string>& argv) {
    std::vector<std::string> line = {kUnshare};
    if (geteuid() != 0)
        line.insert(line.end(), {"--user", "--map-root-user"});
    line.insert(line.end(), {"--pid", "--fork", "--mount-proc"});
    line.insert(line.end(), argv.begin(), argv.end());
    return line;
}

// Whether a pid namespace of its own can be had here (unshare(1), and the right to use it).
bool OwnPidNamespacesWork() {
    return access(kUnshare, X_OK) == 0 && ChildProcess::Run(InOwnPidNamespace({"/bin/true"})).exitCode == 0;
}

// An id that no process has, near the top of the ids in use on this machine.
long UnusedPid() {
    long max = 32768;
    std::ifstream("/proc/sys/kernel/pid_max") >> max;
    for (long pid = max - 1 - getpid() % 1000; pid > 300; --pid)
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            return pid;
    return 0;
}

// A child process that runs until the end of the test.
struct RunningProcess {
    const pid_t pid = fork();
    RunningProcess() {
        if (pid == 0) {
            pause();
            _exit(0);
        }
    }
    ~RunningProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

std::string Name(long pid, int n = 0) {
    return "state.reg.tmp-" + std::to_string(pid) + "-" + std::to_string(n);
}

// The files laid out for one case, and whether each is still there after.
struct Row {
    const char* what;
    std::string name;
    bool kept;
    bool folder = false;
    bool anotherUser = false;
};

void LayOut(TestEnvironment& env, const Row& row) {
    const std::string path = env.Path("shared/" + row.name);
    if (row.folder) {
        fs::create_directories(path);
    } else {
        env.WriteFile("shared/" + row.name, "half");
    }
    if (row.anotherUser) {
        ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0) << row.what;
    }
}

void ExpectKept(TestEnvironment& env, const std::vector<Row>& rows, const std::string& when) {
    for (const Row& row : rows) {
        EXPECT_EQ(fs::exists(fs::symlink_status(env.Path("shared/" + row.name))), row.kept)
            << row.what << " (" << when << ")";
    }
}

}  // namespace

TEST(LeftoverFiles, NamesOfWorkFiles) {
    struct Case {
        const char* name;
        bool matches;
        const char* target;
        const char* kind;
        long pid;
    };
    const Case cases[] = {
        {"hkcu.reg.tmp-12-3", true, "hkcu.reg", "tmp", 12},
        {"my file.pak.part-7-0", true, "my file.pak", "part", 7},
        {"a.b.repair-5-0.part-6-1", true, "a.b.repair-5-0", "part", 6},
        {"hkcu.reg.tmp-12", false, "", "", 0},
        {"hkcu.reg.tmp--3", false, "", "", 0},
        {".tmp-1-2", false, "", "", 0},
        {"hkcu.reg.-1-2", false, "", "", 0},
        {"hkcu.reg.tmp-1x-2", false, "", "", 0},
        {"hkcu.reg.tmp-99999999999999999999-1", false, "", "", 0},
    };
    for (const Case& c : cases) {
        std::optional<platform::LeftoverFile> file = platform::ParseLeftoverName(c.name);
        ASSERT_EQ(file.has_value(), c.matches) << c.name;
        if (file) {
            EXPECT_EQ(file->target, c.target) << c.name;
            EXPECT_EQ(file->kind, c.kind) << c.name;
            EXPECT_EQ(file->pid, c.pid) << c.name;
        }
    }
}

// Where every writer would be seen (the machine's first pid namespace, a local
// disk): a leftover is this user's file of a process that has ended, nothing else.
TEST(LeftoverFiles, OnlyThisUsersFilesOfEndedProcessesAreRemoved) {
    TestEnvironment env;
    fs::create_directories(env.Path("shared"));
    if (!platform::WritersJudgedIn(env.Path("shared")))
        GTEST_SKIP() << "this test runs in a pid namespace of its own or on a file system others may share: "
                        "no writer's end can be judged here (the next test covers that)";
    const long ended = ChildProcess::EndedPid();
    std::vector<Row> rows = {
        {"this user's, of an ended process", Name(ended), false},
        {"this user's, of an ended process, under another target", "other.bin.tmp-" + std::to_string(ended) + "-4",
         false},
        {"this user's, of a running process", Name(getppid()), true},
        {"this process's own", Name(getpid()), true},
        {"a folder of an ended process", Name(ended, 1), true, true},
    };
    if (geteuid() == 0)
        rows.push_back({"another user's, of an ended process", Name(ended, 2), true, false, true});
    for (const Row& row : rows)
        LayOut(env, row);
    platform::RemoveLeftovers(env.Path("shared"), AnyLeftover);
    ExpectKept(env, rows, "removed at once");
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's file needs root to lay out; the rest was shown";
}

// A writer in a sandbox (a pid namespace of its own) writes under its id
// there, which runs nowhere here: from here it is seen running all the same,
// and its work is kept until it has ended.
TEST(LeftoverFiles, TheWorkOfAWriterInASandboxIsKeptWhileItRuns) {
    TestEnvironment env;
    fs::create_directories(env.Path("shared"));
    if (geteuid() != 0 || !OwnPidNamespacesWork())
        GTEST_SKIP() << "a sandbox whose writer has a chosen id needs root and unshare(1)";
    if (!platform::WritersJudgedIn(env.Path("shared")))
        GTEST_SKIP() << "no writer's end can be judged here (this test runs in a pid namespace of its own)";
    const long id = UnusedPid();
    ASSERT_GT(id, 0);
    const std::string work = env.Path("shared/work.tmp-" + std::to_string(id) + "-0");
    ChildProcess writer(InOwnPidNamespace({kChild, "write", env.Path("shared"), std::to_string(id)}));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(work); })) << writer.Wait().exitCode;

    platform::RemoveLeftovers(env.Path("shared"), AnyLeftover);
    EXPECT_TRUE(fs::exists(work)) << "the work of a writer that runs";

    env.WriteFile("shared/go", "");
    ChildProcess::Result ended = writer.Wait();
    ASSERT_EQ(ended.exitCode, 0) << ended.err;
    ASSERT_TRUE(fs::exists(work)) << "left as a killed writer leaves it";
    platform::RemoveLeftovers(env.Path("shared"), AnyLeftover);
    EXPECT_FALSE(fs::exists(work)) << "the work of a writer that has ended";
}

// Seen from inside a sandbox, the writers outside cannot be seen: an id that
// runs nowhere there may be one of theirs, running. Such work is removed only
// once it has not changed for an hour.
TEST(LeftoverFiles, WhereWritersCannotBeSeenOnlyWorkUnchangedForAnHourIsRemoved) {
    TestEnvironment env;
    fs::create_directories(env.Path("shared"));
    if (!OwnPidNamespacesWork())
        GTEST_SKIP() << "no pid namespace of its own can be made here (unshare(1), root or user namespaces)";
    const long ended = ChildProcess::EndedPid();
    const RunningProcess outside;  // a writer that runs outside the sandbox
    std::vector<Row> rows = {
        {"this user's, of a process running outside", Name(outside.pid), true},
        {"this user's, of an ended process", Name(ended), true},
        {"a folder of an ended process", Name(ended, 1), true, true},
    };
    if (geteuid() == 0)
        rows.push_back({"another user's, of an ended process", Name(ended, 2), true, false, true});
    for (const Row& row : rows)
        LayOut(env, row);

    struct Step {
        const char* when;
        long secondsLater;
        bool removesThisUsersFiles;
    };
    const Step steps[] = {
        {"at once", 0, false},
        {"ten minutes short of the hour", kHour - 600, false},
        {"a minute past the hour", kHour + 60, true},
    };
    for (const Step& step : steps) {
        ChildProcess::Result run = ChildProcess::Run(
            InOwnPidNamespace({kChild, "remove", env.Path("shared"), std::to_string(step.secondsLater)}));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "not judged\n") << step.when;
        if (step.removesThisUsersFiles) {
            rows[0].kept = false;
            rows[1].kept = false;
        }
        ExpectKept(env, rows, step.when);
    }
}

// A work file of this process is its own, made anew beside an ended writer's
// leftover, which goes first; a name a leftover of this process's id holds is
// passed over.
TEST(LeftoverFiles, AWorkFileIsMadeAnewOnceTheLeftoversAreGone) {
    TestEnvironment env;
    fs::create_directories(env.Path("shared"));
    const bool judged = platform::WritersJudgedIn(env.Path("shared"));
    const std::string ended =
        env.WriteFile("shared/state.reg.tmp-" + std::to_string(ChildProcess::EndedPid()) + "-0", "x");
    const std::string otherKind =
        env.WriteFile("shared/state.reg.part-" + std::to_string(ChildProcess::EndedPid()) + "-0", "x");
    // The next eight names this process would try are taken: the counter runs on
    // from what the process made before, so learn where it stands first.
    platform::WorkFile probe = platform::CreateWorkFile(env.Path("shared/probe"), "tmp", 0600);
    ASSERT_GE(probe.fd, 0) << probe.error;
    close(probe.fd);
    const unsigned long next = std::stoul(probe.path.substr(probe.path.rfind('-') + 1)) + 1;
    std::vector<std::string> taken;
    for (unsigned long n = next; n < next + 8; ++n)
        taken.push_back(
            env.WriteFile("shared/state.reg.tmp-" + std::to_string(getpid()) + "-" + std::to_string(n), "x"));

    platform::WorkFile work = platform::CreateWorkFile(env.Path("shared/state.reg"), "tmp", 0600);
    ASSERT_GE(work.fd, 0) << work.error;
    close(work.fd);
    std::optional<platform::LeftoverFile> parts = platform::ParseLeftoverName(fs::path(work.path).filename());
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->target, "state.reg");
    EXPECT_EQ(parts->kind, "tmp");
    EXPECT_EQ(parts->pid, getpid());
    EXPECT_EQ(work.path.substr(work.path.rfind('-') + 1), std::to_string(next + 8)) << "past the taken names";
    EXPECT_EQ(TestEnvironment::ReadFile(work.path), "");
    struct stat st {};
    ASSERT_EQ(stat(work.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const std::string& name : taken)
        EXPECT_EQ(TestEnvironment::ReadFile(name), "x") << name;
    EXPECT_TRUE(fs::exists(otherKind));
    EXPECT_EQ(fs::exists(ended), !judged);

    // A folder that cannot be written in gives its error.
    platform::WorkFile none = platform::CreateWorkFile(env.Path("missing/state.reg"), "tmp", 0600);
    EXPECT_EQ(none.fd, -1);
    EXPECT_EQ(none.error, ENOENT);
}
