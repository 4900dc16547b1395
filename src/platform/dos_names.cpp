// DOS names for host names: a host name that is a valid 8.3 name is shown in
// upper case; any other gets an alias (LONGNA~1.TXT) unique within its
// folder and kept while its file is there, and aliases map back to the host
// name.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_internal.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/text.h"

namespace korvan {

namespace {

constexpr std::string_view kSpecialChars = "!#$%&'()-@^_`{}~";
constexpr const char* kAttributeXattr = "user.DOSATTRIB";
constexpr uint8_t kXattrBits = kAttrHidden | kAttrSystem | kAttrArchive;

bool legalChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           kSpecialChars.find(c) != std::string_view::npos;
}

// The names one host folder shows, assigned on first sight.
struct FolderNames {
    std::unordered_map<std::string, std::string> host_to_dos;
    std::unordered_map<std::string, std::string> dos_to_host;
    // The next alias number to try for a base and extension, so that many
    // names sharing a prefix are numbered in one pass.
    std::unordered_map<std::string, unsigned> next_number;

    void assign(const std::string& host, const std::string& dos) {
        host_to_dos.emplace(host, dos);
        dos_to_host.emplace(dos, host);
    }
    bool taken(const std::string& dos) const { return dos_to_host.count(dos) != 0; }
};

// The aliases of the run, by host folder.
struct Aliases {
    std::unordered_map<std::string, FolderNames> folders;
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
Aliases aliases;

std::unordered_map<std::string, FolderNames>& folders() { return aliases.folders; }

// Legal characters of `s`, upper case, at most `limit` of them.
std::string legalPart(std::string_view s, size_t limit) {
    std::string out;
    for (char c : s) {
        if (out.size() == limit) break;
        if (legalChar(c) && c != '~') out.push_back(ascii_upper(c));
    }
    return out;
}

std::string makeAlias(FolderNames& names, std::string_view host) {
    std::string_view stem = host;
    while (!stem.empty() && stem.front() == '.') stem.remove_prefix(1);
    std::string_view extPart;
    size_t dot = stem.rfind('.');
    if (dot != std::string_view::npos) {
        extPart = stem.substr(dot + 1);
        stem = stem.substr(0, dot);
    }
    std::string base = legalPart(stem, 6);
    if (base.empty()) base.push_back('_');
    std::string ext = legalPart(extPart, 3);
    unsigned& next = names.next_number[base + '.' + ext];
    for (unsigned n = std::max(next, 1u);; ++n) {
        next = n + 1;
        std::string tail = strprintf("~%u", n);
        std::string alias = base.substr(0, 8 - tail.size()) + tail;
        if (!ext.empty()) {
            alias.push_back('.');
            alias.append(ext);
        }
        if (!names.taken(alias)) return alias;
    }
}

// Forgets the names of `names` that are not among `found`.
template <typename FoundList>
void forgetGone(FolderNames& names, const FoundList& found) {
    std::unordered_set<std::string> present;
    present.reserve(found.size());
    for (const auto& f : found) present.insert(f.name);
    for (auto it = names.host_to_dos.begin(); it != names.host_to_dos.end();) {
        if (present.count(it->first) != 0) {
            ++it;
            continue;
        }
        names.dos_to_host.erase(it->second);
        it = names.host_to_dos.erase(it);
    }
}

// Gives every name not seen before its DOS name: valid names first, so
// that an alias never takes the name a valid one would show.
void assignNames(FolderNames& names, std::vector<std::string> fresh) {
    std::sort(fresh.begin(), fresh.end());
    std::vector<std::string> needAlias;
    for (const std::string& host : fresh) {
        std::string dos = ascii_upper(host);
        if (dos_valid_name(host) && !names.taken(dos)) names.assign(host, dos);
        else needAlias.push_back(host);
    }
    for (const std::string& host : needAlias) names.assign(host, makeAlias(names, host));
}

// Hidden, system and archive bits of the attribute extended attribute in its
// text form ("0x22"); -1 when the file has none or another form.
int xattrBits(const std::string& path) {
    char buffer[64];
#ifdef __APPLE__
    ssize_t n = ::getxattr(path.c_str(), kAttributeXattr, buffer, sizeof buffer - 1, 0, 0);
#else
    ssize_t n = ::getxattr(path.c_str(), kAttributeXattr, buffer, sizeof buffer - 1);
#endif
    if (n <= 2) return -1;
    buffer[n] = '\0';
    if (buffer[0] != '0' || (buffer[1] != 'x' && buffer[1] != 'X')) return -1;
    char* end = nullptr;
    long value = std::strtol(buffer + 2, &end, 16);
    if (end == buffer + 2 || value < 0) return -1;
    return static_cast<int>(value) & kXattrBits;
}

bool writable(const struct stat& st, uid_t uid, gid_t gid) {
    if (uid == 0 || st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
    if (st.st_gid == gid) return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

bool dos_valid_name(std::string_view name) {
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8) return false;
    if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
    return std::all_of(base.begin(), base.end(), legalChar) && std::all_of(ext.begin(), ext.end(), legalChar);
}

namespace dosimpl {

void forget_names() { aliases = Aliases{}; }

std::string join(const std::string& folder, std::string_view name) {
    std::string p = folder;
    if (p.empty() || p.back() != '/') p += '/';
    p.append(name);
    return p;
}

bool HostItem::reachable() const {
    if (directory) return attributes == kAttrDirectory;
    return (attributes & (kAttrHidden | kAttrSystem)) == 0;
}

std::string Place::path() const { return rel.empty() ? root : join(root, rel); }

Place Place::below(std::string_view host_name) const {
    Place p{root, rel};
    if (!p.rel.empty()) p.rel += '/';
    p.rel.append(host_name);
    return p;
}

namespace {

// What the host tells of one name of a folder.
struct Found {
    std::string name;
    struct stat st;
    bool listed = false;     // a regular file or a folder (links followed)
    bool link = false;       // reached through a link
    bool hiddenWay = false;  // a link whose way inside the drive passes a dot-name
    int bits = -1;           // the attribute's bits, -1 without one
};

// The attribute of what `fd` (any kind of descriptor) stands for.
int xattrBitsOfFd(int fd, const std::string& fallbackPath) {
#ifdef __linux__
    (void)fallbackPath;
    return xattrBits(strprintf("/proc/self/fd/%d", fd));
#else
    (void)fd;
    return xattrBits(fallbackPath);
#endif
}

// Looks at one name of the folder open as `dir_fd`. A link counts as what
// it leads to, and only when that is inside the drive; what it leads to is
// hidden when its way there passes a dot-name.
void inspectOne(int dir_fd, const Place& place, Found& f) {
    if (::fstatat(dir_fd, f.name.c_str(), &f.st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISLNK(f.st.st_mode)) {
        UniqueFd target(open_beneath(place.root, place.below(f.name).rel, kPathOnly));
        std::string way;
        if (!target || ::fstat(target.get(), &f.st) != 0 || !path_below_root(place.root, target.get(), way)) return;
        f.link = true;
        f.hiddenWay = f.name[0] == '.' || (!way.empty() && way[0] == '.') || way.find("/.") != std::string::npos;
        f.listed = S_ISREG(f.st.st_mode) || S_ISDIR(f.st.st_mode);
        if (f.listed) f.bits = xattrBitsOfFd(target.get(), join(place.path(), f.name));
        return;
    }
    f.listed = S_ISREG(f.st.st_mode) || S_ISDIR(f.st.st_mode);
    if (!f.listed) return;
#ifdef __linux__
    f.bits = xattrBits(strprintf("/proc/self/fd/%d/%s", dir_fd, f.name.c_str()));
#else
    f.bits = xattrBits(join(place.path(), f.name));
#endif
}

// The stat and the attribute of every name. Each costs the kernel a lookup;
// for a large folder they are spread over a few threads, which is where a
// listing of thousands of files spends most of its time. The threads touch
// only their own slots and are joined before this returns.
void inspect(int dir_fd, const Place& place, std::vector<Found>& found) {
    auto one = [&](Found& f) { inspectOne(dir_fd, place, f); };
    constexpr size_t kPerThread = 1024;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t threads = std::min<size_t>({4, cores, found.size() / kPerThread});
    if (threads < 2) {
        for (Found& f : found) one(f);
        return;
    }
    std::vector<std::thread> workers;
    const size_t share = (found.size() + threads - 1) / threads;
    for (size_t t = 0; t < threads; ++t) {
        const size_t first = t * share, last = std::min(found.size(), first + share);
        workers.emplace_back([&, first, last] {
            for (size_t i = first; i < last; ++i) one(found[i]);
        });
    }
    for (std::thread& w : workers) w.join();
}

HostItem itemOf(FolderNames& names, const Found& f, uid_t uid, gid_t gid) {
    HostItem item;
    item.host_name = f.name;
    item.dos_name = names.host_to_dos[f.name];
    item.directory = S_ISDIR(f.st.st_mode);
    item.link = f.link;
    item.size = item.directory ? 0 : static_cast<uint64_t>(f.st.st_size);
    item.modified = static_cast<int64_t>(f.st.st_mtime);
    if (f.bits >= 0) {
        item.attributes = static_cast<uint8_t>(f.bits);
    } else {
        if (f.name[0] == '.') item.attributes |= kAttrHidden;
        if (!item.directory) item.attributes |= kAttrArchive;
    }
    if (f.hiddenWay) item.attributes |= kAttrHidden;
    // DOS ignores the read-only bit of a directory, and a listing would
    // drop every folder the user may not write to.
    if (item.directory) item.attributes |= kAttrDirectory;
    else if (!writable(f.st, uid, gid)) item.attributes |= kAttrReadOnly;
    return item;
}

}  // namespace

int scan_folder(const Place& place, std::vector<HostItem>& items, std::vector<std::string>* every) {
    items.clear();
    if (every) every->clear();
    UniqueFd dirFd(open_beneath(place.root, place.rel, O_RDONLY | O_DIRECTORY));
    if (!dirFd) return error_from_errno(errno);
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(dirFd.get()));
    if (!dir) return error_from_errno(errno);
    dirFd.release();  // the stream owns it now

    std::vector<Found> all;
    errno = 0;
    while (struct dirent* d = ::readdir(dir.get())) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        all.push_back(Found{d->d_name, {}});
        if (every) every->emplace_back(d->d_name);
    }
    if (errno != 0) return error_from_errno(errno);
    inspect(::dirfd(dir.get()), place, all);
    std::vector<Found> found;
    found.reserve(all.size());
    for (Found& f : all)
        if (f.listed) found.push_back(std::move(f));

    FolderNames& names = folders()[place.path()];
    std::vector<std::string> fresh;
    for (const Found& f : found)
        if (!names.host_to_dos.count(f.name)) fresh.push_back(f.name);
    // More names known than found again: some have left the folder, and
    // their DOS names are free, so that a file made under one of them later
    // is listed under it (the counts make this cost nothing otherwise).
    if (names.host_to_dos.size() > found.size() - fresh.size()) forgetGone(names, found);
    if (!fresh.empty()) assignNames(names, std::move(fresh));

    items.reserve(found.size());
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    for (const Found& f : found) items.push_back(itemOf(names, f, uid, gid));
    std::sort(items.begin(), items.end(), [](const HostItem& a, const HostItem& b) { return a.dos_name < b.dos_name; });
    return kDosOk;
}

namespace {

// The host names of everything in `place`, read without looking at any of
// the entries. 0 or a DOS error code.
int read_names(const Place& place, std::vector<std::string>& every) {
    every.clear();
    UniqueFd dirFd(open_beneath(place.root, place.rel, O_RDONLY | O_DIRECTORY));
    if (!dirFd) return error_from_errno(errno);
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(dirFd.get()));
    if (!dir) return error_from_errno(errno);
    dirFd.release();
    errno = 0;
    while (struct dirent* d = ::readdir(dir.get()))
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) every.emplace_back(d->d_name);
    return errno != 0 ? error_from_errno(errno) : kDosOk;
}

}  // namespace

bool item_of(const Place& place, std::string_view dos_name, HostItem& item, FolderScan* scan) {
    std::string key = ascii_upper(dos_name);
    const std::string folder = place.path();
    auto lookup = [&]() -> std::string {
        auto f = folders().find(folder);
        if (f == folders().end()) return {};
        auto it = f->second.dos_to_host.find(key);
        return it == f->second.dos_to_host.end() ? std::string() : it->second;
    };
    std::string host = lookup();
    if (host.empty()) {
        // The folder may have changed since it was last looked at.
        FolderScan local;
        FolderScan& read = scan ? *scan : local;
        read.done = false;
        // A folder read before keeps the aliases it gave; a name that is
        // none of them and that no host name answers to names nothing, and
        // the folder need not be read whole (every entry looked at) to say
        // so: creating a new name in a large folder reads only its names.
        if (folders().count(folder) != 0) {
            if (read_names(place, read.every) != kDosOk) return false;
            const bool met = std::any_of(read.every.begin(), read.every.end(),
                                         [&key](const std::string& h) { return ascii_iequal(h, key); });
            if (!met) {
                read.items.clear();
                read.done = true;
                return false;
            }
        }
        if (scan_folder(place, read.items, scan ? &read.every : nullptr) != kDosOk) return false;
        read.done = true;
        host = lookup();
        if (host.empty()) return false;
    }
    // What the name stands for now, not when it was named: a file may
    // have been hidden or replaced by a link since.
    UniqueFd dirFd(open_beneath(place.root, place.rel, kPathOnly | O_DIRECTORY));
    if (!dirFd) return false;
    Found f{host, {}};
    inspectOne(dirFd.get(), place, f);
    if (!f.listed) return false;
    item = itemOf(folders()[folder], f, ::geteuid(), ::getegid());
    return true;
}

std::string dos_name_of(const Place& place, std::string_view host_name) {
    const std::string folder = place.path();
    auto lookup = [&]() -> std::string {
        auto f = folders().find(folder);
        if (f == folders().end()) return {};
        auto it = f->second.host_to_dos.find(std::string(host_name));
        return it == f->second.host_to_dos.end() ? std::string() : it->second;
    };
    std::string dos = lookup();
    if (!dos.empty()) return dos;
    std::vector<HostItem> items;
    scan_folder(place, items);
    return lookup();
}

bool split_path(std::string_view path, int& drive, std::vector<std::string>& components) {
    drive = 0;
    components.clear();
    if (path.size() >= 2 && path[1] == ':') {
        char letter = ascii_upper(path[0]);
        if (letter < 'A' || letter > 'Z') return false;
        drive = letter - 'A' + 1;
        path.remove_prefix(2);
    }
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (!part.empty()) {
            if (part == "." || part == ".." || part.find('\0') != std::string_view::npos) return false;
            components.emplace_back(part);
        }
        start = end + 1;
    }
    return true;
}

}  // namespace dosimpl
}  // namespace korvan
