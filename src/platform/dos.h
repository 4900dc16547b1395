// The DOS services the file systems use, on POSIX: drive letters mapped to
// host folders (KXDRIVES), a current directory per drive, free space, find
// first/next with DOS attributes, 8.3 names with stable aliases for host
// names that are not valid 8.3 names, and file handles. Host failures are
// turned into DOS error codes and the critical-error flag here; nothing
// above this layer sees errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvan {

// DOS error codes of the calls below.
enum DosError : int {
    kDosOk = 0,
    kDosFileNotFound = 2,
    kDosPathNotFound = 3,
    kDosTooManyFiles = 4,
    kDosAccessDenied = 5,
    kDosInvalidHandle = 6,
    kDosNoMemory = 8,
    kDosInvalidDrive = 15,
    kDosNoMoreFiles = 18,
    kDosGeneralFailure = 31,
};

enum DosAttribute : uint8_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrSystem = 0x04,
    kAttrVolume = 0x08,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
};

constexpr int kDriveCount = 26;  // A: .. Z:, numbered 1 .. 26

// Forgets every drive, current directory, alias and open handle and reads
// KXDRIVES ("C=/;D=/media/usb") and the working directory again. Done
// automatically before the first call.
void dos_reset();
// Without KXDRIVES: `on` makes C: the working folder and nothing else (what
// host mode serves to anyone who calls), false gives the usual C: = / back;
// names learnt so far are forgotten. Returns true when C: is now the working
// folder. With KXDRIVES set the drives stay as they are named.
bool dos_serve_working_folder(bool on);
// What was wrong with KXDRIVES (empty when nothing): malformed entries are
// left out and named here.
const std::string& dos_drive_config_error();
// The host folder of drive 1-26, or empty when the letter is not mapped.
std::string dos_drive_root(int drive);

// 0 when the drive can be listed, 1 when there is no such drive.
int dos_drive_unusable(int drive);

// Free space in DOS terms; sectors_per_cluster 0xFFFF for an invalid or
// unreachable drive. The cluster counts saturate at their largest value.
struct DosFreeSpace {
    uint16_t sectors_per_cluster = 0xFFFF;
    uint32_t free_clusters = 0;
    uint16_t bytes_per_sector = 0;
    uint32_t total_clusters = 0;
};
DosFreeSpace dos_free_space(int drive);

// The drive's current directory below its root, without the drive and the
// leading backslash ("DOS\UTIL"); 0 or a DOS error code.
int dos_current_directory(int drive, std::string& out);
// The current drive, 0 for A:.
int dos_current_drive();

// One found directory entry, as the disk transfer area holds it.
struct DosFindData {
    uint8_t attributes = 0;
    uint32_t size = 0;     // saturates at 0xFFFFFFFF
    std::string name;      // the 8.3 name (or its alias), upper case
    int64_t modified = 0;  // when last written, in seconds since the epoch
};

// A directory search: the disk transfer area of find first and find next.
class DosFind {
public:
    // "C:\DOS\*.*" with the DOS attribute mask of the entries to include
    // besides normal files (hidden, system, directory). 0 or a DOS error code
    // (kDosNoMoreFiles when nothing matched).
    int first(std::string_view pattern, int attributes);
    int next();
    const DosFindData& found() const { return found_; }

private:
    std::vector<DosFindData> matches_;
    size_t position_ = 0;
    DosFindData found_;
};

enum DosAccess : int { kDosRead = 0, kDosWrite = 1, kDosReadWrite = 2 };

// A handle (5 and above), or 0 on failure (dos_last_error says why).
int dos_create(std::string_view path);
int dos_open(std::string_view path, int access);
// A file that is to replace `path` (or be made under that new name) only
// once it is complete: it is written under a temporary name in the
// target's folder, created afresh with the mode a new file gets, and
// dos_keep puts it in the target's place; closed by dos_close (or by
// dos_reset) it is removed and the target stays as it was. A handle, or 0.
int dos_create_beside(std::string_view path);
// Puts the file of dos_create_beside in its place and closes the handle;
// a file it replaces keeps its permission bits (never a set-id bit). 0 or
// a DOS error code (the file is then removed).
int dos_keep(int handle);
int dos_close(int handle);
// Moves the file's position back to its start (a file of dos_create_beside
// included, which can then be read back); 0 or a DOS error code.
int dos_rewind(int handle);

// How writing a file of the program's own came out: a DOS error code and,
// for a failure of the host, the system's own words for it.
struct DosWriteResult {
    int error = kDosOk;
    std::string reason;  // empty when this layer refused by itself
    bool ok() const { return error == kDosOk; }
};
// Writes `contents` as the host file `path` (named as the host names it, not
// through a drive), a file of the program's own that holds a secret: beside
// it, for its owner alone whatever mode the old file had, and renamed over
// it once it is whole and on the disk, so that a failure leaves the old file
// as it was and nothing beside it. Anything in its place but a regular file
// (a link among them) is refused (5), neither followed nor replaced.
DosWriteResult dos_write_private_file(const std::string& path, std::string_view contents);
// The count moved; 0 on failure.
size_t dos_read(int handle, void* buffer, size_t count);
size_t dos_write(int handle, const void* buffer, size_t count);
int dos_last_error();

// The host path a DOS path names (aliases mapped back), or empty with
// dos_last_error set when it names nothing reachable. Only what a listing
// shows is reachable: hidden and system files and the folders a listing
// leaves out answer to no name, and links only while they stay inside the
// drive. With `for_create` the last component may be a new valid 8.3 name
// that no host file of the folder answers to in any case (5 when one
// does), and `is_new` tells whether it was.
std::string dos_host_path(std::string_view path, bool for_create = false, bool* is_new = nullptr);

// True for a valid 8.3 name (letters of either case).
bool dos_valid_name(std::string_view name);

}  // namespace korvan
