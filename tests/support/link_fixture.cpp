// A KORVAN serial port joined to a test wire.
#include "support/link_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "link/msg.h"
#include "link/serial.h"
#include "platform/clock.h"

namespace korvan::test {

// Joins COM1 to one end of a test line by naming a duplicated descriptor in KXCOM1 before the port
// is opened. LinkTest does this in the test process, while runChild does it again after a fork so
// that the second link end has its own port state.
void openPortOn(int fd, int speed_index) {
    ::setenv("KXTICKMS", kTestTickMs, 1);
    clock_reset();
    com_close();
    const int mine = ::dup(fd);
    ::setenv("KXCOM1", ("fd:" + std::to_string(mine)).c_str(), 1);
    com_bios_mode(0);
    ASSERT_EQ(com_open(1, speed_index), 0) << com_open_error();
    theLink.reset();
}

void LinkTest::SetUp() { openPortOn(line.korvanEnd); }

void LinkTest::TearDown() { com_close(); }

int runChild(int fd, const std::function<int()>& body, int speed_index) {
    ::fflush(nullptr);
    // Unwritten stdio text is flushed before the fork; otherwise the child would inherit a copy
    // and could print it again.
    const int pid = ::fork();
    if (pid == 0) {
        int rc = 99;
        try {
            openPortOn(fd, speed_index);
            rc = body();
            com_close();
        } catch (...) {
            rc = 98;
        }
        ::_exit(rc);
    }
    return pid;
}

int waitChild(int pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace korvan::test
