// localfs: builds the drive list, turns a drive's current directory into the
// path list, reads a directory into the contents list, moves to the next
// ready drive and up and down the tree, all through the DOS services layer.
#include "fs/localfs.h"

#include <algorithm>

#include "diag/trace.h"
#include "link/errors.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/format.h"
#include "platform/keyboard.h"

namespace korvan {

namespace {

constexpr const char* kModule = "localfs";
constexpr uint32_t kFirstSubdirId = 1001;
constexpr size_t kMaxComponent = 63;
constexpr int kListAttributes = kAttrDirectory | kAttrArchive;
constexpr uint8_t kSkipBits = kAttrDirectory | kAttrVolume;

// Fails the request with `number`, unwinding with its severity.
[[noreturn]] void fail(int position, int number) { raiseError(kModule, position, number); }

// Unwinds with 110 when memory runs out.
std::unique_ptr<FsEntry> makeEntry(int position) { return newEntry(kModule, position); }

char driveLetter(uint16_t number) { return static_cast<char>('A' + number - 1); }

void setLocalCodes(FsEntry& e) {
    e.type = kLocalType;
    e.creator = kLocalCreator;
    e.extra = kLocalExtra;
}

// Discards a critical error left over from earlier work, so that the next
// question is about the call that follows.
void clearCriticalError() { crit_error_taken(); }

// "C:\DOS\UTIL" for the path list.
std::string pathText(const FsList& path) {
    const FsEntry* head = path.first();
    std::string text;
    text += driveLetter(head ? head->number : 3);
    text += ':';
    bool first = true;
    for (const FsEntry& e : path) {
        if (first) {
            first = false;
            continue;
        }
        text += '\\';
        text += e.name;
    }
    return text;
}

void addDrive(FsContext& fs, int drive, bool testReady) {
    std::unique_ptr<FsEntry> e = makeEntry(1);
    e->kind = kDriveEntry;
    e->number = static_cast<uint16_t>(drive);
    e->name = strprintf("%c:", driveLetter(static_cast<uint16_t>(drive)));
    if (testReady && !driveReady(*e)) return;
    fs.driveCursor = fs.drives.append(std::move(e));
}

// The path list of drive d from its DOS current directory; false after a
// critical error.
bool buildPath(FsContext& fs, uint16_t d) {
    clearCriticalError();
    std::string dir;
    dos_current_directory(d, dir);
    if (crit_error_taken()) return false;

    FsEntry* drive = findEntryByNumber(fs.drives, d);
    if (!drive) fail(2, kErrDriveGone);
    driveReady(*drive);
    fs.path.clear();
    fs.pathTail = fs.path.append(copyEntry(*drive, kModule, 3));

    uint32_t level = 0;
    size_t start = 0;
    while (start < dir.size()) {
        size_t end = dir.find('\\', start);
        if (end == std::string::npos) end = dir.size();
        std::string_view name = std::string_view(dir).substr(start, std::min(end - start, kMaxComponent));
        start = end + 1;
        if (name.empty()) continue;
        std::unique_ptr<FsEntry> e = makeEntry(4);
        e->kind = kDirEntry;
        e->number = d;
        e->id = ++level;
        setLocalCodes(*e);
        e->setName(name);
        fs.pathTail = fs.path.append(std::move(e));
    }
    return true;
}

// Reads the current directory (the last entry of the path) into contents;
// false after a critical error, or when the folder can no longer be reached
// (`missing` then says so).
bool listDirectory(FsContext& fs, bool* missing = nullptr) {
    fs.contents.clear();
    fs.contentsCursor = nullptr;
    const FsEntry* current = fs.path.last();
    if (!current) return false;
    uint32_t nextSubdirId = kFirstSubdirId + static_cast<uint32_t>(fs.path.size() - 1);

    clearCriticalError();
    DosFind find;
    bool failed = false;
    const int first = find.first(pathText(fs.path) + "\\*.*", kListAttributes);
    // Gone, or now a link that leads out of the drive.
    if (first == kDosPathNotFound) {
        if (missing) *missing = true;
        return false;
    }
    for (int r = first; r == kDosOk; r = find.next()) {
        if (crit_error_taken()) {
            failed = true;
            break;
        }
        const DosFindData& found = find.found();
        std::unique_ptr<FsEntry> e;
        if (found.attributes == kAttrDirectory && found.name[0] != '.') {
            e = makeEntry(5);
            e->kind = kDirEntry;
            e->id = nextSubdirId++;
        } else if (found.attributes & kSkipBits) {
            continue;
        } else {
            e = makeEntry(6);
            e->kind = kFileEntry;
            e->id = current->id;
            e->size = found.size;
            e->modified = found.modified;
        }
        e->number = current->number;
        setLocalCodes(*e);
        e->setName(found.name);
        fs.contentsCursor = fs.contents.append(std::move(e));
    }
    if (crit_error_taken()) failed = true;
    fs.contentsCursor = nullptr;
    return !failed;
}

void clearLists(FsContext& fs) {
    fs.path.clear();
    fs.contents.clear();
    fs.pathTail = nullptr;
    fs.contentsCursor = nullptr;
}

}  // namespace

uint32_t freeBytes(uint16_t sectorsPerCluster, uint32_t freeClusters, uint16_t bytesPerSector) {
    uint64_t bytes = uint64_t{sectorsPerCluster} * freeClusters * bytesPerSector;
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
}

uint64_t driveFreeBytes(uint16_t drive) {
    const DosFreeSpace space = dos_free_space(drive);
    if (static_cast<int16_t>(space.sectors_per_cluster) <= 0) return 0;
    return uint64_t{space.sectors_per_cluster} * space.free_clusters * space.bytes_per_sector;
}

bool driveReady(FsEntry& drive) {
    clearCriticalError();
    DosFreeSpace space = dos_free_space(drive.number);
    bool critical = crit_error_taken() != 0;
    if (static_cast<int16_t>(space.sectors_per_cluster) <= 0 || critical) return false;
    drive.size = freeBytes(space.sectors_per_cluster, space.free_clusters, space.bytes_per_sector);
    return true;
}

void buildDriveList(FsContext& fs, uint16_t equipment) {
    fs.drives.clear();
    fs.driveCursor = nullptr;
    int floppies = (equipment & 1) ? ((equipment >> 6) & 3) + 1 : 0;
    int drive = 1;
    if (floppies == 1) {
        if (!dos_drive_unusable(1)) addDrive(fs, 1, false);
        drive = 3;  // B: stands for the same drive as A:
    } else if (floppies >= 2) {
        for (; drive <= floppies; ++drive)
            if (!dos_drive_unusable(drive)) addDrive(fs, drive, false);
    }
    for (; drive <= kDriveCount; ++drive)
        if (!dos_drive_unusable(drive)) addDrive(fs, drive, true);
}

void localOpen(FsContext& fs) {
    fs.driveCursor = nullptr;
    clearLists(fs);
    buildDriveList(fs, equipment_list());

    uint16_t current = static_cast<uint16_t>(dos_current_drive() + 1);
    FsEntry* drive = findEntryByNumber(fs.drives, current);
    if (!drive || !driveReady(*drive)) {
        drive = nullptr;
        for (FsEntry& e : fs.drives)
            if (driveReady(e)) {
                drive = &e;
                break;
            }
    }
    // With no ready drive there is nothing to show.
    if (!drive) fail(7, kErrDriveGone);
    fs.driveCursor = drive;
    // A critical error here leaves the lists as far as they got.
    if (buildPath(fs, drive->number)) listDirectory(fs);
}

void localClose(FsContext& fs) {
    clearLists(fs);
    fs.driveCursor = fs.drives.last();
}

void localNextDrive(FsContext& fs) {
    const FsEntry* head = fs.path.first();
    FsEntry* start = head ? findEntryByNumber(fs.drives, head->number) : nullptr;
    if (!start) fail(8, kErrDriveGone);
    FsEntry* candidate = start;
    for (;;) {
        candidate = fs.drives.after(candidate);
        if (!candidate) candidate = fs.drives.first();
        if (candidate == start) return;  // no other drive is ready
        if (driveReady(*candidate)) break;
    }
    clearLists(fs);
    fs.driveCursor = candidate;
    if (!buildPath(fs, candidate->number)) fail(9, kErrDiskError);
    if (!listDirectory(fs)) fail(10, kErrDiskError);
}

void localEnterDir(FsContext& fs, uint32_t id) {
    if (FsEntry* inPath = findEntryById(fs.path, id)) {
        fs.path.truncateAfter(inPath);
        fs.pathTail = inPath;
    } else if (FsEntry* inContents = findEntryById(fs.contents, id)) {
        std::unique_ptr<FsEntry> copy = copyEntry(*inContents, kModule, 11);
        copy->id = (fs.pathTail ? fs.pathTail->id : 0) + 1;
        FsEntry* parent = fs.pathTail;
        fs.pathTail = fs.path.append(std::move(copy));
        bool missing = false;
        if (listDirectory(fs, &missing)) return;
        if (missing && parent) {
            // A listed folder that cannot be entered now (gone, or a link
            // that has come to lead out of the drive): stay where we were.
            fs.path.truncateAfter(parent);
            fs.pathTail = parent;
            listDirectory(fs);
        }
        if (missing) fail(12, kErrMissingFolder);
        fail(13, kErrDiskError);
    } else {
        fail(12, kErrMissingFolder);
    }
    bool missing = false;
    if (!listDirectory(fs, &missing)) fail(13, missing ? kErrMissingFolder : kErrDiskError);
}

void localRequest(FsContext& fs) {
    fs.fsError = 0;
    try {
        switch (fs.request) {
        case kFsOpen: localOpen(fs); break;
        case kFsClose:
        case 10: localClose(fs); break;
        case kFsNextDrive: localNextDrive(fs); break;
        case kFsEnterDir: localEnterDir(fs, fs.arg); break;
        default: fs.fsError = kErrNoLocalRequest; break;
        }
    } catch (const Unwind& u) {
        caughtUnwind(kModule, 1, u.code);
        fs.fsError = theError.errorNo;
        trace_int("Error No", theError.errorNo);
    }
    // Kept in step even after an unwind, so that it never names a freed entry.
    fs.pathTail = lastEntry(fs.path);
}

}  // namespace korvan
