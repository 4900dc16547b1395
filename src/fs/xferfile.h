// The transfer file: the one buffered PC file that every transfer reads or
// writes, block by block, with its pending error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fs/fsutil.h"
#include "link/errors.h"

namespace korvan {

constexpr size_t kXferBufferBytes = 16384;
// Room behind the buffer for one received block.
constexpr size_t kXferBlockRoom = 16384;

constexpr uint16_t kXferOpenFailed = kErrCannotOpen;
constexpr uint16_t kXferDiskError = kErrDiskError;
constexpr uint16_t kXferShortWrite = kErrShortWrite;

// 0, or the pending error: 116, 128 or 108.
uint16_t xferError();

// Opens the file of fs.contentsCursor in the folder of fs.path: for
// reading, so that a read-only file can still be sent, or when `create`
// as a file received beside it that takes its name only in xferClose, so
// that a transfer that fails leaves the file there as it was. A hidden,
// system or read-only file, or a new name that a host file already
// answers to, is not created over (116).
void xferOpen(const FsContext& fs, bool create);
// The next piece of the file, at most `largest` bytes; 0 at the end.
size_t xferRead(size_t largest, const uint8_t*& piece);
// Gives back the last `count` bytes of the piece just read: the next read
// begins with them.
void xferUnread(size_t count);
// Where the next received block goes, and how many bytes fit there.
uint8_t* xferWritePos();
size_t xferWriteRoom();
// Counts `count` bytes stored at xferWritePos; writes the buffer out once
// it holds kXferBufferBytes or more.
void xferCommit(size_t count);
void xferFlush();
// Writes out what a received file still holds and reads it back from its
// start through xferRead; xferClose then puts it in its target's place as
// before. Nothing is kept of a file that cannot be read back (128).
void xferReadBack();
// Closes the file. A received file with no pending error takes its
// target's place (116 or 128 pending when it cannot); with an error it is
// removed.
void xferClose();
// Closes the file; a received file is removed, whatever came of it, and
// the target (or its absence) stays as it was. For a transfer cut off.
void xferDiscard();
bool xferIsOpen();
// The transfer file as in a program just started: an open one is
// discarded, no error pending.
void xferReset();

}  // namespace korvan
