// What the parts of the DOS services layer share: the drive table, folder
// scans with their 8.3 names, and the translation of host failures.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"

namespace korvan::dosimpl {

// Opens that only name a place (to resolve beneath it or stat it), where
// the system has them; a plain read-only open elsewhere.
#ifdef O_PATH
constexpr int kPathOnly = O_PATH;
#else
constexpr int kPathOnly = O_RDONLY;
#endif

// Reads the configuration on first use.
void ensure_init();
// Drops the alias tables (part of dos_reset).
void forget_names();
// Closes every open handle and forgets the last error (part of dos_reset).
void forget_handles();

// One regular file or folder of a host folder, with its DOS name.
struct HostItem {
    std::string host_name;
    std::string dos_name;
    bool directory = false;
    bool link = false;  // reached through a link that stays inside the drive
    uint64_t size = 0;
    int64_t modified = 0;  // when last written, in seconds since the epoch
    uint8_t attributes = 0;
    // What a listing shows, and so all that a name may reach: a file
    // neither hidden nor system, a folder with no attribute but its own.
    bool reachable() const;
};

// A folder of a drive: the drive's folder and the host names below it
// ("" for the drive's own folder, "A/b" below it).
struct Place {
    std::string root;
    std::string rel;
    std::string path() const;                       // the host path, as text
    Place below(std::string_view host_name) const;  // one level further down
};

// Every regular file and folder of `place` with its DOS name and
// attributes (links followed while they stay inside the drive); aliases
// are kept for the run. With `every`, also the host name of each entry of
// any kind, listed or not. 0 or a DOS error code.
int scan_folder(const Place& place, std::vector<HostItem>& items, std::vector<std::string>* every = nullptr);
// A folder read whole: its listed items and the host names of everything in it.
struct FolderScan {
    bool done = false;
    std::vector<HostItem> items;
    std::vector<std::string> every;
};
// The item of the DOS name in `place`, looked at afresh; false when the
// name stands for nothing there. A name it did not know makes it read the
// folder again, into `scan` when one is given (a caller about to create the
// name then needs no second reading).
bool item_of(const Place& place, std::string_view dos_name, HostItem& item, FolderScan* scan = nullptr);
// The folder a DOS path names, through what the listings show. 0 or a DOS
// error code.
int resolve_folder(std::string_view path, Place& place);
// The DOS name of a host name in `place`.
std::string dos_name_of(const Place& place, std::string_view host_name);

// Opens `rel` (host names joined by "/", "" for the root itself) beneath
// the folder `root`: a link is followed only while it stays inside (an
// absolute target only when it names a place inside). The descriptor, or
// -1 with errno (EXDEV for a way out).
int open_beneath(const std::string& root, std::string_view rel, int flags, mode_t mode = 0);
// The real folder that holds `rel` beneath `root` and the name there, the
// links of the way (and with `follow_last` of the last component) followed
// as open_beneath follows them; a missing last component is named all the
// same, so that it can be created. 0 or an errno value.
int locate_beneath(const std::string& root, std::string_view rel, bool follow_last, UniqueFd& folder,
                   std::string& name);
// The host names below `root` of where the descriptor really is; false when
// that is not inside `root` or cannot be told.
bool path_below_root(const std::string& root, int fd, std::string& rel);
// True when the kernel resolves beneath a folder (asked once); with `walk`
// the component walk is used even where it does.
bool beneath_by_kernel();
void set_beneath_walk(bool walk);

// Splits "C:\A\B" into the drive number (0 when the path has none: the
// current drive) and its components; false for a malformed path.
bool split_path(std::string_view path, int& drive, std::vector<std::string>& components);

// The DOS error for errno `err`; raises the critical-error flag for the
// failures DOS would have reported as critical errors.
int error_from_errno(int err);
void set_last_error(int error);

// Host folder of the current drive's current directory parts.
std::string join(const std::string& folder, std::string_view name);

}  // namespace korvan::dosimpl
