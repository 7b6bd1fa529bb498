/*
 * Checks OpenRegularFile and OpenRegularFileAt against what stands at a name. Each row of the
 * table has a lay-out function that replaces the fixture's file with nothing, a link out, a second
 * hard link, a FIFO or a folder, along with the open flags, the Names rule and the errno expected.
 * Each case writes one file inside and one outside, lays out its shape and opens the inside name.
 * It then expects either a regular, close-on-exec descriptor or a refusal with fd -1 and that
 * errno, and in every case the outside file must still read "theirs". A second test opens through
 * a folder descriptor, checks the mode of a new file and expects a link to be refused.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/OpenRegularFile.h"
#include "tests/fixtures/TestEnvironment.h"

namespace {

using platform::Names;
using platform::OpenRegularFile;

// What stands at the name, how it is opened, and what comes of it.
struct OpenCase {
    const char* what;
    // Called after the fixture has written path; it may unlink path and put something else there,
    // using elsewhere as the link target. An ASSERT inside it ends only this helper, not the test.
    void (*layOut)(const std::string& path, const std::string& elsewhere);
    int flags;
    Names names;
    int expectedErrno;  // 0: opened
};

// gtest calls this to print a parameter, so a failing row is named by its what text rather than by
// raw bytes.
void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.what;
}

void Regular(const std::string&, const std::string&) {}  // the fixture wrote it
void Missing(const std::string& path, const std::string&) {
    ::unlink(path.c_str());
}
// A symlink to the outside file: both reading and O_CREAT writing must fail with ELOOP, so nothing
// is ever written through it.
void LinkOut(const std::string& path, const std::string& elsewhere) {
    ::unlink(path.c_str());
    ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
}
// A hard link gives the outside file a link count of 2: Names::One refuses it with EMLINK, while
// Names::Any opens it.
void SecondName(const std::string& path, const std::string& elsewhere) {
    ::unlink(path.c_str());
    ASSERT_EQ(::link(elsewhere.c_str(), path.c_str()), 0);
}
// No other end is ever opened, so the table expects EINVAL for reading, where an open would block,
// and ENXIO for writing, where there is no reader.
void Fifo(const std::string& path, const std::string&) {
    ::unlink(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}
void Folder(const std::string& path, const std::string&) {
    ::unlink(path.c_str());
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
}

class OpenRegularFileTable : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenRegularFileTable, OpensOnlyARegularFileOfTheNamesAllowed) {
    const OpenCase& c = GetParam();
    TestEnvironment env;
    const std::string elsewhere = env.WriteFile("outside/file", "theirs");
    const std::string path = env.WriteFile("inside/file", "ours");
    c.layOut(path, elsewhere);
    // Cleared so that a failed open is judged by the errno it sets itself, not by one left from
    // the lay-out.
    errno = 0;
    const platform::OpenedFile file = OpenRegularFile(path, c.flags, c.names, 0600);
    if (c.expectedErrno == 0) {
        ASSERT_TRUE(file) << std::strerror(errno);
        EXPECT_TRUE(S_ISREG(file.info.st_mode));
        // The descriptor must not leak into child processes, so FD_CLOEXEC has to be set.
        EXPECT_NE(::fcntl(file.fd, F_GETFD) & FD_CLOEXEC, 0);
        ::close(file.fd);
    } else {
        EXPECT_FALSE(file);
        EXPECT_EQ(file.fd, -1);
        EXPECT_EQ(errno, c.expectedErrno) << std::strerror(errno);
    }
    // Nothing refused was changed, the file a link leads to above all.
    EXPECT_EQ(TestEnvironment::ReadFile(elsewhere), "theirs");
}

// Rows with an expected errno of 0 must open; every other row must be refused with exactly that
// errno.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenRegularFileTable,
    testing::Values(OpenCase{"a file of one name", Regular, O_RDWR, Names::One, 0},
                    OpenCase{"a file made anew", Missing, O_WRONLY | O_CREAT, Names::One, 0},
                    OpenCase{"nothing there", Missing, O_RDONLY, Names::Any, ENOENT},
                    OpenCase{"a link out, read", LinkOut, O_RDONLY, Names::Any, ELOOP},
                    OpenCase{"a link out, written", LinkOut, O_WRONLY | O_CREAT, Names::Any, ELOOP},
                    OpenCase{"a second name, one wanted", SecondName, O_RDWR, Names::One, EMLINK},
                    OpenCase{"a second name, any allowed", SecondName, O_RDONLY, Names::Any, 0},
                    OpenCase{"a FIFO, read (no writer: would block)", Fifo, O_RDONLY, Names::Any, EINVAL},
                    OpenCase{"a FIFO, written (no reader)", Fifo, O_WRONLY, Names::Any, ENXIO},
                    OpenCase{"a folder", Folder, O_RDONLY, Names::Any, EINVAL}));

// The same through a folder's descriptor, and a new file gets the mode asked.
TEST(OpenRegularFileAt, OpensInsideAnOpenFolderWithTheModeAsked) {
    TestEnvironment env;
    const int folder = ::open(env.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // With a umask of 0, the 0640 asked reaches the file unmasked, so the mode check below is
    // exact; the old mask is put back at once.
    const mode_t old = ::umask(0);
    const platform::OpenedFile made = platform::OpenRegularFileAt(folder, "token", O_RDWR | O_CREAT, Names::One, 0640);
    ::umask(old);
    ASSERT_TRUE(made);
    EXPECT_EQ(made.info.st_mode & 07777, 0640u);
    ::close(made.fd);
    // A relative link to "token" in the same folder is still refused with ELOOP, even though its
    // target is a plain file inside.
    ASSERT_EQ(::symlink("token", env.Path("link").c_str()), 0);
    EXPECT_FALSE(platform::OpenRegularFileAt(folder, "link", O_RDONLY, Names::Any));
    EXPECT_EQ(errno, ELOOP);
    ::close(folder);
}

}  // namespace
