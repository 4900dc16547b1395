// The transfer file: a 16 KB buffer between the link's blocks and the disk,
// read ahead when sending and written behind when receiving.
#include "fs/xferfile.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/keyboard.h"

namespace korvan {

namespace {

// The transfer file of the run.
struct XferFile {
    int handle = 0;
    bool receiving = false;  // written beside its target, kept by xferClose
    size_t filled = 0;       // reading: bytes the last disk read brought in
    size_t position = 0;     // reading: bytes handed out; writing: bytes waiting
    // One received block and a NUL fit behind the full buffer.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kXferBufferBytes + kXferBlockRoom + 1);
    uint16_t error = 0;  // the pending error
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
XferFile xfer;

std::string dosPathOf(const FsContext& fs) {
    std::string path;
    bool head = true;
    for (const FsEntry& e : fs.path) {
        if (head) {
            path += static_cast<char>('A' + e.number - 1);
            path += ':';
            head = false;
        } else {
            path += '\\';
            path += e.name;
        }
    }
    path += '\\';
    path += fs.contentsCursor->name;
    return path;
}

}  // namespace

void xferOpen(const FsContext& fs, bool create) {
    XferFile& f = xfer;
    xferClose();
    // The file's own name is one component: a separator or a drive in it
    // would reach into another folder.
    if (!fs.contentsCursor || fs.path.empty() || fs.contentsCursor->name.find_first_of("\\/:") != std::string::npos) {
        f.error = kXferOpenFailed;
        return;
    }
    crit_error_taken();  // only a critical error of this open counts
    std::string path = dosPathOf(fs);
    f.handle = create ? dos_create_beside(path) : dos_open(path, kDosRead);
    f.receiving = create && f.handle != 0;
    f.filled = f.position = 0;
    bool critical = crit_error_taken() != 0;
    f.error = f.handle == 0 ? kXferOpenFailed : critical ? kXferDiskError : 0;
}

size_t xferRead(size_t largest, const uint8_t*& piece) {
    XferFile& f = xfer;
    if (f.position >= f.filled) {
        f.filled = f.handle ? dos_read(f.handle, f.buffer.data(), kXferBufferBytes) : 0;
        f.position = 0;
    }
    if (f.filled == 0) return 0;
    size_t n = std::min(largest, f.filled - f.position);
    piece = f.buffer.data() + f.position;
    f.position += n;
    return n;
}

void xferUnread(size_t count) { xfer.position -= std::min(count, xfer.position); }

uint8_t* xferWritePos() { return xfer.buffer.data() + xfer.position; }

size_t xferWriteRoom() { return kXferBufferBytes + kXferBlockRoom - xfer.position; }

void xferCommit(size_t count) {
    XferFile& f = xfer;
    if (count > xferWriteRoom()) {
        // More than was stored can never be written: the data are lost.
        count = xferWriteRoom();
        f.error = kXferShortWrite;
    }
    f.position += count;
    if (f.position >= kXferBufferBytes) xferFlush();
}

void xferFlush() {
    XferFile& f = xfer;
    if (f.position > 0) {
        size_t written = f.handle ? dos_write(f.handle, f.buffer.data(), f.position) : 0;
        if (written < f.position) f.error = kXferShortWrite;
    }
    f.position = 0;
}

void xferReadBack() {
    XferFile& f = xfer;
    xferFlush();
    if (f.handle == 0 || !f.receiving || dos_rewind(f.handle) != kDosOk) f.error = kXferDiskError;
    f.filled = f.position = 0;
}

void xferClose() {
    XferFile& f = xfer;
    if (f.handle != 0 && f.receiving && f.error == 0) {
        crit_error_taken();
        if (dos_keep(f.handle) != kDosOk) f.error = crit_error_taken() ? kXferDiskError : kXferOpenFailed;
    } else if (f.handle != 0) {
        dos_close(f.handle);
    }
    f.handle = 0;
    f.receiving = false;
    f.filled = f.position = 0;
}

void xferDiscard() {
    XferFile& f = xfer;
    if (f.handle != 0) dos_close(f.handle);
    f.handle = 0;
    f.receiving = false;
    f.filled = f.position = 0;
}

bool xferIsOpen() { return xfer.handle != 0; }

uint16_t xferError() { return xfer.error; }

void xferReset() {
    xferDiscard();
    xfer = XferFile{};
}

}  // namespace korvan
