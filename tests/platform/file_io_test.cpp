// The descriptor helpers: the write that goes on after partial writes and
// interruptions and says how much went out when it fails, the owned
// descriptor, the file written beside its target (and the removal of what
// crashed runs left of one), and absolute names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// The names in a folder, sorted.
std::vector<std::string> namesIn(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void put(const std::string& path, const std::string& text, mode_t mode) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    ASSERT_TRUE(write_fully(fd.get(), text));
    ASSERT_EQ(::fchmod(fd.get(), mode), 0);
}

// A file replaced whole gets its new contents and the mode asked for, past
// the umask; one that cannot be written whole leaves the old one exactly as
// it was, and neither leaves anything beside it.
TEST(FileIoTest, ReplaceFileReplacesWholeOrNotAtAll) {
    TempDir dir;
    const std::string path = dir.file("target");
    put(path, "old contents", 0600);
    const mode_t mask = ::umask(077);
    const int replaced = replace_file(path, "new contents", 0644);
    ::umask(mask);
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(read_file(path), "new contents");
    EXPECT_EQ(modeOf(path), 0644u);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"target"});

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction savedAction {};
    ::sigaction(SIGXFSZ, &ignore, &savedAction);
    rlimit limited = saved;
    limited.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int failed = replace_file(path, "contents too long for the limit", 0600);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &savedAction, nullptr);
    EXPECT_EQ(failed, EFBIG);
    EXPECT_EQ(read_file(path), "new contents");
    EXPECT_EQ(modeOf(path), 0644u);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"target"}) << "the temporary is removed";

    EXPECT_EQ(replace_file(dir.file("missing/target"), "x", 0600), ENOENT) << "no folder to write in";
}

// What each kind of keep puts its file in the place of, and what it leaves
// alone. The temporary is gone after every keep and every discard.
TEST(FileIoTest, BesideFileKeepsOnlyOverWhatItMay) {
    using Over = BesideFile::Over;
    enum class There { kNothing, kRegular, kLink };
    struct Case {
        const char* what;
        Over over;
        There there;
        int error;
        const char* contents;  // of the target afterwards, read through a link
        mode_t mode;           // of the target afterwards
    };
    const Case cases[] = {
        {"anything: over a file", Over::kAnything, There::kRegular, 0, "new", 0640},
        {"anything: a new name", Over::kAnything, There::kNothing, 0, "new", 0640},
        {"anything: the link itself", Over::kAnything, There::kLink, 0, "new", 0640},
        {"nothing: a new name", Over::kNothing, There::kNothing, 0, "new", 0640},
        {"nothing: a name taken meanwhile", Over::kNothing, There::kRegular, EEXIST, "old", 04751},
        {"regular: takes its bits, no set-id", Over::kRegularFile, There::kRegular, 0, "new", 0751},
        {"regular: gone meanwhile", Over::kRegularFile, There::kNothing, EACCES, "", 0},
        {"regular: a link in its place", Over::kRegularFile, There::kLink, EACCES, "elsewhere", 0777},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string target = dir.file("target");
        put(dir.file("elsewhere"), "elsewhere", 0600);
        if (c.there == There::kRegular) put(target, "old", 04751);
        if (c.there == There::kLink) {
            ASSERT_EQ(::symlink("elsewhere", target.c_str()), 0);
        }
        const size_t before = namesIn(dir).size();
        BesideFile file;
        ASSERT_EQ(file.create(target, 0600), 0) << c.what;
        ASSERT_TRUE(write_fully(file.fd(), "new"));
        EXPECT_EQ(namesIn(dir).size(), before + 1) << c.what << ": the temporary is there";
        EXPECT_EQ(file.keep(c.over, 0640), c.error) << c.what;
        EXPECT_FALSE(file) << c.what;
        EXPECT_EQ(read_file(target), c.contents) << c.what;
        EXPECT_EQ(modeOf(target), c.mode) << c.what;
        EXPECT_EQ(read_file(dir.file("elsewhere")), "elsewhere") << c.what << ": a link is never written through";
        EXPECT_EQ(namesIn(dir).size(), c.error == 0 && c.there == There::kNothing ? before + 1 : before) << c.what;
    }

    TempDir dir;
    put(dir.file("target"), "old", 0600);
    {
        BesideFile dropped;
        ASSERT_EQ(dropped.create(dir.file("target"), 0600), 0);
        ASSERT_TRUE(write_fully(dropped.fd(), "new"));
        BesideFile moved = std::move(dropped);
        EXPECT_FALSE(dropped);
        EXPECT_TRUE(moved);
    }
    EXPECT_EQ(read_file(dir.file("target")), "old");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"target"}) << "a file not kept is removed with its owner";
}

TEST(FileIoTest, ABesideFileFirstRemovesTheTemporariesOfProgramsThatNoLongerRun) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    TempDir dir;
    const std::string gone = "._.korvan-" + std::to_string(child) + "-12345678";
    const std::string mine = "._.korvan-" + std::to_string(::getpid()) + "-12345678";
    const std::string folder = "._.korvan-" + std::to_string(child) + "-87654321";  // not a file
    const std::string odd = "._.korvan-" + std::to_string(child) + "-1234567";      // not the pattern
    for (const std::string& name : {gone, mine, odd}) std::ofstream(dir.file(name)) << "partial";
    ASSERT_EQ(::mkdir(dir.file(folder).c_str(), 0755), 0);
    BesideFile file;
    ASSERT_EQ(file.create(dir.file("NEW.TXT"), 0644), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file(gone)));
    for (const std::string& name : {mine, folder, odd}) EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name;
    file.discard();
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
