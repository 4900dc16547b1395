// Opening beneath a drive's folder, by the kernel and by the component
// walk alike: links that stay inside are followed, every way out (a
// relative or absolute link, "..", a folder link, a loop) is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos_internal.h"
#include "support/testenv.h"

namespace korvan {
namespace {

namespace fsys = std::filesystem;

// true: the component walk even where the kernel could do it.
class Beneath : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!GetParam() && !dosimpl::beneath_by_kernel()) GTEST_SKIP() << "the kernel has no openat2";
        dosimpl::set_beneath_walk(GetParam());
        root_ = tmp_.file("drive");
        fsys::create_directories(root_ + "/sub/deeper");
        fsys::create_directories(tmp_.file("outdir"));
        std::ofstream(root_ + "/a.txt") << "A";
        std::ofstream(root_ + "/sub/b.txt") << "B";
        std::ofstream(tmp_.file("secret")) << "S";
        std::ofstream(tmp_.file("outdir/c.txt")) << "C";
        link("sub/b.txt", "in_rel");
        link(root_ + "/sub/b.txt", "in_abs");
        link("in_rel", "chain");
        link("../a.txt", "sub/up");
        link("deeper/../../a.txt", "sub/twice");
        link("../secret", "out_rel");
        link(tmp_.file("secret"), "out_abs");
        link(tmp_.file("outdir"), "out_dir");
        link("../../secret", "sub/upout");
        link("loop", "loop");
    }
    void TearDown() override { dosimpl::set_beneath_walk(false); }

    void link(const std::string& target, const std::string& name) { fsys::create_symlink(target, root_ + "/" + name); }

    // The contents of `rel` opened beneath the drive, or "-" and errno.
    std::string read(const std::string& rel, int* err = nullptr) {
        UniqueFd fd(dosimpl::open_beneath(root_, rel, O_RDONLY));
        if (!fd) {
            if (err) *err = errno;
            return "-";
        }
        char buffer[16];
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    }

    test::TempDir tmp_;
    std::string root_;
};

TEST_P(Beneath, LinksAreFollowedOnlyWhileTheyStayInside) {
    struct Case {
        const char* rel;
        const char* expected;
    };
    for (const Case c : {Case{"a.txt", "A"}, Case{"in_rel", "B"}, Case{"in_abs", "B"}, Case{"chain", "B"},
                         Case{"sub/up", "A"}, Case{"sub/twice", "A"}, Case{"sub/../a.txt", "A"}, Case{"out_rel", "-"},
                         Case{"out_abs", "-"}, Case{"out_dir/c.txt", "-"}, Case{"sub/upout", "-"},
                         Case{"../secret", "-"}, Case{"sub/../../secret", "-"}, Case{"loop", "-"}}) {
        EXPECT_EQ(read(c.rel), c.expected) << c.rel;
    }
    int err = 0;
    read("loop", &err);
    EXPECT_EQ(err, ELOOP);
}

TEST_P(Beneath, NothingIsCreatedOutside) {
    for (const char* rel : {"out_dir/new.txt", "../new.txt", "sub/upout", "out_rel"}) {
        UniqueFd fd(dosimpl::open_beneath(root_, rel, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644));
        EXPECT_FALSE(fd) << rel;
    }
    EXPECT_FALSE(fsys::exists(tmp_.file("outdir/new.txt")));
    EXPECT_FALSE(fsys::exists(tmp_.file("new.txt")));
    EXPECT_EQ(test::read_file(tmp_.file("secret")), "S");

    // A store's place: the real folder and name, through a link inside.
    UniqueFd folder;
    std::string name;
    ASSERT_EQ(dosimpl::locate_beneath(root_, "in_rel", true, folder, name), 0);
    EXPECT_EQ(name, "b.txt");
    std::string where;
    ASSERT_TRUE(dosimpl::path_below_root(root_, folder.get(), where));
    EXPECT_EQ(where, "sub");
    EXPECT_EQ(dosimpl::locate_beneath(root_, "out_dir/new.txt", true, folder, name), EXDEV);
}

INSTANTIATE_TEST_SUITE_P(KernelAndWalk, Beneath, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Walk" : "Kernel"; });

}  // namespace
}  // namespace korvan
