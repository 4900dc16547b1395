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
extern uint16_t xferError;

// Opens the file of fs.contentsCursor in the folder of fs.path: created
// (an existing file truncated) when `create`, else opened for reading, so
// that a read-only file can still be sent.
void xferOpen(const FsContext& fs, bool create);
// The next piece of the file, at most `largest` bytes; 0 at the end.
size_t xferRead(size_t largest, const uint8_t*& piece);
// Where the next received block goes, and how many bytes fit there.
uint8_t* xferWritePos();
size_t xferWriteRoom();
// Counts `count` bytes stored at xferWritePos; writes the buffer out once
// it holds kXferBufferBytes or more.
void xferCommit(size_t count);
void xferFlush();
void xferClose();
bool xferIsOpen();

}  // namespace korvan
