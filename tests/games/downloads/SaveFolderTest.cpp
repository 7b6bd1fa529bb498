#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "core/settings/ConfigManager.h"
#include "core/settings/Prefs.h"
#include "games/downloads/DownloadLock.h"
#include "games/downloads/SaveFolder.h"
#include "games/downloads/TransferSettings.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/TestEnvironment.h"
#include "tests/fixtures/WaitUntil.h"

namespace fs = std::filesystem;

namespace {

std::string Folder(const TestEnvironment& env) {
    fs::create_directories(env.Path("save"));
    return env.Path("save") + "/";
}

TEST(DownloadLock, FirstStartWritesTheUserNameWithoutLineEnd) {
    TestEnvironment env;
    std::string folder = Folder(env);
    EXPECT_EQ(DownloadLock::Take(folder, "alice", {}), DownloadLock::Result::Owned);
    EXPECT_EQ(TestEnvironment::ReadFile(folder + "download.lock"), "alice");
    // Nothing of the exclusive creation is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(DownloadLock, ExistingLockIsJudgedByItsFirstLine) {
    struct Case {
        std::string content;
        DownloadLock::Result expected;
        std::string after;  // the lock afterwards
    } cases[] = {
        {"alice", DownloadLock::Result::Owned, "alice"},          // the same user, on every later start
        {"bob", DownloadLock::Result::OtherUser, "bob"},          // another user, even in an empty folder
        {"alice\n", DownloadLock::Result::OtherUser, "alice\n"},  // the line end takes part
        {"alice\r\n", DownloadLock::Result::OtherUser, "alice\r\n"},
        {"alic", DownloadLock::Result::OtherUser, "alic"},
        {"alice2", DownloadLock::Result::OtherUser, "alice2"},
        {"bob\nalice", DownloadLock::Result::OtherUser, "bob\nalice"},  // the first line only
        {std::string(300, 'a'), DownloadLock::Result::OtherUser, std::string(300, 'a')},
        // An empty lock counts as one's own, and is one's own from then on.
        {"", DownloadLock::Result::Owned, "alice"},
        {std::string(5, '\0'), DownloadLock::Result::Owned, "alice"},  // what reads as empty
    };
    for (const Case& c : cases) {
        TestEnvironment env;
        std::string folder = Folder(env);
        env.WriteFile("save/download.lock", c.content);
        EXPECT_EQ(DownloadLock::Take(folder, "alice", {}), c.expected) << "lock holds '" << c.content << "'";
        EXPECT_EQ(TestEnvironment::ReadFile(folder + "download.lock"), c.after) << "lock held '" << c.content << "'";
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "nothing beside it";
    }
}

// An empty lock, as a power cut may leave one, is claimed by the next start:
// the folder then belongs to that user and no other.
TEST(DownloadLock, AnEmptyLockLeftByAPowerCutIsClaimedByTheNextStart) {
    TestEnvironment env;
    std::string folder = Folder(env);
    env.WriteFile("save/download.lock", "");
    EXPECT_EQ(DownloadLock::Take(folder, "alice", {}), DownloadLock::Result::Owned);
    EXPECT_EQ(DownloadLock::Take(folder, "bob", {}), DownloadLock::Result::OtherUser);
    EXPECT_EQ(DownloadLock::Take(folder, "alice", {}), DownloadLock::Result::Owned);
    EXPECT_EQ(TestEnvironment::ReadFile(folder + "download.lock"), "alice");
}

// What a start killed between writing the lock's content and publishing it
// left beside the lock goes at the next start that writes one; a running
// process's stays, as does anything else.
TEST(DownloadLock, LeftoversOfAKilledStartAreRemoved) {
    for (bool emptyBefore : {false, true}) {
        TestEnvironment env;
        std::string folder = Folder(env);
        if (emptyBefore)
            env.WriteFile("save/download.lock", "");
        const std::string ended = "download.lock.new-" + std::to_string(ChildProcess::EndedPid()) + "-0";
        const std::string running = "download.lock.new-" + std::to_string(getppid()) + "-0";
        const std::string other = "game.exe.new-" + std::to_string(ChildProcess::EndedPid()) + "-0";
        for (const std::string& name : {ended, running, other})
            env.WriteFile("save/" + name, "alice");
        EXPECT_EQ(DownloadLock::Take(folder, "alice", {}), DownloadLock::Result::Owned);
        EXPECT_FALSE(fs::exists(folder + ended)) << emptyBefore;
        EXPECT_TRUE(fs::exists(folder + running)) << emptyBefore;
        EXPECT_TRUE(fs::exists(folder + other)) << emptyBefore;
        EXPECT_EQ(TestEnvironment::ReadFile(folder + "download.lock"), "alice");
    }
}

// A sync of the lock through the settings' seam: the file synced, whether the
// lock's name exists at that moment, and what it holds.
struct LockSync {
    std::string path;
    std::string content;  // of a file; "" for the folder
    std::optional<std::string> lock;
};

// The name reaches the disk before the link (or rename) that publishes it, the
// folder after it: a power cut leaves no lock, or one that names the user.
TEST(DownloadLock, TheNameIsSyncedBeforeTheLockIsPublishedAndTheFolderAfter) {
    for (bool emptyBefore : {false, true}) {
        SCOPED_TRACE(emptyBefore ? "claiming an empty lock" : "making the lock");
        TestEnvironment env;
        std::string folder = Folder(env);
        if (emptyBefore)
            env.WriteFile("save/download.lock", "");
        std::vector<LockSync> syncs;
        TransferSettings settings;
        settings.syncFile = [&](int fd) {
            std::error_code ec;
            LockSync sync{fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string(), {}, {}};
            if (!fs::is_directory(sync.path))
                sync.content = TestEnvironment::ReadFile(sync.path);
            if (fs::exists(folder + "download.lock"))
                sync.lock = TestEnvironment::ReadFile(folder + "download.lock");
            syncs.push_back(sync);
            return TransferSettings{}.SyncFile(fd);
        };
        EXPECT_EQ(DownloadLock::Take(folder, "alice", settings), DownloadLock::Result::Owned);
        ASSERT_EQ(syncs.size(), 2u);
        if (emptyBefore) {
            // Claimed in place: the very file that was found empty.
            EXPECT_EQ(syncs[0].path, fs::canonical(folder + "download.lock").string());
        } else {
            EXPECT_NE(syncs[0].path.find("download.lock.new-"), std::string::npos) << syncs[0].path;
            EXPECT_EQ(syncs[0].lock, std::nullopt) << "synced before it is linked";
        }
        EXPECT_EQ(syncs[0].content, "alice");
        EXPECT_EQ(syncs[1].path, fs::canonical(folder).string());
        EXPECT_EQ(syncs[1].lock, std::optional<std::string>("alice"));
    }
}

TEST(DownloadLock, OfTwoUsersStartingAtOnceOnlyOneOwnsTheFolder) {
    for (bool emptyBefore : {false, true}) {
        for (int round = 0; round < 50; ++round) {
            TestEnvironment env;
            std::string folder = Folder(env);
            if (emptyBefore)
                env.WriteFile("save/download.lock", "");
            std::atomic<bool> go{false};
            DownloadLock::Result a{}, b{};
            std::thread ta([&] {
                while (!go) {
                }
                a = DownloadLock::Take(folder, "alice", {});
            });
            std::thread tb([&] {
                while (!go) {
                }
                b = DownloadLock::Take(folder, "bob", {});
            });
            go = true;
            ta.join();
            tb.join();
            EXPECT_NE(a, b) << "round " << round << (emptyBefore ? ", empty lock" : "");
            std::string owner = TestEnvironment::ReadFile(folder + "download.lock");
            EXPECT_EQ(owner, a == DownloadLock::Result::Owned ? "alice" : "bob");
        }
    }
}

// While a claim's sync runs, another start resets the download (removing the
// empty lock) and, in one case, a third user takes the folder with a lock of
// its own. The claim changes nothing but the file it checked: the third user's
// lock stands, and the claimer reads whose it is.
TEST(DownloadLock, AClaimChangesNothingButTheLockItChecked) {
    struct Case {
        bool thirdUserTakesIt;
        DownloadLock::Result alice;
        std::string lock;
    } cases[] = {
        {true, DownloadLock::Result::OtherUser, "carol"},
        {false, DownloadLock::Result::Owned, "alice"},  // the folder is free again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thirdUserTakesIt ? "carol takes the folder" : "nobody takes the folder");
        TestEnvironment env;
        std::string folder = Folder(env);
        const std::string lock = env.WriteFile("save/download.lock", "");
        bool reset = false;
        std::optional<DownloadLock::Result> carol;
        TransferSettings settings;
        settings.syncFile = [&](int fd) {
            struct stat st {};
            if (!reset && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
                reset = true;
                unlink(lock.c_str());
                if (c.thirdUserTakesIt)
                    carol = DownloadLock::Take(folder, "carol", {});
            }
            return TransferSettings{}.SyncFile(fd);
        };
        EXPECT_EQ(DownloadLock::Take(folder, "alice", settings), c.alice);
        ASSERT_TRUE(reset);
        if (c.thirdUserTakesIt) {
            EXPECT_EQ(carol, DownloadLock::Result::Owned);
        }
        EXPECT_EQ(TestEnvironment::ReadFile(lock), c.lock);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "nothing beside it";
        // One owner, from now on too.
        EXPECT_EQ(DownloadLock::Take(folder, c.lock, {}), DownloadLock::Result::Owned);
        EXPECT_EQ(DownloadLock::Take(folder, c.lock == "alice" ? "carol" : "alice", {}),
                  DownloadLock::Result::OtherUser);
    }
}

// A copy of the test process, forked, that runs one function and ends with
// what it returns, never returning into the test. The function may wait until
// the test releases it, so that several start at once.
class ForkedChild {
public:
    ForkedChild() { EXPECT_EQ(pipe(go), 0); }
    ~ForkedChild() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(go[0]);
        close(go[1]);
    }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    void Start(const std::function<int()>& body) {
        pid = fork();
        if (pid == 0)
            _exit(body());
        ASSERT_GT(pid, 0);
    }
    // In the child.
    void AwaitRelease() const {
        char byte = 0;
        while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    void Release() { EXPECT_EQ(write(go[1], "g", 1), 1); }
    // Its exit status; 128 + the signal that ended it.
    int Wait() {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid = -1;
    int go[2] = {-1, -1};
};

// Another process holds the empty lock's flock, as a start claiming it does
// (any user who can read the lock can): the lock is that start's, answered
// within about a second, and nothing is written to it. Once that start is done
// its verdict stands: its name, or, when its claim failed, an empty lock that
// the next start claims.
TEST(DownloadLock, AnEmptyLockWhoseFlockAnotherProcessHoldsIsNotTheUsers) {
    for (bool holderWritesItsName : {true, false}) {
        SCOPED_TRACE(holderWritesItsName ? "the holder claims it" : "the holder's claim fails");
        TestEnvironment env;
        std::string folder = Folder(env);
        const std::string lock = env.WriteFile("save/download.lock", "");
        ForkedChild holder;
        holder.Start([&] {
            int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0 || flock(fd, LOCK_EX) != 0)
                return 1;
            holder.AwaitRelease();
            if (holderWritesItsName && (pwrite(fd, "carol", 5, 0) != 5 || fdatasync(fd) != 0))
                return 1;
            return 0;
        });
        int probe = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(probe, 0);
        ASSERT_TRUE(WaitUntil([&] {
            if (flock(probe, LOCK_EX | LOCK_NB) != 0)
                return true;
            flock(probe, LOCK_UN);
            return false;
        })) << "the holder never took the flock";
        close(probe);
        auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(DownloadLock::Take(folder, "alice", {}), DownloadLock::Result::OtherUser);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3)) << "waited far beyond a second";
        EXPECT_EQ(TestEnvironment::ReadFile(lock), "") << "the lock is not written while another claims it";
        holder.Release();
        ASSERT_EQ(holder.Wait(), 0);
        EXPECT_EQ(DownloadLock::Take(folder, "alice", {}),
                  holderWritesItsName ? DownloadLock::Result::OtherUser : DownloadLock::Result::Owned);
        EXPECT_EQ(TestEnvironment::ReadFile(lock), holderWritesItsName ? "carol" : "alice");
    }
}

struct OtherUser {
    uid_t uid;
    gid_t gid;
    std::string name;
};

// In the forked child: becomes the user for real, then waits to be released
// and takes the lock. The exit status is the verdict; 100: the user could not
// be become.
int TakeAs(const ForkedChild& child, const OtherUser& user, const std::string& folder) {
    if (setgroups(0, nullptr) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
        setresuid(user.uid, user.uid, user.uid) != 0)
        return 100;
    child.AwaitRelease();
    return static_cast<int>(DownloadLock::Take(folder, user.name, {}));
}

// In a folder every user may write into, with the sticky bit (as /tmp), a user
// can neither write nor replace another user's empty lock: it is its owner's,
// whoever starts first. Two users start at once, as two real users.
TEST(DownloadLock, InAStickyFolderAnEmptyLockIsItsOwnersAlone) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two other users";
    const OtherUser first{65532, 65532, "first"}, second{65533, 65533, "second"};
    struct Case {
        const char* owner;
        uid_t uid;
        mode_t mode;
        DownloadLock::Result first, second;
        std::string after;
    } cases[] = {
        {"the first user", first.uid, 0644, DownloadLock::Result::Owned, DownloadLock::Result::OtherUser, "first"},
        {"a third user", 0, 0644, DownloadLock::Result::OtherUser, DownloadLock::Result::OtherUser, ""},
        // Its owner cannot write it either, and it stays the owner's.
        {"the first user, read-only", first.uid, 0444, DownloadLock::Result::Owned, DownloadLock::Result::OtherUser,
         ""},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(std::string("an empty lock of ") + c.owner + ", round " + std::to_string(round));
            TestEnvironment env;
            fs::permissions(env.Root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
            const std::string folder = env.Path("shared") + "/";
            fs::create_directories(folder);
            ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
            const std::string lock = env.WriteFile("shared/download.lock", "");
            ASSERT_EQ(chown(lock.c_str(), c.uid, c.uid), 0);
            ASSERT_EQ(chmod(lock.c_str(), c.mode), 0);
            ForkedChild a, b;
            a.Start([&] { return TakeAs(a, first, folder); });
            b.Start([&] { return TakeAs(b, second, folder); });
            a.Release();
            b.Release();
            const int ra = a.Wait(), rb = b.Wait();
            if (ra == 100 || rb == 100)
                GTEST_SKIP() << "this system does not let root become another user";
            EXPECT_EQ(ra, static_cast<int>(c.first));
            EXPECT_EQ(rb, static_cast<int>(c.second));
            EXPECT_EQ(TestEnvironment::ReadFile(lock), c.after);
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        }
    }
}

// A sync of the name that fails (through the seam) may have lost it: the take
// fails, no lock names the user (none, or an empty one, never a temporary
// beside it), and the next take, whose syncs succeed, makes or claims it.
TEST(DownloadLock, ANameTheDiskMayNotHaveKeptFailsTheTake) {
    struct Case {
        bool emptyBefore;
        bool folderSyncFails;  // else the file's
        std::optional<std::string> after;
    } cases[] = {
        {false, false, std::nullopt},  // never linked
        {false, true, ""},             // linked, then emptied again
        {true, false, ""},
        {true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.emptyBefore ? "claiming an empty lock" : "making the lock") + ", the " +
                     (c.folderSyncFails ? "folder's" : "file's") + " sync fails");
        TestEnvironment env;
        std::string folder = Folder(env);
        const std::string lock = folder + "download.lock";
        if (c.emptyBefore)
            env.WriteFile("save/download.lock", "");
        TransferSettings failing;
        failing.syncFile = [&](int fd) {
            struct stat st {};
            if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) == c.folderSyncFails) {
                errno = EIO;
                return false;
            }
            return TransferSettings{}.SyncFile(fd);
        };
        EXPECT_EQ(DownloadLock::Take(folder, "alice", failing), DownloadLock::Result::NotDurable);
        EXPECT_EQ(fs::exists(lock) ? std::optional<std::string>(TestEnvironment::ReadFile(lock)) : std::nullopt,
                  c.after);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), c.after ? 1 : 0);
        EXPECT_EQ(DownloadLock::Take(folder, "alice", {}), DownloadLock::Result::Owned);
        EXPECT_EQ(TestEnvironment::ReadFile(lock), "alice");
    }
}

// Never read through a link, never wait on a pipe: either at the lock's name
// makes the folder unusable, at once, and leaves the victim as it was.
TEST(DownloadLock, ALinkOrAPipeAtTheLocksNameIsUnusable) {
    for (bool pipe : {false, true}) {
        TestEnvironment env;
        std::string folder = Folder(env);
        std::string victim = env.WriteFile("victim.txt", "");
        std::string lock = folder + "download.lock";
        if (pipe)
            ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0);
        else
            fs::create_symlink(victim, lock);
        auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(DownloadLock::Take(folder, "alice", {}), DownloadLock::Result::Unusable) << pipe;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
        EXPECT_EQ(TestEnvironment::ReadFile(victim), "") << "an empty victim is not claimed";
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
}

// A lock goes with the user's files only when it is the user's: one another
// user made after ours was removed stays theirs, and so does an empty one (a
// claim may be under way) or anything but a regular file at the name.
TEST(DownloadLock, ReleaseRemovesOnlyTheUsersOwnLock) {
    struct Case {
        std::string content;
        bool removed;
    } cases[] = {{"alice", true}, {"bob", false}, {"alice\n", false}, {"", false}};
    for (const Case& c : cases) {
        TestEnvironment env;
        std::string folder = Folder(env);
        env.WriteFile("save/download.lock", c.content);
        DownloadLock::Release(folder, "alice");
        EXPECT_EQ(fs::exists(folder + "download.lock"), !c.removed) << "lock held '" << c.content << "'";
    }
    TestEnvironment env;
    std::string folder = Folder(env);
    std::string elsewhere = env.WriteFile("elsewhere", "alice");
    fs::create_symlink(elsewhere, folder + "download.lock");
    DownloadLock::Release(folder, "alice");
    EXPECT_TRUE(fs::is_symlink(folder + "download.lock"));
    EXPECT_EQ(TestEnvironment::ReadFile(elsewhere), "alice");
}

TEST(DownloadLock, FolderThatCannotHoldALockIsNotTested) {
    TestEnvironment env;
    // A "folder" whose path runs through a file: nothing can be made or read there.
    env.WriteFile("plain", "x");
    EXPECT_EQ(DownloadLock::Take(env.Path("plain") + "/", "alice", {}), DownloadLock::Result::Owned);
}

TEST(SaveFolder, UserNameIsTheLoginNameOfTheRealUser) {
    TestEnvironment env;
    setenv("USER", "someone-else", 1);
    setenv("LOGNAME", "someone-else", 1);
    struct passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(GetCurrentUserName(), pw->pw_name);
}

TEST(SaveFolder, DefaultFolderIsCreatedWithItsParentsOnANewAccount) {
    TestEnvironment env;
    fs::remove_all(env.Path("home/.local"));
    unsetenv("XDG_DATA_HOME");
    std::string folder = DefaultSaveFolder();
    EXPECT_EQ(folder, env.Path("home/.local/share/Brindlemoor Quor!/"));
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST(SaveFolder, NoDataFolderGivesNoDefaultFolder) {
    TestEnvironment env;
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    EXPECT_EQ(DefaultSaveFolder(), "");
}

TEST(SaveFolder, PlainFileNames) {
    struct Case {
        std::string name;
        bool plain;
    } cases[] = {
        {"game.exe", true},
        {"my game.exe", true},
        {".hidden", true},
        {"a..b", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a\\b", false},
        {"..\\x", false},
        {"a/b", false},
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPlainFileName(c.name), c.plain) << "'" << c.name << "'";
}

TEST(SaveFolder, DriveIsTheMountPointHoldingTheFolder) {
    TestEnvironment env;
    std::string folder = Folder(env);
    std::string drive = DriveOfFolder(folder + "not/made/yet/");
    struct stat a {
    }, b{};
    ASSERT_EQ(stat(drive.c_str(), &a), 0);
    ASSERT_EQ(stat(folder.c_str(), &b), 0);
    EXPECT_EQ(a.st_dev, b.st_dev);
    EXPECT_TRUE(folder.rfind(drive, 0) == 0) << drive;
    EXPECT_EQ(DriveOfFolder("/proc/self/"), "/proc");
}

TEST(SaveFolder, PromptFollowsTheInterfaceLanguage) {
    TestEnvironment env;
    Prefs::SetLanguage("tr");
    EXPECT_EQ(SaveFolderPrompt(), "Indirilen dosyayi kaydetmek istediginiz klasörü seçin.");
    Prefs::SetLanguage("en");
    EXPECT_EQ(SaveFolderPrompt(), "Please select a location to save the download.");
}

}  // namespace
