// The fixture that sees a thread held in a FIFO's open, on a real FIFO.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "tests/fixtures/FifoOpenWait.h"
#include "tests/fixtures/TestEnvironment.h"
#include "tests/fixtures/WaitUntil.h"

namespace {

TEST(FifoOpenWait, SeesAThreadHeldInAFifosOpenUntilTheOtherEndComes) {
    TestEnvironment env;
    const std::string fifo = env.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(IsWaitingInAFifoOpen(getpid()));
    std::atomic<bool> opened{false};
    std::thread reader([&] {
        int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);  // held until a writer comes
        opened = true;
        if (fd >= 0)
            close(fd);
    });
    const bool seen = WaitUntil([&] { return IsWaitingInAFifoOpen(getpid()); }, 60000);
    EXPECT_FALSE(opened.load());
    int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // lets the reader go in any case
    reader.join();
    if (writer >= 0)
        close(writer);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(IsWaitingInAFifoOpen(getpid()));
}

}  // namespace
