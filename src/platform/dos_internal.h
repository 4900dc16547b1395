// What the parts of the DOS services layer share: the drive table, folder
// scans with their 8.3 names, and the translation of host failures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::dosimpl {

// Reads the configuration on first use.
void ensure_init();
// Drops the alias tables (part of dos_reset).
void forget_names();
// Closes every open handle (part of dos_reset).
void forget_handles();

// One regular file or folder of a host folder, with its DOS name.
struct HostItem {
    std::string host_name;
    std::string dos_name;
    bool directory = false;
    uint64_t size = 0;
    uint8_t attributes = 0;
};

// Every regular file and folder of `folder` with its DOS name and
// attributes; aliases are kept for the run. 0 or a DOS error code.
int scan_folder(const std::string& folder, std::vector<HostItem>& items);
// The host name of the DOS name in `folder`, or empty.
std::string host_name_of(const std::string& folder, std::string_view dos_name);
// The DOS name of a host name in `folder`.
std::string dos_name_of(const std::string& folder, std::string_view host_name);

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
