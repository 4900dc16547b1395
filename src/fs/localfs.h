// localfs: the PC's disks through the request interface of a file-system
// context: the drive list, the path and contents lists, next drive and
// entering directories.
#pragma once

#include <cstdint>

#include "fs/fsutil.h"

namespace korvan {

// Carries out fs.request and leaves the result in fs.fsError; failures
// below it unwind to here. Operation codes other than 1, 2, 5, 6 and 10
// give 101.
void localRequest(FsContext& fs);

// The operations, also called directly by the host service (they unwind on
// failure, so they run only inside an armed entry point).
void localOpen(FsContext& fs);
void localClose(FsContext& fs);
void localNextDrive(FsContext& fs);
void localEnterDir(FsContext& fs, uint32_t id);

// Builds fs.drives from the equipment word's floppy count and the drives
// the DOS layer offers.
void buildDriveList(FsContext& fs, uint16_t equipment);
// True when the drive answers the free-space call without a critical
// error; its size is then its free bytes (saturating at 32 bits).
bool driveReady(FsEntry& drive);
// The drive's free bytes as its file system has them, without the 32-bit
// cap of the entry's size (which the wire answers need); 0 for a drive
// that does not answer.
uint64_t driveFreeBytes(uint16_t drive);
// Free bytes of the free-space answer, saturating at 32 bits.
uint32_t freeBytes(uint16_t sectorsPerCluster, uint32_t freeClusters, uint16_t bytesPerSector);

}  // namespace korvan
