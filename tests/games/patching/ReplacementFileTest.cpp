/*
 * Tests ReplacementFile, which collects new contents in a temporary file beside a target and
 * replaces the target only on Commit. The order of use is: construct with the target path, Open,
 * any number of Writes, then Commit, Discard or destruction. The checks cover the kept permission
 * bits, the running CRC and size, large writes that involve its writing thread, cleanup when
 * nothing is committed, and recognition of leftover temporary names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>

#include "games/patching/ReplacementFile.h"
#include "tests/fixtures/TestEnvironment.h"
#include "tests/games/patching/PatchTestSupport.h"

namespace {

// Returns the permission and set-ID bits of path, or 0 when stat fails.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The old file's permission bits are kept, never its set-ID bits: the file
// replaced may be anyone's.
TEST(ReplacementFile, TargetChangesOnlyAtCommit) {
    // The first run uses 0751 alone and the second adds set-UID and set-GID. Both must end as 0751
    // after Commit.
    for (mode_t installed : {0751, 06751}) {
        TestEnvironment env;
        const std::string target = env.WriteFile("game/file.dat", "old");
        ASSERT_EQ(::chmod(target.c_str(), installed), 0);
        {
            ReplacementFile r(target);
            ASSERT_EQ(r.Open(), 0);
            ASSERT_TRUE(r.Write("new ", 4));
            ASSERT_TRUE(r.Write("content", 7));
            // Crc and Size cover every write so far: 4 + 7 = 11 bytes.
            EXPECT_EQ(r.Crc(), patchtest::ZlibCrc("new content"));
            EXPECT_EQ(r.Size(), 11u);
            EXPECT_EQ(TestEnvironment::ReadFile(target), "old");
            EXPECT_EQ(patchtest::ListFiles(env.Path("game")).size(), 2u);  // the target and one temporary file
            ASSERT_EQ(r.Commit(), 0);
        }
        EXPECT_EQ(TestEnvironment::ReadFile(target), "new content");
        EXPECT_EQ(ModeOf(target), 0751u) << std::oct << installed;
        EXPECT_EQ(patchtest::ListFiles(env.Path("game")).size(), 1u);
    }
}

TEST(ReplacementFile, LargeFileInOddPieces) {
    // Several buffers' worth, so that the writing thread takes part.
    TestEnvironment env;
    const std::string target = env.WriteFile("game/big.pak", "old");
    const std::string bytes = patchtest::SampleData((5 << 20) + 17, 21);
    ReplacementFile r(target);
    ASSERT_EQ(r.Open(), 0);
    // Piece sizes go 1, 4, 13, 40, 121 and so on (times 3 plus 1, kept at or below 700001 by the
    // modulo), and the last piece is clipped to what remains.
    for (size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece * 3 % 700001 + 1)
        ASSERT_TRUE(r.Write(bytes.data() + at, std::min(piece, bytes.size() - at)));
    EXPECT_EQ(r.Crc(), patchtest::ZlibCrc(bytes));
    EXPECT_EQ(TestEnvironment::ReadFile(target), "old");
    ASSERT_EQ(r.Commit(), 0);
    EXPECT_TRUE(TestEnvironment::ReadFile(target) == bytes);
    EXPECT_EQ(patchtest::ListFiles(env.Path("game")).size(), 1u);
}

TEST(ReplacementFile, DiscardedOrDestroyedLeavesNothing) {
    TestEnvironment env;
    const std::string target = env.WriteFile("game/file.dat", "old");
    {
        ReplacementFile r(target);
        ASSERT_EQ(r.Open(), 0);
        r.Write("half", 4);
    }
    {
        ReplacementFile r(target);
        ASSERT_EQ(r.Open(), 0);
        r.Write("half", 4);
        r.Discard();
        // After Discard, Commit reports an error instead of replacing the target.
        EXPECT_NE(r.Commit(), 0);
    }
    {
        // Destroyed while its writing thread has buffers in hand.
        ReplacementFile r(target);
        ASSERT_EQ(r.Open(), 0);
        const std::string bytes = patchtest::SampleData(3 << 20, 22);
        ASSERT_TRUE(r.Write(bytes.data(), bytes.size()));
    }
    EXPECT_EQ(TestEnvironment::ReadFile(target), "old");
    EXPECT_EQ(patchtest::ListFiles(env.Path("game")).size(), 1u);
}

TEST(ReplacementFile, NewFileGetsTheUsualMode) {
    TestEnvironment env;
    // Writing game/other only creates the folder; new.dat itself does not exist.
    env.WriteFile("game/other", "");
    const std::string target = env.Path("game/new.dat");
    mode_t mask = ::umask(022);
    ReplacementFile r(target);
    ASSERT_EQ(r.Open(), 0);
    r.Write("x", 1);
    ASSERT_EQ(r.Commit(), 0);
    ::umask(mask);
    // With no old file to take bits from, the mode is what a new file gets under umask 022 with
    // the common 0666 creation mode.
    EXPECT_EQ(ModeOf(target), 0644u);
}

TEST(ReplacementFile, OpenFailsWithoutItsFolder) {
    TestEnvironment env;
    ReplacementFile r(env.Path("missing/file"));
    // Open returns the errno value, and Write on a file that never opened returns false.
    EXPECT_EQ(r.Open(), ENOENT);
    EXPECT_FALSE(r.Write("x", 1));
}

TEST(ReplacementFile, LeftoversAreRecognisedAndRemoved) {
    TestEnvironment env;
    env.WriteFile("game/.quorpatch-aB3dE9", "left by a crash");
    env.WriteFile("game/.quorpatch-short", "not ours");
    env.WriteFile("game/.quorpatch-abcdef.pak", "not ours");
    env.WriteFile("game/quorpatch-abcdef", "not ours");
    env.WriteFile("game/data.pak", "game data");
    // The test expects a temporary name to be a dot, then quorpatch-, then six characters with no
    // dot among them. Shorter names, extra suffixes or a missing leading dot do not count.
    EXPECT_TRUE(ReplacementFile::IsTemporaryName(".quorpatch-aB3dE9"));
    EXPECT_FALSE(ReplacementFile::IsTemporaryName(".quorpatch-ab.dE9"));
    ReplacementFile::RemoveLeftovers(env.Path("game"));
    auto files = patchtest::ListFiles(env.Path("game"));
    // Only the one real leftover is removed, and the four other files stay.
    ASSERT_EQ(files.size(), 4u);
    for (const auto& f : files)
        EXPECT_NE(f.first, ".quorpatch-aB3dE9");
}

}  // namespace
