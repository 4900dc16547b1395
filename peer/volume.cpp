// Volumes over host folders: which host entries a Macintosh listing shows and
// under what names and codes, folder ids, and free space.
#include "volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "codepages.h"
#include "platform/format.h"
#include "platform/text.h"

namespace korvan::peer {
namespace {

// Turns host folders into Macintosh volumes and maps folder ids back to host paths. add()
// registers a volume and gives its root an id; list() and find() then give ids to the subfolders
// they meet. An id stands for a volume number and a path below that volume's root, kept in
// folders_ and ids_, which grow together and are not pruned. Calls that need the folder itself
// look the id up, walk down with open_folder() and read the host afresh, since entries are not
// cached.
struct ExtensionCodes {
    std::string_view extension;  // lower case
    FinderCodes codes;
};

constexpr ExtensionCodes kExtensionCodes[] = {
    {"txt", {fourcc("TEXT"), fourcc("ttxt")}},  {"text", {fourcc("TEXT"), fourcc("ttxt")}},
    {"rtf", {fourcc("TEXT"), fourcc("MSWD")}},  {"slk", {fourcc("TEXT"), fourcc("PLAN")}},
    {"syl", {fourcc("TEXT"), fourcc("PLAN")}},  {"dif", {fourcc("TEXT"), fourcc("XCEL")}},
    {"csv", {fourcc("TEXT"), fourcc("XCEL")}},  {"tsv", {fourcc("TEXT"), fourcc("XCEL")}},
    {"tab", {fourcc("TEXT"), fourcc("XCEL")}},  {"doc", {fourcc("WDBN"), fourcc("MSWD")}},
    {"xls", {fourcc("XLS "), fourcc("XCEL")}},  {"pct", {fourcc("PICT"), fourcc("????")}},
    {"pict", {fourcc("PICT"), fourcc("????")}}, {"tif", {fourcc("TIFF"), fourcc("????")}},
    {"tiff", {fourcc("TIFF"), fourcc("????")}}, {"bin", {fourcc("BINA"), fourcc("????")}},
};

constexpr FinderCodes kUnknownCodes{fourcc("????"), fourcc("????")};

// When the names match but for ASCII case as far as the shorter one goes, the shorter comes first;
// equal lengths fall back to the exact bytes, so different names never tie and "README" precedes
// "readme". Bytes compare unsigned, which puts Mac Roman characters from 0x80 up after ASCII.
bool name_less(const MacEntry& a, const MacEntry& b) {
    const auto& x = a.name;
    const auto& y = b.name;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        const char p = ascii_lower(x[i]), q = ascii_lower(y[i]);
        if (p != q) return static_cast<uint8_t>(p) < static_cast<uint8_t>(q);
    }
    if (x.size() != y.size()) return x.size() < y.size();
    return x < y;
}

std::string join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// Reads errno, so call it before anything else can change the value.
[[noreturn]] void host_failure(const std::string& what, const std::string& path) {
    throw VolumeError(VolumeError::Reason::HostFailure,
                      strprintf("%s %s: %s", what.c_str(), path.c_str(), std::strerror(errno)));
}

// The entry for a host folder or regular file, or nothing for anything else.
std::optional<MacEntry> entry_of(const struct stat& st, const std::string& host_path) {
    MacEntry e;
    if (S_ISDIR(st.st_mode)) {
        e.kind = EntryKind::Folder;
    } else if (S_ISREG(st.st_mode)) {
        e.kind = EntryKind::File;
        e.size = static_cast<uint64_t>(st.st_size);
        const auto slash = host_path.rfind('/');
        const std::string name = host_path.substr(slash + 1);
        // For "/srv/a.txt" this reads "/srv/" plus the AppleDouble name of "a.txt"; the extension
        // decides only when that read yields nothing.
        e.codes = read_appledouble_file(host_path.substr(0, slash + 1) + appledouble_name(name))
                      .value_or(codes_for_extension(name));
    } else {
        return std::nullopt;  // links, devices and sockets are not Macintosh files
    }
    return e;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// An open folder, closed when its owner goes.
class FolderFd {
public:
    explicit FolderFd(int fd) : fd_(fd) {}
    FolderFd(FolderFd&& other) noexcept : fd_(other.release()) {}
    ~FolderFd() { reset(-1); }
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
    int get() const { return fd_; }
    // Leaves -1 behind, which the destructor takes as nothing to close; a moved-from FolderFd ends
    // up the same way.
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

[[noreturn]] void folder_failure(const std::string& dir) {
    // ELOOP: a link with O_NOFOLLOW; ENOTDIR: something other than a folder.
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
        throw VolumeError(VolumeError::Reason::NoSuchFolder, strprintf("folder %s is gone", dir.c_str()));
    host_failure("cannot open", dir);
}

// Opens the folder `rel` below `root` one component at a time, refusing any
// component that is a link, so that a folder swapped for a link since it was
// listed cannot lead out of the volume. The root itself is the folder the
// user chose to serve and is taken as it is.
FolderFd open_folder(const std::string& root, const std::string& rel) {
    FolderFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) folder_failure(root);
    std::string reached = root;
    size_t start = 0;
    // For "a/b" the passes take "a" (0 to 1) and "b" (2 to 3), then start is 4 and the loop ends.
    // An empty `rel` skips the loop and yields the root.
    while (start < rel.size()) {
        size_t slash = rel.find('/', start);
        if (slash == std::string::npos) slash = rel.size();
        const std::string part = rel.substr(start, slash - start);
        reached += "/" + part;
        // O_NOFOLLOW guards only the last component of a path, which is why each one is opened
        // separately. Opening relative to the held descriptor means that renaming a folder already
        // passed does not redirect the walk.
        FolderFd next(::openat(fd.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) folder_failure(reached);
        // The parent may be closed only now, because openat() needed it to reach the child.
        fd.reset(next.release());
        start = slash + 1;
    }
    return fd;
}

}  // namespace

FinderCodes codes_for_extension(std::string_view host_name) {
    // Only the part after the last dot counts: "a.b.TXT" is looked up as "txt", while "README" and
    // "name." get the unknown codes.
    const auto dot = host_name.rfind('.');
    if (dot == std::string_view::npos) return kUnknownCodes;
    std::string ext;
    for (char c : host_name.substr(dot + 1)) ext.push_back(ascii_lower(c));
    for (const auto& row : kExtensionCodes)
        if (row.extension == ext) return row.codes;
    return kUnknownCodes;
}

bool is_valid_mac_name(std::string_view mac_name) {
    if (mac_name.empty() || mac_name.size() > kMaxMacNameChars) return false;
    if (mac_name == "." || mac_name == ".." || mac_name.starts_with("._")) return false;
    // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
    // end before it.
    return mac_name.find_first_of(std::string_view(":/\0", 3)) == std::string_view::npos;
}

std::optional<std::string> listed_mac_name(std::string_view host_name) {
    auto mac = host_to_mac_name(host_name);
    // The test runs on the converted name, so the length limit counts Mac Roman characters and not
    // the bytes of the host name.
    if (!mac || !is_valid_mac_name(*mac)) return std::nullopt;
    return mac;
}

uint16_t VolumeSet::add(const std::string& name, const std::string& dir) {
    auto mac = host_to_mac_name(name);
    // A "/" is allowed here, unlike in file names, because a volume's name is never made part of a
    // host path. All checks come before the first change, so a rejected volume leaves the set as
    // it was.
    if (!mac || mac->empty() || mac->size() > kMaxVolumeNameChars || mac->find(':') != std::string::npos)
        throw VolumeError(VolumeError::Reason::BadName,
                          strprintf("\"%s\" cannot name a volume (1 to %zu Macintosh characters, no \":\")",
                                    name.c_str(), kMaxVolumeNameChars));
    for (const Volume& v : volumes_)
        if (v.name == *mac)
            throw VolumeError(VolumeError::Reason::BadName, strprintf("two volumes named \"%s\"", name.c_str()));
    struct stat st;
    // stat() follows links, so a link to a folder can be served, in keeping with how open_folder()
    // opens the root.
    if (::stat(dir.c_str(), &st) != 0) host_failure("cannot serve", dir);
    if (!S_ISDIR(st.st_mode))
        throw VolumeError(VolumeError::Reason::HostFailure, strprintf("cannot serve %s: not a folder", dir.c_str()));
    const auto number = static_cast<uint16_t>(volumes_.size() + 1);
    // Made absolute so that a later change of working directory does not move the volume. The 0
    // stands in until the next line fills in the id.
    volumes_.push_back({*mac, std::filesystem::absolute(dir).lexically_normal().string(), 0});
    volumes_.back().root_id = id_for(number, "");
    return number;
}

const VolumeSet::Volume& VolumeSet::vol(uint16_t number) const {
    if (number == 0 || number > volumes_.size())
        throw VolumeError(VolumeError::Reason::NoSuchVolume, strprintf("no volume number %u", unsigned(number)));
    return volumes_[number - 1];
}

uint64_t VolumeSet::free_bytes(uint16_t number) const {
    const Volume& v = vol(number);
    struct statvfs fs;
    if (::statvfs(v.root.c_str(), &fs) != 0) host_failure("cannot measure", v.root);
    // Widened before multiplying, as the product can pass 32 bits: 2,000,000 blocks of 4096 bytes
    // are 8,192,000,000. f_bavail counts the blocks open to unprivileged users, not all free ones.
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

uint32_t VolumeSet::root_id(uint16_t number) const { return vol(number).root_id; }

MacEntry VolumeSet::volume_entry(uint16_t number) const {
    const Volume& v = vol(number);
    MacEntry e;
    e.kind = EntryKind::Volume;
    e.volume = number;
    e.id = v.root_id;
    // Measured at each call. If the root cannot be measured this throws HostFailure, and volumes()
    // and path_to() fail with it.
    e.size = free_bytes(number);
    e.name = v.name;
    return e;
}

std::vector<MacEntry> VolumeSet::volumes() const {
    std::vector<MacEntry> out;
    for (size_t i = 0; i < volumes_.size(); ++i) out.push_back(volume_entry(static_cast<uint16_t>(i + 1)));
    return out;
}

// Returns the known id or gives the next one, worked out from the size of folders_ before the new
// entry goes in. With three folders known, the fourth gets 16 + 3 - 1 = 18 and lands at index 3.
uint32_t VolumeSet::id_for(uint16_t volume, const std::string& rel) {
    auto key = std::make_pair(volume, rel);
    auto it = ids_.find(key);
    if (it != ids_.end()) return it->second;
    // The first volume's root is 2 and the other folders follow from 16, as
    // the Macintosh numbers them (the ids between are its own files').
    const uint32_t id =
        folders_.empty() ? kFirstFolderId : static_cast<uint32_t>(kFirstOtherFolderId + folders_.size() - 1);
    folders_.push_back({volume, rel});
    ids_.emplace(std::move(key), id);
    return id;
}

const VolumeSet::Folder& VolumeSet::folder(uint32_t id) const {
    // The inverse of the numbering in id_for(): 2 gives index 0, 16 gives 1, 18 gives 3. Ids 0, 1
    // and 3 to 15 become SIZE_MAX and fail the range check.
    const size_t index = id == kFirstFolderId ? 0 : id >= kFirstOtherFolderId ? id - kFirstOtherFolderId + 1 : SIZE_MAX;
    if (index >= folders_.size())
        throw VolumeError(VolumeError::Reason::NoSuchFolder, strprintf("no folder with id %u", unsigned(id)));
    return folders_[index];
}

std::string VolumeSet::host_dir(const Folder& f) const {
    const std::string& root = vol(f.volume).root;
    // The descriptor is closed again at once; the walk is made for the exception it throws when a
    // component is missing or not a folder.
    open_folder(root, f.rel);
    return f.rel.empty() ? root : root + "/" + f.rel;
}

uint16_t VolumeSet::volume_of(uint32_t folder_id) const { return folder(folder_id).volume; }

std::vector<MacEntry> VolumeSet::path_to(uint32_t folder_id) {
    // A copy, because id_for() below may append to folders_ and invalidate a reference into it.
    // list() and find() copy for the same reason.
    const Folder f = folder(folder_id);
    std::vector<MacEntry> out{volume_entry(f.volume)};
    std::string rel;
    size_t start = 0;
    while (start < f.rel.size()) {
        size_t slash = f.rel.find('/', start);
        if (slash == std::string::npos) slash = f.rel.size();
        const std::string part = f.rel.substr(start, slash - start);
        // For "Docs/Old" this is first "Docs", then "Docs/Old", so each ancestor gets the id that
        // a listing of its parent gives it.
        rel = join(rel, part);
        MacEntry e;
        e.kind = EntryKind::Folder;
        e.volume = f.volume;
        e.id = id_for(f.volume, rel);
        e.name = host_to_mac_name(part).value_or(part);
        out.push_back(std::move(e));
        start = slash + 1;
    }
    return out;
}

std::vector<MacEntry> VolumeSet::list(uint32_t folder_id) {
    const Folder f = folder(folder_id);
    const std::string& root = vol(f.volume).root;
    const std::string dir = f.rel.empty() ? root : root + "/" + f.rel;
    FolderFd fd = open_folder(root, f.rel);
    // On success the stream takes over the descriptor; on failure it stays with `fd`, which closes
    // it. That is why release() waits until after the check, or the descriptor would leak or be
    // closed twice.
    std::unique_ptr<DIR, DirCloser> d(::fdopendir(fd.get()));
    if (!d) host_failure("cannot list", dir);
    const int dir_fd = fd.release();  // the DIR owns it now
    std::vector<MacEntry> out;
    while (const dirent* de = ::readdir(d.get())) {
        const std::string host = de->d_name;
        // This also drops "." and "..", which readdir() reports.
        auto mac = listed_mac_name(host);
        if (!mac) continue;
        struct stat st;
        // Looks the name up in the folder already open, not by path. Links are not followed, so
        // entry_of() sees them as links and leaves them out.
        if (::fstatat(dir_fd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since readdir
        auto e = entry_of(st, std::string(dir).append("/").append(host));
        if (!e) continue;
        e->volume = f.volume;
        e->name = std::move(*mac);
        e->id = e->kind == EntryKind::Folder ? id_for(f.volume, join(f.rel, host)) : folder_id;
        out.push_back(std::move(*e));
    }
    // Ids were given in the order readdir() returned the folders, so they need not rise with the
    // sorted names.
    std::sort(out.begin(), out.end(), name_less);
    return out;
}

std::optional<MacEntry> VolumeSet::find(uint32_t folder_id, std::string_view mac_name) {
    // Must come before the name is joined to a path, where ".." or "a/b" would lead to something
    // other than an entry of this folder. A bad name yields nothing, but an unknown folder id
    // throws.
    if (!is_valid_mac_name(mac_name)) return std::nullopt;
    const Folder f = folder(folder_id);
    const std::string dir = host_dir(f);
    const std::string host = mac_to_host_name(mac_name);
    struct stat st;
    if (::lstat((dir + "/" + host).c_str(), &st) != 0) return std::nullopt;
    auto e = entry_of(st, dir + "/" + host);
    if (!e) return std::nullopt;
    e->volume = f.volume;
    e->name = std::string(mac_name);
    e->id = e->kind == EntryKind::Folder ? id_for(f.volume, join(f.rel, host)) : folder_id;
    return e;
}

std::string VolumeSet::file_path(uint32_t folder_id, std::string_view mac_name) {
    auto e = find(folder_id, mac_name);
    // A folder of that name is refused in the same way as a missing file.
    if (!e || e->kind != EntryKind::File)
        throw VolumeError(VolumeError::Reason::NoSuchFile,
                          strprintf("no file \"%s\" in folder %u", mac_to_host_name(mac_name).c_str(),
                                    unsigned(folder_id)));
    return host_dir(folder(folder_id)) + "/" + mac_to_host_name(mac_name);
}

// Checks the name and the folder but not whether something already has that name.
std::string VolumeSet::new_file_path(uint32_t folder_id, std::string_view mac_name) const {
    if (!is_valid_mac_name(mac_name))
        throw VolumeError(VolumeError::Reason::BadName,
                          strprintf("\"%s\" cannot name a file here", mac_to_host_name(mac_name).c_str()));
    return host_dir(folder(folder_id)) + "/" + mac_to_host_name(mac_name);
}

void VolumeSet::set_codes(uint32_t folder_id, std::string_view mac_name, const FinderCodes& codes) {
    file_path(folder_id, mac_name);  // the file must be there
    const std::string dir = host_dir(folder(folder_id));
    // The same place entry_of() reads from, so later listings show these codes instead of those of
    // the extension.
    const std::string ad = dir + "/" + appledouble_name(mac_to_host_name(mac_name));
    if (!write_appledouble_file(ad, codes)) host_failure("cannot write", ad);
}

}  // namespace korvan::peer
