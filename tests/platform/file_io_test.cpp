// The descriptor helpers: the write that goes on after partial writes and
// interruptions and says how much went out when it fails, the owned
// descriptor, and absolute names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "platform/file_io.h"
#include "support/testenv.h"

namespace korvan::test {
namespace {

std::atomic<int> interruptions{0};
void countInterruption(int) { interruptions.fetch_add(1); }

// A pipe whose reader takes small pieces and interrupts the writer before
// each one, so that the writer's calls are cut short: some with a part of
// their bytes written, some with none (EINTR).
TEST(FileIoTest, WriteFullyGoesOnAfterPartialWritesAndInterruptions) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
#ifdef F_SETPIPE_SZ
    ::fcntl(writeEnd.get(), F_SETPIPE_SZ, 4096);
#endif
    struct sigaction interrupt {};
    interrupt.sa_handler = countInterruption;  // no SA_RESTART: the write returns early
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGUSR1, &interrupt, &saved), 0);
    interruptions = 0;

    std::string sent(1 << 20, '\0');
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    std::string received;
    const pthread_t writer = ::pthread_self();
    std::thread reader([&] {
        char piece[1000];
        for (;;) {
            ::pthread_kill(writer, SIGUSR1);
            const ssize_t n = ::read(readEnd.get(), piece, sizeof piece);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            received.append(piece, static_cast<size_t>(n));
        }
    });
    const size_t written = write_fully(writeEnd.get(), sent.data(), sent.size());
    writeEnd.reset();  // the reader sees the end
    reader.join();
    ::sigaction(SIGUSR1, &saved, nullptr);

    EXPECT_EQ(written, sent.size());
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "bytes lost, doubled or out of order";
    EXPECT_GT(interruptions.load(), 0) << "the writer was never interrupted";
}

// A file that may grow to 10 bytes takes 10 of 100; the next call fails.
TEST(FileIoTest, WriteFullyCountsWhatWentOutBeforeAFailure) {
    TempDir dir;
    UniqueFd fd(::open(dir.file("limited").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction savedAction {};
    ::sigaction(SIGXFSZ, &ignore, &savedAction);
    rlimit limited = saved;
    limited.rlim_cur = 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    const std::string text(100, 'x');
    errno = 0;
    const size_t written = write_fully(fd.get(), text.data(), text.size());
    const int error = errno;

    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &savedAction, nullptr);
    EXPECT_EQ(written, 10u);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(read_file(dir.file("limited")), std::string(10, 'x'));
    EXPECT_FALSE(write_fully(-1, "x")) << "a bad descriptor takes nothing";
    EXPECT_TRUE(write_fully(-1, "")) << "nothing to write is no failure";
}

TEST(FileIoTest, UniqueFdClosesWhatItHeldWhenGivenAnother) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd first(ends[0]);
    UniqueFd second(ends[1]);
    second = std::move(first);
    EXPECT_EQ(::fcntl(ends[1], F_GETFD), -1) << "the descriptor replaced is closed";
    EXPECT_EQ(second.get(), ends[0]);
    EXPECT_FALSE(first);
    const int taken = second.release();
    EXPECT_FALSE(second);
    EXPECT_NE(::fcntl(taken, F_GETFD), -1) << "a released descriptor stays open";
    ::close(taken);
}

TEST(FileIoTest, AbsolutePathJoinsTheWorkingDirectoryOnce) {
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    TempDir dir;
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(absolute_path("Trace"), "/Trace") << "no doubled slash at the root";
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(absolute_path("Trace"), std::string(here) + "/Trace");
    ASSERT_EQ(::chdir(saved), 0);
}

}  // namespace
}  // namespace korvan::test
