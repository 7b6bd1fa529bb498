/*
 * Drives QuorPatcher end to end against a scratch install folder. Each test builds a patch with
 * PatchFileWriter, installs the starting files, runs the patcher through the fixture's Apply or
 * ApplyFile, and then checks the files left on disc and the texts recorded as showMessage calls on
 * the page sink. Apply first writes the patch bytes to update.quorpatch. ApplyFile starts the
 * patcher, polls its progress up to 1.0, stops it and keeps its count of failed entries. Optional
 * hooks replace the free-space query and the folder sync for a run, and one test runs a separate
 * child program under a per-file size limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "core/text/Messages.h"
#include "games/patching/QuorPatcher.h"
#include "tests/fixtures/ChildCrashHandler.h"
#include "tests/fixtures/RecordingPageCallSink.h"
#include "tests/fixtures/TestEnvironment.h"
#include "tests/games/patching/PatchTestSupport.h"
#include "tools/patch-writer/PatchFileWriter.h"

namespace {

namespace fs = std::filesystem;
using patchtest::ZlibCrc;

// Each test gets its own TestEnvironment with an install folder inside it. The page sink keeps
// every showMessage call until a test clears it, so messages from consecutive runs in one test add
// up.
class PatcherTest : public ::testing::Test {
protected:
    // Created before each test so that Install and the patcher always find the folder, even when a
    // test installs nothing.
    void SetUp() override { fs::create_directories(install); }

    // Relative paths with slashes, such as bin/existing.dll, are installed without creating their
    // folders first, so the tests rely on WriteFile to make them.
    std::string Install(const std::string& relative, const std::string& bytes) {
        return env.WriteFile("install/" + relative, bytes);
    }
    // Read and Exists take paths relative to install with forward slashes, whatever backslash
    // folder spelling the patch entries use.
    std::string Read(const std::string& relative) { return TestEnvironment::ReadFile(install + "/" + relative); }
    bool Exists(const std::string& relative) { return fs::exists(install + "/" + relative); }

    // Runs the patcher as its owner would: start, poll until 1.0, join.
    bool Apply(const std::string& patchBytes, const std::string& folder = {}, FreeSpaceQuery freeSpace = {}) {
        // Every call overwrites the same update.quorpatch, so a later Apply in one test replaces
        // the patch of an earlier one.
        return ApplyFile(env.WriteFile("update.quorpatch", patchBytes), folder, std::move(freeSpace));
    }
    bool ApplyFile(const std::string& patchPath, const std::string& folder = {}, FreeSpaceQuery freeSpace = {}) {
        // An empty folder argument means the fixture's install folder, so an empty install folder
        // cannot be tested through here; EmptyOrMissingInstallFolderIsRefused builds its own
        // patcher for that.
        QuorPatcher patcher(folder.empty() ? install : folder, patchPath);
        // Hooks are set only when given; otherwise the patcher keeps its own free-space query and
        // folder sync.
        if (freeSpace)
            patcher.SetFreeSpaceQuery(std::move(freeSpace));
        if (folderSync)
            patcher.SetFolderSync(folderSync);
        EXPECT_TRUE(patcher.Start());
        // The 120-second deadline keeps a patcher that never reaches 1.0 from hanging the test;
        // the EXPECT_EQ after the loop then reports it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (patcher.GetProgress() < 1.0f && std::chrono::steady_clock::now() < deadline) {
            // Finishing must never be reported while progress is still below 1.0, because an owner
            // polling progress would otherwise join too early or never.
            EXPECT_FALSE(patcher.IsFinished() && patcher.GetProgress() < 1.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(patcher.GetProgress(), 1.0f);
        EXPECT_TRUE(patcher.IsFinished());
        // FailedEntries and Succeeded are read only after Stop, from a patcher whose work is over.
        patcher.Stop();
        failedEntries = patcher.FailedEntries();
        return patcher.Succeeded();
    }

    // Collects the first argument of each recorded showMessage call in call order, so tests can
    // compare the whole sequence against Messages.
    std::vector<std::string> Shown() {
        std::vector<std::string> texts;
        for (const auto& call : page.CallsOf("showMessage"))
            texts.push_back(call.args.at(0));
        return texts;
    }
    // Maps message ids to their localized texts. An empty list yields an empty vector, which is
    // how tests assert that nothing was shown.
    static std::vector<std::string> Messages(std::initializer_list<int> ids) {
        std::vector<std::string> texts;
        for (int id : ids)
            texts.push_back(GetLocalizedString(id));
        return texts;
    }

    // Produces a bsdiff patch using the helper tools in the environment's tools folder.
    std::string Diff(const std::string& oldBytes, const std::string& newBytes) {
        return patchtest::DebianBsdiff(env.Path("tools"), oldBytes, newBytes);
    }

    TestEnvironment env;
    RecordingPageCallSink page;
    // Initialised from env, so env must stay declared above it, because members are constructed in
    // declaration order.
    const std::string install = env.Path("install");
    platform::FolderSync folderSync;  // for the runs of Apply; unset: the real one
    uint32_t failedEntries = 0;       // of the last run
};

TEST_F(PatcherTest, MessagesAreDistinct) {
    // The tests below tell the messages apart by their texts.
    auto texts = Messages({Msg::PatchOpenFailed, Msg::PatchCorrupt, Msg::PatchingError});
    // Only the neighbouring pairs are compared, and the last text is checked to be non-empty.
    EXPECT_NE(texts[0], texts[1]);
    EXPECT_NE(texts[1], texts[2]);
    EXPECT_NE(texts[2], "");
}

TEST_F(PatcherTest, CountZeroChangesNothing) {
    Install("game.exe", "program");
    // A patch with no entries succeeds, shows nothing, and leaves the single installed file as the
    // only file.
    EXPECT_TRUE(Apply(PatchFileWriter().Bytes()));
    EXPECT_EQ(Shown(), Messages({}));
    EXPECT_EQ(patchtest::ListFiles(install).size(), 1u);
}

TEST_F(PatcherTest, VersionTwoAppliesNothing) {
    PatchFileWriter w;
    w.AddWrite("", "game.exe", CompressLzmaAlone("new", false), ZlibCrc("new"));
    Install("game.exe", "old");
    // Bytes(2) stamps the file with version 2. The patcher rejects it as corrupt before game.exe
    // is touched.
    EXPECT_FALSE(Apply(w.Bytes(2)));
    EXPECT_EQ(Shown(), Messages({Msg::PatchCorrupt}));
    EXPECT_EQ(Read("game.exe"), "old");
}

TEST_F(PatcherTest, MissingPatchFile) {
    // A path with no file behind it yields the open-failure message, not the corrupt-patch one.
    EXPECT_FALSE(ApplyFile(env.Path("nothing.quorpatch")));
    EXPECT_EQ(Shown(), Messages({Msg::PatchOpenFailed}));
}

TEST_F(PatcherTest, WriteEntriesInBothLzmaFormsAndIntoNewFolders) {
    const std::string a = patchtest::SampleData(200000, 1), b = patchtest::SampleData(50000, 2),
                      c = patchtest::SampleData(3000, 3);
    Install("bin/existing.dll", "old dll");
    PatchFileWriter w;
    // The three entries come from three producers of LZMA-alone streams: the xz tool, the lzmp
    // tool, and CompressLzmaAlone with its flag set. One goes into an existing folder and two go
    // into folders that do not exist yet.
    w.AddWrite("\\bin", "existing.dll", patchtest::XzLzmaAlone(env.Path("tools"), a), ZlibCrc(a));
    // One level below an existing folder, and two.
    w.AddWrite("\\bin\\plugins", "new.dll", patchtest::LzmpLzmaAlone(env.Path("tools"), b), ZlibCrc(b));
    w.AddWrite("\\content\\maps", "m1.map", CompressLzmaAlone(c, true), ZlibCrc(c));
    EXPECT_TRUE(Apply(w.Bytes()));
    EXPECT_EQ(Shown(), Messages({}));
    EXPECT_TRUE(Read("bin/existing.dll") == a);
    EXPECT_TRUE(Read("bin/plugins/new.dll") == b);
    EXPECT_TRUE(Read("content/maps/m1.map") == c);
    EXPECT_EQ(patchtest::ListFiles(install).size(), 3u);  // no temporary file left
}

TEST_F(PatcherTest, WriteWithWrongChecksumLeavesTheTarget) {
    Install("game.exe", "old");
    PatchFileWriter w;
    // XOR with 1 flips the lowest bit, so the expected CRC always differs from the CRC of what the
    // stream decodes to.
    w.AddWrite("", "game.exe", CompressLzmaAlone("new", false), ZlibCrc("new") ^ 1);
    // This following entry shows that a bad checksum fails only its own entry and the run goes on.
    w.AddWrite("", "other.exe", CompressLzmaAlone("other", false), ZlibCrc("other"));
    EXPECT_FALSE(Apply(w.Bytes()));
    EXPECT_EQ(Shown(), Messages({Msg::PatchingError}));
    EXPECT_EQ(Read("game.exe"), "old");
    EXPECT_EQ(Read("other.exe"), "other");
    EXPECT_EQ(patchtest::ListFiles(install).size(), 2u);
}

TEST_F(PatcherTest, LzmaStreamOverItsMemoryLimitFailsItsEntry) {
    Install("game.exe", "old");
    // No stored size and a 4 GiB dictionary: more than such a stream may take.
    std::string stream = CompressLzmaAlone("new", false);
    // In the LZMA-alone header, byte 0 holds the properties and bytes 1 to 4 hold the
    // little-endian dictionary size. Setting all four to 0xFF declares 2^32 − 1 bytes.
    for (int i = 0; i < 4; ++i)
        stream[1 + i] = '\xFF';
    PatchFileWriter w;
    w.AddWrite("", "game.exe", stream, ZlibCrc("new"));
    // next.exe is still written after the entry before it failed.
    w.AddWrite("", "next.exe", CompressLzmaAlone("next", false), ZlibCrc("next"));
    EXPECT_FALSE(Apply(w.Bytes()));
    EXPECT_EQ(Shown(), Messages({Msg::PatchingError}));
    EXPECT_EQ(Read("game.exe"), "old");
    EXPECT_EQ(Read("next.exe"), "next");
    EXPECT_EQ(patchtest::ListFiles(install).size(), 2u);
}

TEST_F(PatcherTest, LzmaStreamDeclaringAHugeDictionaryFailsItsEntry) {
    Install("game.exe", "old");
    // A stored size of 4 GiB lets the dictionary stand at 4 GiB: past the ceiling.
    std::string stream = CompressLzmaAlone("new", false);
    for (int i = 0; i < 4; ++i)
        stream[1 + i] = '\xFF';
    const uint64_t declared = 1ull << 32;
    // Bytes 5 to 12 hold the uncompressed size, little-endian. The value 1 << 32 is stored as 00
    // 00 00 00 01 00 00 00.
    for (int i = 0; i < 8; ++i)
        stream[5 + i] = static_cast<char>(declared >> (8 * i));
    PatchFileWriter w;
    w.AddWrite("", "game.exe", stream, ZlibCrc("new"));
    EXPECT_FALSE(Apply(w.Bytes()));
    EXPECT_EQ(Shown(), Messages({Msg::PatchingError}));
    EXPECT_EQ(Read("game.exe"), "old");
    EXPECT_EQ(patchtest::ListFiles(install).size(), 1u);
}

TEST_F(PatcherTest, BinaryDiffLargerThanTheFreeSpaceIsRefusedBeforeWriting) {
    const std::string oldA = patchtest::SampleData(20000, 21), newA = patchtest::ChangedVersion(oldA, 22);
    Install("a.pak", oldA);
    PatchFileWriter w;
    w.AddBinaryDiff("", "a.pak", Diff(oldA, newA), ZlibCrc(oldA), ZlibCrc(newA));
    int asked = 0;
    // freeBytes(n) builds a query that reports n in all three fields and counts each call in
    // asked, which is captured by reference and so lives in the test.
    auto freeBytes = [&](uint64_t n) {
        return [&asked, n](const std::string&) {
            ++asked;
            DiskFreeBytes free;
            free.freeForUser = free.totalFree = free.total = n;
            return std::optional<DiskFreeBytes>(free);
        };
    };
    // One byte short of the new file's size is refused before anything is written, and the query
    // is asked exactly once for this single diff entry.
    EXPECT_FALSE(Apply(w.Bytes(), {}, freeBytes(newA.size() - 1)));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Shown(), Messages({Msg::PatchingError}));
    EXPECT_TRUE(Read("a.pak") == oldA);
    EXPECT_EQ(patchtest::ListFiles(install).size(), 1u);
    // Exactly newA.size() free bytes is enough, so the check has no margin beyond the new file's
    // size.
    EXPECT_TRUE(Apply(w.Bytes(), {}, freeBytes(newA.size())));
    EXPECT_TRUE(Read("a.pak") == newA);
}

TEST_F(PatcherTest, BinaryDiffEntries) {
    const std::string oldA = patchtest::SampleData(300000, 4), newA = patchtest::ChangedVersion(oldA, 5);
    const std::string oldB = patchtest::SampleData(20000, 6), newB = patchtest::ChangedVersion(oldB, 7);
    const std::string oldC = patchtest::SampleData(20000, 8), newC = patchtest::ChangedVersion(oldC, 9);
    Install("data/a.pak", oldA);
    // Already at the new version, b is taken as done rather than failed.
    Install("data/b.pak", newB);       // already the new version
    Install("data/c.pak", "neither");  // neither old nor new
    Install("data/d.pak", "after");
    ::chmod((install + "/data/a.pak").c_str(), 0750);
    PatchFileWriter w;
    w.AddBinaryDiff("\\data", "a.pak", Diff(oldA, newA), ZlibCrc(oldA), ZlibCrc(newA));
    w.AddBinaryDiff("\\data", "b.pak", Diff(oldB, newB), ZlibCrc(oldB), ZlibCrc(newB));
    w.AddBinaryDiff("\\data", "c.pak", Diff(oldC, newC), ZlibCrc(oldC), ZlibCrc(newC));
    w.AddWrite("\\data", "d.pak", CompressLzmaAlone("applied", false), ZlibCrc("applied"));
    // The run fails as a whole because c fails, yet a, b and d still end in their new state.
    EXPECT_FALSE(Apply(w.Bytes()));
    // Only c fails; the run goes on to d.
    EXPECT_EQ(Shown(), Messages({Msg::PatchingError}));
    EXPECT_TRUE(Read("data/a.pak") == newA);
    EXPECT_TRUE(Read("data/b.pak") == newB);
    EXPECT_EQ(Read("data/c.pak"), "neither");
    EXPECT_EQ(Read("data/d.pak"), "applied");
    struct stat st {};
    ASSERT_EQ(::stat((install + "/data/a.pak").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    // Four files means no temporary file was left behind.
    EXPECT_EQ(patchtest::ListFiles(install).size(), 4u);
}

TEST_F(PatcherTest, MalformedBinaryDiffFailsOnlyItsEntry) {
    const std::string old = "old contents of the file";
    Install("a.dat", old);
    Install("b.dat", "b");
    // A well-formed header whose control block is no bzip2 stream.
    const std::string broken =
        patchtest::BuildBsdiffRaw("not bzip2 at all", patchtest::Bzip2("d"), patchtest::Bzip2("e"), 10);
    // And one whose triples run past the new size.
    const std::string overrun = patchtest::BuildBsdiff({{20, 0, 0}}, std::string(20, '\0'), "", 10);
    PatchFileWriter w;
    // Both diffs carry the real CRC of a.dat's installed contents, so the failures come from the
    // diff data itself. Each failure adds one message.
    w.AddBinaryDiff("", "a.dat", broken, ZlibCrc(old), 1234);
    w.AddBinaryDiff("", "a.dat", overrun, ZlibCrc(old), 1234);
    w.AddWrite("", "b.dat", CompressLzmaAlone("new b", false), ZlibCrc("new b"));
    EXPECT_FALSE(Apply(w.Bytes()));
    EXPECT_EQ(Shown(), Messages({Msg::PatchingError, Msg::PatchingError}));
    EXPECT_EQ(Read("a.dat"), old);
    EXPECT_EQ(Read("b.dat"), "new b");
    // a.dat is unchanged and no temporary file from either broken diff remains.
    EXPECT_EQ(patchtest::ListFiles(install).size(), 2u);
}

// An operation of a later format touches no file, so its texts are no path:
// whatever they hold, the entry is skipped by its length.
TEST_F(PatcherTest, UnknownOperationIsSkippedByItsLength) {
    // The pairs include empty names, dot names, a climb out of the install folder and a drive
    // root. Each pair is tried in its own run, and none may fail the patch or create anything.
    const struct {
        const char* folder;
        const char* name;
    } names[] = {{"", "ignored"}, {"", ""}, {"\\data", "."}, {"", ".."}, {"\\..\\outside", "x"}, {"C:\\", "x"}};
    for (const auto& n : names) {
        // Cleared for each pair so Shown reports only this run's messages.
        page.Clear();
        PatchFileWriter w;
        // The entry carries 10 bytes of payload that the patcher must step over to reach the write
        // after it.
        w.AddEntry(7, n.folder, n.name, 0, 0, std::string(10, '\x02'));
        w.AddWrite("", "next.txt", CompressLzmaAlone("next", false), ZlibCrc("next"));
        EXPECT_TRUE(Apply(w.Bytes())) << n.folder << " " << n.name;
        EXPECT_EQ(Shown(), Messages({})) << n.folder << " " << n.name;
        EXPECT_EQ(Read("next.txt"), "next") << n.folder << " " << n.name;
        EXPECT_EQ(patchtest::ListFiles(install).size(), 1u) << n.folder << " " << n.name;
        // Removed so the next pair again starts with an empty install folder and the one-file
        // count holds.
        fs::remove(install + "/next.txt");
    }
    // No pair made the patcher create the outside folder beside install.
    EXPECT_FALSE(fs::exists(env.Path("outside")));
}

TEST_F(PatcherTest, Deletes) {
    Install("old.pak", "x");
    Install("keep.pak", "y");
    PatchFileWriter w;
    w.AddDelete("", "old.pak");
    w.AddDelete("\\nowhere", "missing.pak");  // a missing file is no error
    EXPECT_TRUE(Apply(w.Bytes()));
    EXPECT_EQ(Shown(), Messages({}));
    EXPECT_FALSE(Exists("old.pak"));
    EXPECT_TRUE(Exists("keep.pak"));
}

TEST_F(PatcherTest, ADeleteThatFailsIsReported) {
    // A folder where the entry names a file: it cannot be deleted as one.
    Install("saves/slot1/data", "progress");
    Install("old.pak", "x");
    PatchFileWriter w;
    w.AddDelete("", "saves");
    w.AddDelete("", "old.pak");
    // The delete of old.pak still runs after the delete of saves fails.
    EXPECT_FALSE(Apply(w.Bytes()));
    EXPECT_EQ(Shown(), Messages({Msg::PatchingError}));
    EXPECT_EQ(Read("saves/slot1/data"), "progress");
    EXPECT_FALSE(Exists("old.pak"));
}

// A folder sync that fails means the kernel may have lost the name: that entry
// fails with the patcher's message, so the patch is not done, and the others go
// on. Applied again, an entry found already done counts only once its folder is
// synced, and a folder whose name could not be synced was not left to be trusted.
TEST_F(PatcherTest, AFolderSyncThatFailsFailsItsEntry) {
    const std::string oldA = patchtest::SampleData(20000, 23), newA = patchtest::ChangedVersion(oldA, 24);
    const std::string diff = Diff(oldA, newA);
    // A case records the full path that the hook will see failing and, in after, the contents
    // expected at path once the failed run is over, or nullopt when path must be gone.
    struct Case {
        const char* what;
        std::function<void(PatchFileWriter&)> build;  // installs the old file, adds the entry
        const char* failing;                          // the folder whose sync fails
        const char* path;
        std::optional<std::string> after;  // the path after the failed run
    } cases[] = {
        {"a write over a file",
         [&](PatchFileWriter& w) {
             Install("data/w.pak", "old w");
             w.AddWrite("\\data", "w.pak", CompressLzmaAlone("new w", false), ZlibCrc("new w"));
         },
         "data", "data/w.pak", "new w"},
        {"a write into a new folder",
         [&](PatchFileWriter& w) {
             // Here the sync of the newly created maps folder fails, and after the failed run
             // neither maps nor anything below it may remain.
             w.AddWrite("\\maps\\new", "m.map", CompressLzmaAlone("map", false), ZlibCrc("map"));
         },
         "maps", "maps", std::nullopt},
        {"a binary diff",
         [&](PatchFileWriter& w) {
             Install("data/a.pak", oldA);
             w.AddBinaryDiff("\\data", "a.pak", diff, ZlibCrc(oldA), ZlibCrc(newA));
         },
         "data", "data/a.pak", newA},
        {"a delete",
         [&](PatchFileWriter& w) {
             Install("data/gone.pak", "obsolete");
             w.AddDelete("\\data", "gone.pak");
         },
         "data", "data/gone.pak", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty install folder and an empty page.
        fs::remove_all(install);
        fs::create_directories(install);
        page.Clear();
        PatchFileWriter w;
        c.build(w);
        // A write into other/ follows every case to show that the failing entry does not stop the
        // run.
        w.AddWrite("\\other", "ok.txt", CompressLzmaAlone("ok", false), ZlibCrc("ok"));
        const std::string patch = env.WriteFile("update.quorpatch", w.Bytes());
        // The hook compares full paths, so the failing folder is spelled as install plus its
        // relative path.
        const std::string failing = install + "/" + c.failing;
        std::vector<std::string> synced;
        // Returning EIO for that one folder and 0 for every other makes only its syncs fail. The
        // synced vector records every call.
        folderSync = [&](const std::string& folder) {
            synced.push_back(folder);
            return folder == failing ? EIO : 0;
        };
        EXPECT_FALSE(ApplyFile(patch));
        // Exactly one entry fails: the case's own, not the write into other/.
        EXPECT_EQ(failedEntries, 1u);
        EXPECT_EQ(Shown(), Messages({Msg::PatchingError}));
        EXPECT_EQ(Read("other/ok.txt"), "ok");
        EXPECT_EQ(Exists(c.path), c.after.has_value());
        if (c.after) {
            EXPECT_TRUE(Read(c.path) == *c.after);
        }

        synced.clear();
        folderSync = [&](const std::string& folder) {
            synced.push_back(folder);
            return 0;
        };
        // This second run of the same file has every sync succeeding, and it must now succeed with
        // no failed entry.
        EXPECT_TRUE(ApplyFile(patch));
        EXPECT_EQ(failedEntries, 0u);
        // The page was not cleared between the runs, so the single message is the first run's and
        // the second run showed none.
        EXPECT_EQ(Shown(), Messages({Msg::PatchingError}));
        EXPECT_GE(std::count(synced.begin(), synced.end(), failing), 1) << "its name made durable";
    }
    // Cleared so the fixture no longer holds a hook that refers to this test's locals.
    folderSync = nullptr;
}

TEST_F(PatcherTest, WholeFileIsCheckedBeforeTheFirstEntry) {
    Install("a.txt", "old a");
    PatchFileWriter good;
    good.AddWrite("", "a.txt", CompressLzmaAlone("new a", false), ZlibCrc("new a"));
    good.AddWrite("", "b.txt", CompressLzmaAlone("new b", false), ZlibCrc("new b"));
    const std::string full = good.Bytes();

    PatchFileWriter traversal;
    traversal.AddWrite("", "a.txt", CompressLzmaAlone("new a", false), ZlibCrc("new a"));
    traversal.AddWrite("\\..\\outside", "evil.txt", CompressLzmaAlone("evil", false), ZlibCrc("evil"));

    // Each case is damaged only in its second entry; find("b.txt") + 2 keeps just the first two
    // characters of that name. An untouched a.txt therefore shows the first entry was never
    // applied.
    struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"file ends inside the second entry", full.substr(0, full.size() - 3)},
        {"file ends inside the second entry's name", full.substr(0, full.find("b.txt") + 2)},
        {"a traversal name in the second entry", traversal.Bytes()},
    };
    for (const auto& c : cases) {
        page.Clear();
        EXPECT_FALSE(Apply(c.bytes)) << c.what;
        EXPECT_EQ(Shown(), Messages({Msg::PatchCorrupt})) << c.what;
        EXPECT_EQ(Read("a.txt"), "old a") << c.what;
        EXPECT_EQ(patchtest::ListFiles(install).size(), 1u) << c.what;
    }
    // The traversal entry created nothing beside install.
    EXPECT_FALSE(fs::exists(env.Path("outside")));
}

TEST_F(PatcherTest, EmptyOrMissingInstallFolderIsRefused) {
    PatchFileWriter w;
    w.AddWrite("", "a.txt", CompressLzmaAlone("a", false), ZlibCrc("a"));
    const std::string patch = env.WriteFile("update.quorpatch", w.Bytes());
    // A folder that does not exist and a path that is a regular file both fail with the patching
    // message, not a patch-file message.
    for (const std::string& folder : {env.Path("not-installed"), env.Path("update.quorpatch")}) {
        page.Clear();
        EXPECT_FALSE(ApplyFile(patch, folder)) << folder;
        EXPECT_EQ(Shown(), Messages({Msg::PatchingError})) << folder;
    }
    // The missing install folder is not created by the attempt.
    EXPECT_FALSE(fs::exists(env.Path("not-installed")));
    // Built directly because ApplyFile would replace an empty folder with install.
    QuorPatcher empty("", patch);
    // Start still returns true. The refusal shows only in Succeeded, and a.txt is not written
    // relative to the working directory.
    ASSERT_TRUE(empty.Start());
    empty.Stop();
    EXPECT_TRUE(empty.IsFinished());
    EXPECT_FALSE(empty.Succeeded());
    EXPECT_FALSE(fs::exists("a.txt"));
}

TEST_F(PatcherTest, NamesFromWindowsMatchWithoutRegardToCase) {
    const std::string oldMap = patchtest::SampleData(40000, 10), newMap = patchtest::ChangedVersion(oldMap, 11);
    Install("Data/Maps/Level1.PAK", oldMap);
    Install("Data/Sounds/old.wav", "wave");
    PatchFileWriter w;
    // Folder and file names differ from the installed spelling only in case, yet each entry finds
    // its target.
    w.AddBinaryDiff("\\DATA\\maps", "level1.pak", Diff(oldMap, newMap), ZlibCrc(oldMap), ZlibCrc(newMap));
    w.AddDelete("\\data\\SOUNDS", "OLD.WAV");
    w.AddWrite("\\data\\NewFolder", "File.TXT", CompressLzmaAlone("new", false), ZlibCrc("new"));
    EXPECT_TRUE(Apply(w.Bytes()));
    EXPECT_EQ(Shown(), Messages({}));
    EXPECT_TRUE(Read("Data/Maps/Level1.PAK") == newMap);
    EXPECT_FALSE(Exists("Data/Sounds/old.wav"));
    // New parts are created as written, below the existing folder's own spelling.
    EXPECT_EQ(Read("Data/NewFolder/File.TXT"), "new");
    // On a case-sensitive file system this shows that no second, lowercase data folder was
    // created.
    EXPECT_FALSE(Exists("data"));
}

TEST_F(PatcherTest, LinksLeadingOutOfTheInstallFolderAreNotFollowed) {
    // data/ and maps/ lead outside; bin/ is a link inside the install folder.
    const std::string outside = env.Path("outside");
    const std::string secretOld = patchtest::SampleData(20000, 17),
                      secretNew = patchtest::ChangedVersion(secretOld, 18);
    env.WriteFile("outside/kept.txt", "not the game's");
    env.WriteFile("outside/secret.pak", secretOld);
    // This name has the shape of a patcher leftover and sits in the environment root, reachable
    // from install only through the maps link. It must survive, so cleanup does not follow that
    // link.
    env.WriteFile(".quorpatch-aB3dE9", "someone else's file");
    Install("real-bin/tool.dll", "old tool");
    fs::create_directory_symlink(outside, install + "/data");
    // maps points at the environment root, which contains install itself.
    fs::create_directory_symlink(env.Root(), install + "/maps");
    fs::create_directory_symlink(install + "/real-bin", install + "/bin");
    PatchFileWriter w;
    w.AddWrite("\\data", "new.txt", CompressLzmaAlone("planted", false), ZlibCrc("planted"));
    w.AddWrite("\\data\\sub", "deep.txt", CompressLzmaAlone("planted", false), ZlibCrc("planted"));
    w.AddDelete("\\data", "kept.txt");
    w.AddBinaryDiff("\\data", "secret.pak", Diff(secretOld, secretNew), ZlibCrc(secretOld), ZlibCrc(secretNew));
    w.AddWrite("\\maps", "x.txt", CompressLzmaAlone("planted", false), ZlibCrc("planted"));
    w.AddWrite("\\bin", "tool.dll", CompressLzmaAlone("new tool", false), ZlibCrc("new tool"));
    EXPECT_FALSE(Apply(w.Bytes()));
    // Five messages: the four entries under data and the one under maps fail, and only the bin
    // entry succeeds.
    EXPECT_EQ(Shown(), Messages({Msg::PatchingError, Msg::PatchingError, Msg::PatchingError, Msg::PatchingError,
                                 Msg::PatchingError}));
    EXPECT_EQ(patchtest::ListFiles(outside).size(), 2u);
    EXPECT_EQ(TestEnvironment::ReadFile(outside + "/kept.txt"), "not the game's");
    EXPECT_TRUE(TestEnvironment::ReadFile(outside + "/secret.pak") == secretOld);
    EXPECT_FALSE(fs::exists(env.Path("x.txt")));
    EXPECT_TRUE(fs::exists(env.Path(".quorpatch-aB3dE9")));
    // A link that stays inside the install folder is followed, and the write lands in real-bin.
    EXPECT_EQ(Read("real-bin/tool.dll"), "new tool");
}

TEST_F(PatcherTest, AFileLinkIsReplacedNotWrittenThrough) {
    env.WriteFile("outside/target.dll", "outside");
    ::chmod(env.Path("outside/target.dll").c_str(), 06711);
    fs::create_symlink(env.Path("outside/target.dll"), install + "/game.dll");
    PatchFileWriter w;
    w.AddWrite("", "game.dll", CompressLzmaAlone("new", false), ZlibCrc("new"));
    // umask 022 fixes the expected mode of a newly created file at 0644. The mask is restored
    // right after the run.
    mode_t mask = ::umask(022);
    EXPECT_TRUE(Apply(w.Bytes()));
    ::umask(mask);
    EXPECT_FALSE(fs::is_symlink(install + "/game.dll"));
    EXPECT_EQ(Read("game.dll"), "new");
    EXPECT_EQ(TestEnvironment::ReadFile(env.Path("outside/target.dll")), "outside");
    // The mode is not taken from what the link pointed at.
    struct stat st {};
    ASSERT_EQ(::stat((install + "/game.dll").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(PatcherTest, ABinaryDiffDoesNotReadThroughAFileLink) {
    const std::string secretOld = patchtest::SampleData(20000, 19),
                      secretNew = patchtest::ChangedVersion(secretOld, 20);
    const std::string secret = env.WriteFile("outside/secret.pak", secretOld);
    ::chmod(secret.c_str(), 0600);
    fs::create_symlink(secret, install + "/game.pak");
    PatchFileWriter w;
    w.AddBinaryDiff("", "game.pak", Diff(secretOld, secretNew), ZlibCrc(secretOld), ZlibCrc(secretNew));
    EXPECT_FALSE(Apply(w.Bytes()));
    EXPECT_EQ(Shown(), Messages({Msg::PatchingError}));
    // The link itself stays in place as the only file in install, and the file it points at keeps
    // its old contents.
    EXPECT_TRUE(fs::is_symlink(install + "/game.pak"));
    EXPECT_TRUE(TestEnvironment::ReadFile(secret) == secretOld);
    EXPECT_EQ(patchtest::ListFiles(install).size(), 1u);
}

TEST_F(PatcherTest, LeftoversOfAnEarlierRunAreRemoved) {
    // This name has the shape of the patcher's temporary files and sits in a folder the patch
    // writes into.
    Install("data/.quorpatch-Zz9Yy8", "half-written by a crash");
    Install("data/a.txt", "a");
    PatchFileWriter w;
    w.AddWrite("\\data", "a.txt", CompressLzmaAlone("new a", false), ZlibCrc("new a"));
    EXPECT_TRUE(Apply(w.Bytes()));
    auto files = patchtest::ListFiles(install);
    // Only a.txt remains, so the leftover was removed during the run.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].first, "data/a.txt");
}

TEST_F(PatcherTest, AppliedAgainReachesTheSameBuild) {
    const std::string oldA = patchtest::SampleData(30000, 12), newA = patchtest::ChangedVersion(oldA, 13);
    Install("a.bin", oldA);
    Install("gone.bin", "x");
    PatchFileWriter w;
    w.AddBinaryDiff("", "a.bin", Diff(oldA, newA), ZlibCrc(oldA), ZlibCrc(newA));
    w.AddDelete("", "gone.bin");
    w.AddWrite("", "c.bin", CompressLzmaAlone("c", false), ZlibCrc("c"));
    EXPECT_TRUE(Apply(w.Bytes()));
    auto first = patchtest::ListFiles(install);
    // The second run of the same patch must change nothing: the listing is identical. Because the
    // page is never cleared, the empty Shown covers both runs.
    EXPECT_TRUE(Apply(w.Bytes()));
    EXPECT_EQ(patchtest::ListFiles(install), first);
    EXPECT_EQ(Shown(), Messages({}));
}

TEST_F(PatcherTest, FullDiskLeavesTheTargetIntact) {
    // A child limited to 1 MiB per file, with the program's own signal handling
    // (writes past the limit fail with EFBIG, as on a full disc), must write a
    // 3 MiB file and patch a file up to 2 MiB.
    const std::string oldBig = patchtest::SampleData(900 * 1024, 14);
    // newBig is 900 KiB plus 1200 KiB, which is 2100 KiB, and large is 3 << 20, which is 3 MiB.
    // Both are above the child's 1 MiB limit, and fits.txt is far below it.
    std::string newBig = oldBig + patchtest::SampleData(1200 * 1024, 15);
    const std::string large = patchtest::SampleData(3 << 20, 16);
    Install("big.pak", oldBig);
    Install("large.pak", "small old version");
    PatchFileWriter w;
    w.AddWrite("", "large.pak", CompressLzmaAlone(large, false), ZlibCrc(large));
    w.AddBinaryDiff("", "big.pak", Diff(oldBig, newBig), ZlibCrc(oldBig), ZlibCrc(newBig));
    w.AddWrite("", "fits.txt", CompressLzmaAlone("fits", false), ZlibCrc("fits"));
    const std::string patch = env.WriteFile("update.quorpatch", w.Bytes());
    // Prepares the folder where a crash of the child would leave its dump; it is checked for
    // emptiness afterwards.
    ChildCrashHandler::PrepareDumpFolder();
    int status = 0;
    // The child gets the install folder, the patch path and the limit 1 << 20 = 1048576 bytes.
    // status receives its exit status and out its output.
    std::string out = patchtest::RunTool({QUOR_PATCH_CHILD, install, patch, std::to_string(1 << 20)}, &status);
    EXPECT_EQ(status, 3) << out;
    EXPECT_NE(out.find("done 0"), std::string::npos) << out;
    // One message for each of the two entries that did not fit.
    const std::string message = "message " + GetLocalizedString(Msg::PatchingError) + "\n";
    size_t shown = 0;
    // Counts whole message lines, searching again from one past each hit.
    for (size_t at = out.find(message); at != std::string::npos; at = out.find(message, at + 1))
        ++shown;
    EXPECT_EQ(shown, 2u) << out;
    EXPECT_EQ(ChildCrashHandler::WhatACrashLeft(), "");
    EXPECT_EQ(Read("large.pak"), "small old version");
    EXPECT_TRUE(Read("big.pak") == oldBig);
    EXPECT_EQ(Read("fits.txt"), "fits");
    // Three files: the two untouched targets and fits.txt, with no temporary file.
    EXPECT_EQ(patchtest::ListFiles(install).size(), 3u);
    // With room again, the same file completes the build.
    EXPECT_TRUE(ApplyFile(patch));
    EXPECT_TRUE(Read("large.pak") == large);
    EXPECT_TRUE(Read("big.pak") == newBig);
}

}  // namespace
