// Feeds arbitrary line bytes to blkrecv (and any "E" block it delivers to
// remoteError), on a plain link or on one whose ends have agreed to checked
// frames. The input is put on the line and a wait sees it before the
// call; once it is all read, the cancel key ends the wait, so every run
// terminates.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/clock.h"
#include "platform/keyboard.h"

using namespace korvan;

namespace {

// Always presses the cancel key: rxchar looks at the keyboard only when the
// line has nothing more to give.
class CancelKey : public KeySource {
public:
    int fd() const override { return -1; }
    std::optional<int> read_key() override { return 0x18; }
};

struct Line {
    int ours = -1, theirs = -1;
    Line() {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
        ours = sv[0];
        theirs = sv[1];
        ::setenv("KXTICKMS", "0.01", 1);
        clock_reset();
        ::setenv("KXCOM1", ("fd:" + std::to_string(ours)).c_str(), 1);
        if (com_open(1, 8) != 0) std::abort();
    }
    void drainAnswers() {
        uint8_t buf[4096];
        while (::recv(theirs, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Line line;
    static CancelKey key;
    if (size > 65536) return 0;  // more than the socket holds without a reader
    set_key_source(&key);
    remoteError(data, size);  // the same bytes as the data of an "E" block
    // Take the first byte as the caller's maximum (its high seven bits) and
    // the kind of link (its low bit), the rest as the line.
    const int maximum = size ? (data[0] >> 1) * 33 : 0;
    const bool checked = size && (data[0] & 1) != 0;
    if (size) {
        ++data;
        --size;
    }
    while (com_avail()) com_getc();
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::send(line.theirs, data + done, size - done, 0);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // The wait a real line would give: the driver takes what has arrived
    // once a wait has seen it, and the cancel key is looked at before that.
    com_wait(0);
    theLink.reset();
    theLink.checked_frames = checked;
    static uint8_t buffer[127 * 33 + 1];
    try {
        int length = maximum;
        int type = blkrecv(buffer, length, 1);
        if (type < 0 || length < 0 || length > maximum) std::abort();
        if (buffer[length] != 0) std::abort();
        // A checked link delivers nothing but a checked frame.
        if (checked && std::memchr(data, SOH, size) == nullptr) std::abort();
        if (type == 'E') remoteError(buffer, static_cast<size_t>(length));
    } catch (const Unwind&) {
    }
    line.drainAnswers();
    return 0;
}
