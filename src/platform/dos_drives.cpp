// Drive letters on host folders (KXDRIVES), the current drive and the
// current directory of each drive, and free space in DOS terms.
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/dos.h"
#include "platform/dos_internal.h"
#include "platform/text.h"

namespace korvan {

namespace {

// Maps drive letters to host folders and answers questions about them from one shared table,
// filled on first use from the environment and the working directory. Public calls pass through
// ensure_init, directly or by way of dos_drive_root, before they read that table. The roots must
// be read before the working directory is placed, because placing it searches them for the deepest
// folder that holds it. dos_reset and dos_serve_working_folder rebuild the table once the names
// learnt under the old roots are forgotten.
constexpr const char* kDrivesVariable = "KXDRIVES";
constexpr uint16_t kBytesPerSector = 512;
constexpr uint16_t kSectorsPerCluster = 8;
// 512 * 8 = 4096 bytes, widened to 64 bits so that the division in dos_free_space stays in 64
// bits.
constexpr uint64_t kClusterBytes = uint64_t{kBytesPerSector} * kSectorsPerCluster;
constexpr int kDriveC = 3;

// The drives of the run, read from the configuration on first use.
struct DriveTable {
    bool ready = false;
    // Slot 0 is unused, so drive numbers index directly; an empty string marks an unmapped letter.
    std::array<std::string, kDriveCount + 1> roots;         // by drive number
    std::array<std::string, kDriveCount + 1> current_dirs;  // "DOS\UTIL"
    int current = kDriveC;
    std::string config_error;
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
DriveTable drives;

DriveTable& table() { return drives; }

// Strips trailing slashes but leaves "/" whole: "/media/usb/" becomes "/media/usb". below() relies
// on this, as it expects the slash right after the root's length.
std::string normalRoot(std::string_view path) {
    std::string root(path);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

void readDrives(DriveTable& t) {
    const char* value = std::getenv(kDrivesVariable);
    std::string_view mapping = (value && *value) ? value : "C=/";
    size_t start = 0;
    // With `<=`, a trailing ';' yields one last empty item, which is skipped; otherwise start ends
    // at size + 1 and stops the loop.
    while (start <= mapping.size()) {
        size_t end = mapping.find(';', start);
        if (end == std::string_view::npos) end = mapping.size();
        std::string_view item = mapping.substr(start, end - start);
        start = end + 1;
        if (item.empty()) continue;
        const char letter = ascii_upper(item[0]);
        // The length test comes first, so item[1] and item[2] exist when read; "C=/" is the
        // shortest valid entry.
        if (item.size() < 3 || letter < 'A' || letter > 'Z' || item[1] != '=' || item[2] != '/') {
            if (!t.config_error.empty()) t.config_error += "; ";
            t.config_error += std::string(kDrivesVariable) + ": ignored \"" + std::string(item) +
                              "\" (expected LETTER=/absolute/folder)";
            continue;
        }
        // A letter named twice keeps its last folder.
        t.roots[static_cast<size_t>(letter - 'A' + 1)] = normalRoot(item.substr(2));
    }
}

// The part of `path` below `root`, or false when it is not inside it.
bool below(const std::string& root, const std::string& path, std::string& rest) {
    if (root == "/") {
        rest = path.substr(1);
        return true;
    }
    if (path.compare(0, root.size(), root) != 0) return false;
    if (path.size() == root.size()) {
        rest.clear();
        return true;
    }
    // A matching prefix is not enough: "/media/usb2" starts with "/media/usb" but is a sibling,
    // not inside it.
    if (path[root.size()] != '/') return false;
    rest = path.substr(root.size() + 1);
    return true;
}

// The current drive is the one whose folder holds the working directory
// most closely; its current directory is the rest of the way, in DOS names.
void readWorkingDirectory(DriveTable& t) {
    char buffer[PATH_MAX];
    // A failed getcwd leaves this empty, so no root matches and the fallback below picks the
    // drive.
    std::string cwd = ::getcwd(buffer, sizeof buffer) ? buffer : "";
    int best = 0;
    size_t bestLength = 0;
    std::string bestRest;
    for (int d = 1; d <= kDriveCount; ++d) {
        const std::string& root = t.roots[static_cast<size_t>(d)];
        std::string rest;
        if (root.empty() || cwd.empty() || !below(root, cwd, rest)) continue;
        // With C=/ and D=/media/usb, a working directory of /media/usb/docs picks D: (length 10
        // over 1) with "docs" left over. On equal lengths the lower letter stays.
        if (best == 0 || root.size() > bestLength) {
            best = d;
            bestLength = root.size();
            bestRest = rest;
        }
    }
    if (best == 0) {
        // Outside every root: C: if mapped, else the first mapped letter, else C: even though
        // unmapped. The current directory stays empty, meaning the drive's root.
        t.current = !t.roots[kDriveC].empty() ? kDriveC : 0;
        for (int d = 1; t.current == 0 && d <= kDriveCount; ++d)
            if (!t.roots[static_cast<size_t>(d)].empty()) t.current = d;
        if (t.current == 0) t.current = kDriveC;
        return;
    }
    t.current = best;
    // Advances by host names while dosPath collects the DOS names, since each name is looked up in
    // the folder that contains it.
    dosimpl::Place folder{t.roots[static_cast<size_t>(best)], ""};
    std::string dosPath;
    size_t start = 0;
    while (start < bestRest.size()) {
        size_t end = bestRest.find('/', start);
        if (end == std::string::npos) end = bestRest.size();
        std::string part = bestRest.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        std::string dos = dosimpl::dos_name_of(folder, part);
        if (dos.empty()) break;  // not reachable as a DOS path: stop at its parent
        if (!dosPath.empty()) dosPath += '\\';
        dosPath += dos;
        folder = folder.below(part);
    }
    t.current_dirs[static_cast<size_t>(best)] = dosPath;
}

bool validDrive(int drive) { return drive >= 1 && drive <= kDriveCount; }

}  // namespace

namespace dosimpl {

void ensure_init() {
    DriveTable& t = table();
    if (t.ready) return;
    t = DriveTable{};
    // Set before the table is filled, so a nested ensure_init returns at once instead of starting
    // over.
    t.ready = true;
    readDrives(t);
    readWorkingDirectory(t);
}

}  // namespace dosimpl

bool dos_serve_working_folder(bool on) {
    const char* value = std::getenv(kDrivesVariable);
    if (value && *value) return false;  // the drives are the ones named
    dosimpl::ensure_init();
    dosimpl::forget_names();
    DriveTable& t = table();
    t = DriveTable{};
    t.ready = true;
    char buffer[PATH_MAX];
    const char* cwd = on ? ::getcwd(buffer, sizeof buffer) : nullptr;
    if (cwd && cwd[0] == '/') t.roots[kDriveC] = normalRoot(cwd);
    else readDrives(t);
    readWorkingDirectory(t);
    return cwd != nullptr;
}

void dos_reset() {
    dosimpl::forget_handles();
    dosimpl::forget_names();
    // Makes ensure_init read the environment again rather than return early.
    table().ready = false;
    dosimpl::ensure_init();
}

const std::string& dos_drive_config_error() {
    dosimpl::ensure_init();
    return table().config_error;
}

std::string dos_drive_root(int drive) {
    dosimpl::ensure_init();
    return validDrive(drive) ? table().roots[static_cast<size_t>(drive)] : std::string();
}

int dos_drive_unusable(int drive) { return dos_drive_root(drive).empty() ? 1 : 0; }

DosFreeSpace dos_free_space(int drive) {
    DosFreeSpace space;
    std::string root = dos_drive_root(drive);
    if (root.empty()) return space;
    struct statvfs vfs {};
    if (::statvfs(root.c_str(), &vfs) != 0) {
        // Called for its side effect: some host errors, such as EIO, raise the critical-error
        // flag. The code it returns is not used.
        dosimpl::error_from_errno(errno);
        return space;
    }
    // statvfs counts blocks in fragment units; the block size stands in when that field is zero.
    uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    auto clusters = [&](uint64_t blocks) {
        // For example, 1,000,000 blocks of 1024 bytes make 250,000 clusters.
        uint64_t n = blocks * unit / kClusterBytes;
        return static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX));
    };
    space.sectors_per_cluster = kSectorsPerCluster;
    space.bytes_per_sector = kBytesPerSector;
    // f_bavail leaves out blocks reserved for privileged users, unlike f_bfree.
    space.free_clusters = clusters(vfs.f_bavail);
    space.total_clusters = clusters(vfs.f_blocks);
    return space;
}

int dos_current_directory(int drive, std::string& out) {
    out.clear();
    // This check also initialises the table and bounds the index used below.
    if (dos_drive_unusable(drive)) return kDosInvalidDrive;
    out = table().current_dirs[static_cast<size_t>(drive)];
    return kDosOk;
}

int dos_current_drive() {
    dosimpl::ensure_init();
    // The table numbers drives from 1, callers expect 0 for A:, so C: is 3 here and 2 outside.
    return table().current - 1;
}

}  // namespace korvan
