// The subcommands without a screen. The toolkit runs on its headless back
// end, so the remote client and the transfer engine work as they do behind
// the full-screen master; what a user would read in a window goes to
// standard output (results) and standard error (failures) instead.
#include "cli/cli.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "conn/settings.h"
#include "diag/log.h"
#include "fs/fsutil.h"
#include "fs/hostfs.h"
#include "fs/hostwin.h"
#include "fs/localfs.h"
#include "fs/remotefs.h"
#include "link/errors.h"
#include "link/msg.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/text.h"
#include "platform/ui/headless.h"
#include "resources/control_record.h"
#include "xfer/formats.h"
#include "xfer/naming.h"
#include "xfer/progress.h"
#include "xfer/transfer.h"
#include "xfer/transfer_dialogs.h"

namespace korvan {

namespace {

// A plain copy of the file as it stands, data fork only.
constexpr FormatId kPlainFormat = 51;
// More volumes than any Macintosh mounts: a peer that never comes round to
// the first one again does not keep us stepping for ever.
constexpr size_t kMaxVolumes = 64;

struct Subcommand {
    std::string_view name, synopsis, text;
};
constexpr Subcommand kSubcommands[] = {
    {"ls", "korvan ls [--json] [PATH]",
     "Lists a folder of the peer (the folder the link opens on without PATH), one\n"
     "entry a line: kind (file or folder), size in bytes, type, creator and name,\n"
     "separated by tabs (\"-\" for a folder's type and creator). --json writes the\n"
     "same as one JSON array of objects.\n"},
    {"get", "korvan get PATH... [-d DIR] [--formats SRC,DST] [--replace|--rename|--skip] [--quiet] [--verify]",
     "Fetches the peer's files into DIR (default the current folder), named by the\n"
     "DOS naming rules, and writes the path of each file written, one a line.\n"
     "--formats gives the formats of the peer's file and of the PC file, as ids\n"
     "or short names (default Bin,Bin: a plain copy). A file whose name is taken\n"
     "in DIR fails unless --replace (overwrite it), --rename (a numbered name) or\n"
     "--skip (leave it, and say so on standard error) is given. While a file\n"
     "moves, a progress line (bar, rate, time left) is shown on standard error\n"
     "when it is a terminal; --quiet leaves it out. --verify fetches each file a\n"
     "second time and compares the two copies (as the transfer option does); a\n"
     "file that differs is fetched again.\n"},
    {"put", "korvan put FILE... [--to FOLDER] [--formats SRC,DST] [--replace|--rename|--skip] [--quiet] [--verify]",
     "Sends PC files into the peer's FOLDER (a peer path; default the folder the\n"
     "link opens on), named by the Macintosh naming rules, and writes the peer path\n"
     "of each file written. --formats gives the formats of the PC file and of the\n"
     "peer's file; a taken name and the progress line are as for get. --verify\n"
     "fetches each plain copy back and compares it with the PC file; a file that\n"
     "differs is sent again.\n"},
    {"serve", "korvan serve [--once]",
     "Host mode without a screen: serves this PC's drives (KXDRIVES, else the\n"
     "current folder as C:) to a Macintosh calling in on the port of the settings,\n"
     "one caller after another, until SIGTERM, SIGINT or SIGHUP, then ends with\n"
     "status 0. Every line written to KORVAN.LOG (a session's steps, each error,\n"
     "the closing lines) is written to standard error as well. --once ends after\n"
     "the first session, however it ended. Status 3 when the port cannot be\n"
     "opened.\n"},
    {"help", "korvan help [SUBCOMMAND]", "Describes one subcommand, or them all.\n"},
};

constexpr std::string_view kPathText =
    "A peer path is Volume:Folder:File; a leading ':' (or no ':' at all) starts at\n"
    "the top of the volume the link opens on. The link, password and serial port\n"
    "are those of KORVAN.DEF in the current folder and the environment, as for\n"
    "the full-screen program.\n"
    "Exit status: 0 done, 1 some files failed (each named on standard error),\n"
    "2 a usage error, 3 the link could not be opened or was lost.\n";
// What serve shares with the full-screen program's host mode.
constexpr std::string_view kServeText =
    "The password, serial port and speed are those of KORVAN.DEF in the current\n"
    "folder and the environment, as for the full-screen program.\n";

void say(const std::string& text) { std::fputs(text.c_str(), stderr); }

int usageError(const std::string& text) {
    say("korvan: " + text + "\n");
    say("Try 'korvan help'.\n");
    return kCliUsage;
}

// How a name taken in the target folder is settled.
enum class Conflict : uint8_t { Fail, Replace, Rename, Skip };

struct MoveOptions {
    std::vector<std::string> paths;
    std::string dir = ".";  // get: the PC folder written
    std::string to;         // put: the peer folder written, empty for the one the link opens on
    FormatId source = kPlainFormat;
    FormatId target = kPlainFormat;
    Conflict conflict = Conflict::Fail;
    bool quiet = false;  // no progress line, even on a terminal
    bool verify = false;
};

std::optional<FormatId> formatNamed(std::string_view word) {
    if (word.empty()) return std::nullopt;
    if (word.find_first_not_of("0123456789") == std::string_view::npos) {
        if (word.size() > 5) return std::nullopt;
        const auto id = static_cast<FormatId>(std::stoul(std::string(word)));
        if (format_row(id) == kNullFormatRow) return std::nullopt;
        return id;
    }
    for (size_t r = 0; r < kFormatRows; ++r) {
        const FormatId id = format_id_at(r);
        const auto name = format_short_name(id);
        if (name && ascii_upper(*name) == ascii_upper(word)) return id;
    }
    return std::nullopt;
}

// The peer path split: the volume (empty for the one the link opens on) and
// the names below its top.
struct PeerPath {
    std::string volume;
    std::vector<std::string> names;
};

PeerPath splitPath(std::string_view text) {
    PeerPath p;
    const bool fromTop = text.empty() || text.front() == ':' || text.find(':') == std::string_view::npos;
    if (!text.empty() && text.front() == ':') text.remove_prefix(1);
    bool first = true;
    while (!text.empty()) {
        const size_t colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        if (first && !fromTop) p.volume = part;
        else if (!part.empty()) p.names.emplace_back(part);
        first = false;
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    return p;
}

// The link is gone when the session was closed under a request or the line
// died: nothing more can be asked of the peer.
bool linkLost(const FsContext& remote) { return thePeer.deadLinkError != 0 || (remote.flags & kFsRemoteOpen) == 0; }

// The outcome of a step on the peer: 0, or kCliSomeFailed / kCliLinkFailed
// with the reason on standard error.
int failed(const FsContext& remote, std::string_view what) {
    say("korvan: " + std::string(what) + ": " + std::string(theError.text()) + "\n");
    return linkLost(remote) ? kCliLinkFailed : kCliSomeFailed;
}

int request(FsContext& remote, uint16_t code, uint32_t arg, std::string_view what) {
    remote.request = code;
    remote.arg = arg;
    return remoteRequest(remote) == 0 ? 0 : failed(remote, what);
}

int notFound(std::string_view path, std::string_view text) {
    say("korvan: " + std::string(path) + ": " + std::string(text) + "\n");
    return kCliSomeFailed;
}

// The volume the remote context is on, in capitals: the head of its path.
std::string volumeName(const FsContext& remote) {
    return remote.path.first() ? ascii_upper(remote.path.first()->name) : std::string();
}

// Moves the remote context to the folder holding names[0..folders) of the
// path; 0 or an exit status.
int enterFolders(FsContext& remote, const PeerPath& p, size_t folders, std::string_view text) {
    if (!p.volume.empty()) {
        // The path begins with the volume; the peer steps through its
        // volumes in a ring, so coming back to the first means none matched.
        const std::string wanted = ascii_upper(p.volume);
        const std::string start = volumeName(remote);
        for (size_t tries = 0; volumeName(remote) != wanted; ++tries) {
            if (tries == kMaxVolumes) return notFound(text, "no volume of that name");
            if (int e = request(remote, kFsNextDrive, 0, text)) return e;
            if (volumeName(remote) == start) return notFound(text, "no volume of that name");
        }
    }
    if (remote.path.size() > 1) {
        if (int e = request(remote, kFsEnterDir, remote.path.first()->id, text)) return e;
    }
    for (size_t i = 0; i < folders; ++i) {
        const FsEntry* sub = findEntryByName(remote.contents, p.names[i]);
        if (!sub || sub->kind != kDirEntry) return notFound(text, "no folder \"" + p.names[i] + "\"");
        if (int e = request(remote, kFsEnterDir, sub->id, text)) return e;
    }
    return 0;
}

std::string code(const FourCC& c) {
    if (c == kNoCode) return "-";
    return std::string(c.data(), c.size());
}

std::string jsonString(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (b < 0x20 || b >= 0x7f) {
            // Names are bytes of the peer's character set; each stands as
            // its own code point so the text is valid JSON whatever it holds.
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 0xf];
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string listing(const std::vector<const FsEntry*>& entries, bool json) {
    std::string out = json ? "[" : "";
    bool first = true;
    for (const FsEntry* e : entries) {
        const bool folder = e->kind != kFileEntry;
        std::string fields[] = {folder ? "folder" : "file", std::to_string(folder ? 0 : e->size),
                                folder ? "-" : code(e->type), folder ? "-" : code(e->creator), e->name};
        if (json) {
            static constexpr std::string_view kKeys[] = {"kind", "size", "type", "creator", "name"};
            out += first ? "{" : ",{";
            for (size_t i = 0; i < std::size(kKeys); ++i) {
                out.append(i == 0 ? "\"" : ",\"").append(kKeys[i]).append("\":");
                out += i == 1 ? fields[i] : jsonString(fields[i]);
            }
            out += '}';
        } else {
            // One entry a line whatever the peer names it: a tab or a line
            // break inside a name would forge fields or entries.
            std::replace_if(
                fields[4].begin(), fields[4].end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
            for (size_t i = 0; i < std::size(fields); ++i)
                out.append(fields[i]).append(i + 1 < std::size(fields) ? "\t" : "\n");
        }
        first = false;
    }
    if (json) out += "]\n";
    return out;
}

bool print(const std::string& text) {
    const bool written = std::fputs(text.c_str(), stdout) != EOF;
    return std::fflush(stdout) == 0 && written;
}

// The toolkit on its headless back end, the settings loaded, and the link
// opened as master. 0 or kCliLinkFailed (said on standard error).
int openLink(FsContext& remote) {
    headless::reset();
    // A damaged settings file is told in a box: it must reach the user.
    headless::set_echo(true);
    settings_defaults();
    if (!settings_load().ok()) return kCliLinkFailed;
    headless::set_echo(false);
    int16_t unused = 0;
    SET_Controlling_Window(kControllingWindowId, unused);
    theSettings.link_role = kLinkMaster;
    remote.server = FsServer::Remote;
    remote.request = kFsOpen;
    if (remoteRequest(remote) != 0) {
        say("korvan: the link could not be opened: " + std::string(theError.text()) + "\n");
        return kCliLinkFailed;
    }
    return 0;
}

void closeLink(FsContext& remote) {
    if ((remote.flags & kFsRemoteOpen) != 0) {
        remote.request = kFsClose;
        remoteRequest(remote);
    }
    log_close();
}

int runLs(const std::vector<std::string>& args) {
    bool json = false;
    std::optional<std::string> path;
    for (const std::string& a : args) {
        if (a == "--json") json = true;
        else if (a.starts_with("-") && a != "-") return usageError("ls: unknown option " + a);
        else if (path) return usageError("ls: one PATH at most");
        else path = a;
    }
    FsContext remote;
    if (int e = openLink(remote)) return e;
    int status = 0;
    std::vector<const FsEntry*> shown;
    if (path) {
        const PeerPath p = splitPath(*path);
        status = enterFolders(remote, p, p.names.empty() ? 0 : p.names.size() - 1, *path);
        if (status == 0 && !p.names.empty()) {
            const FsEntry* last = findEntryByName(remote.contents, p.names.back());
            if (!last) {
                status = notFound(*path, "no such file or folder");
            } else if (last->kind == kDirEntry) {
                status = request(remote, kFsEnterDir, last->id, *path);
            } else {
                shown.push_back(last);
            }
        }
    }
    if (status == 0 && shown.empty())
        for (const FsEntry& e : remote.contents) shown.push_back(&e);
    if (status == 0 && !print(listing(shown, json))) status = kCliSomeFailed;
    closeLink(remote);
    return status;
}

// The options of get (`sending` false) or put; a message for a usage error.
std::optional<std::string> parseMove(const std::vector<std::string>& args, MoveOptions& o, bool sending) {
    const std::string_view verb = sending ? "put: " : "get: ";
    auto problem = [verb](std::string_view what, std::string_view arg = {}) {
        return std::string(verb).append(what).append(arg);
    };
    int conflicts = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!sending && a == "-d") {
            if (++i == args.size()) return "get: -d needs a folder";
            o.dir = args[i];
        } else if (sending && a == "--to") {
            if (++i == args.size()) return "put: --to needs a FOLDER";
            o.to = args[i];
        } else if (a == "--formats") {
            if (++i == args.size()) return problem("--formats needs SRC,DST");
            const std::string& v = args[i];
            const size_t comma = v.find(',');
            if (comma == std::string::npos) return problem("--formats takes SRC,DST");
            const auto s = formatNamed(std::string_view(v).substr(0, comma));
            const auto t = formatNamed(std::string_view(v).substr(comma + 1));
            if (!s || !t) return problem("no format ", v);
            if (!translation_available(*s, *t)) return problem("no translation from ", v);
            o.source = *s;
            o.target = *t;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--verify") {
            o.verify = true;
        } else if (a == "--replace" || a == "--rename" || a == "--skip") {
            ++conflicts;
            o.conflict = a == "--replace" ? Conflict::Replace : a == "--rename" ? Conflict::Rename : Conflict::Skip;
        } else if (a.starts_with("-")) {
            return problem("unknown option ", a);
        } else {
            o.paths.push_back(a);
        }
    }
    if (conflicts > 1) return problem("one of --replace, --rename and --skip");
    if (o.paths.empty()) return problem(sending ? "no FILE to send" : "no PATH to fetch");
    return std::nullopt;
}

std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
    return names;
}

// The name in the folder that is `name` to DOS (case ignored), or nothing.
std::optional<std::string> taken(const std::set<std::string>& names, std::string_view name) {
    for (const std::string& n : names)
        if (ascii_upper(n) == ascii_upper(name)) return n;
    return std::nullopt;
}

// The PC side: drive C: on the target folder, which its listing shows.
int openLocal(FsContext& local, const std::string& dir) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(dir, ec);
    if (ec || !std::filesystem::is_directory(full, ec)) return usageError("no folder " + dir);
    ::setenv("KXDRIVES", ("C=" + full.string()).c_str(), 1);
    dos_reset();
    local.request = kFsOpen;
    localRequest(local);
    if (local.fsError != 0) {
        say("korvan: " + dir + ": " + std::string(theError.text()) + "\n");
        return kCliUsage;
    }
    return 0;
}

// The progress of one file on standard error, redrawn in place, while it
// moves: only when standard error is a terminal and --quiet was not given,
// so that a script, a pipe or a log file never holds it. The line is cleared
// when the file is done, before its result is written on standard output.
class ProgressLine {
public:
    ProgressLine(const MoveOptions& o, std::string_view name) {
        if (o.quiet || ::isatty(STDERR_FILENO) != 1) return;
        winsize size{};
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) columns_ = size.ws_col;
        label_ = printable(name);
        xfer_progress_watch([this](std::string_view text) { draw(text); });
    }
    ~ProgressLine() {
        xfer_progress_watch({});
        if (drawn_) std::fputs("\r\x1b[K", stderr);
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    // Redrawn at most ten times a second: a fast line moves many blocks in
    // that time, and a terminal over a slow connection would lag behind.
    static constexpr auto kRedraw = std::chrono::milliseconds(100);
    static constexpr size_t kSeparator = 2;
    static constexpr std::string_view kCut = "...";

    // The bar's cells as ASCII, and nothing of the peer's words (shown while
    // it translates) that a terminal would take for a control.
    static std::string printable(std::string_view text) {
        std::string out;
        for (const char c : text) {
            const auto b = static_cast<unsigned char>(c);
            out += b == 0xDB ? '#' : b == 0xB0 ? '.' : b < 0x20 || b >= 0x7f ? '?' : c;
        }
        return out;
    }

    void draw(std::string_view text) {
        const auto now = std::chrono::steady_clock::now();
        if (drawn_ && now - last_ < kRedraw) return;
        last_ = now;
        drawn_ = true;
        // One row of the terminal, or \r would not go back to its start: the
        // name gives way from its front, and what is left of the row is cut.
        std::string label = label_;
        const size_t width = columns_ - 1;
        const size_t bar = std::min(text.size(), width);
        const size_t room = width > bar + kSeparator ? width - bar - kSeparator : 0;
        if (label.size() > room)
            label = room > kCut.size() ? std::string(kCut) + label.substr(label.size() - (room - kCut.size())) : "";
        std::string row = label.empty() ? std::string() : label + std::string(kSeparator, ' ');
        row += printable(text);
        row.resize(std::min(row.size(), width));
        std::fputs(("\r" + row + "\x1b[K").c_str(), stderr);
    }

    size_t columns_ = 80;
    std::string label_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// One file through the transfer engine, named by the naming rules with the
// conflict rule of the command line: true when it arrived.
bool moveOne(FsContext& local, FsContext& remote, const FsEntry* entry, const MoveOptions& o, bool toPeer,
             std::string_view shownAs) {
    theSettings.direction = toPeer ? 1 : 0;
    theSettings.check_names = 1;
    theSettings.auto_rename = 1;
    theSettings.replace_existing = o.conflict == Conflict::Replace ? 1 : 0;
    if (o.verify) theSettings.verify_transfers = 1;
    TransferJob job;
    job.left = &local;
    job.right = &remote;
    job.leftFormat = toPeer ? o.source : o.target;
    job.rightFormat = toPeer ? o.target : o.source;
    job.selection.push_back(entry);
    theError.reset();
    const ProgressLine progress(o, shownAs);
    const bool done = xfer_status_open() && run_transfer(job);
    xfer_status_close();
    return done;
}

// One file: 0 when it was written (its path on standard output) or skipped
// as asked, else an exit status.
int getOne(FsContext& remote, FsContext& local, const MoveOptions& o, const std::string& path) {
    const PeerPath p = splitPath(path);
    if (p.names.empty()) return notFound(path, "names no file");
    if (int e = enterFolders(remote, p, p.names.size() - 1, path)) return e;
    FsEntry* entry = findEntryByName(remote.contents, p.names.back());
    if (!entry || entry->kind != kFileEntry) return notFound(path, "no such file");

    const std::set<std::string> before = namesIn(o.dir);
    const std::string name = ascii_upper(dos_name_for(*entry, o.source, o.target));
    if (taken(before, name)) {
        if (o.conflict == Conflict::Fail) return notFound(path, name + " exists in " + o.dir);
        if (o.conflict == Conflict::Skip) {
            say("korvan: " + path + ": skipped, " + name + " exists in " + o.dir + "\n");
            return 0;
        }
    }
    // The local listing must show the folder as it is now for the naming
    // rules to see the names taken.
    local.request = kFsOpen;
    localRequest(local);
    const bool done = moveOne(local, remote, entry, o, false, path);
    if (!done) return failed(remote, path);

    // A new name, or the file replaced under the name it had.
    const std::set<std::string> after = namesIn(o.dir);
    std::string written = taken(after, name).value_or(name);
    for (const std::string& n : after)
        if (!before.contains(n)) written = n;
    print((std::filesystem::path(o.dir) / written).string() + "\n");
    return 0;
}

// Moves each item in turn: a failed file leaves the rest to be tried, a lost
// link ends the run. The status of the run: 0, or the last failure.
int eachItem(const std::vector<std::string>& items, const std::function<int(const std::string&)>& move) {
    int status = 0;
    for (const std::string& item : items) {
        const int e = move(item);
        if (e == kCliLinkFailed) return e;
        if (e != 0) status = e;
    }
    return status;
}

int runGet(const std::vector<std::string>& args) {
    MoveOptions o;
    if (auto message = parseMove(args, o, false)) return usageError(*message);
    FsContext local;
    if (int e = openLocal(local, o.dir)) return e;
    FsContext remote;
    if (int e = openLink(remote)) return e;
    const int status = eachItem(o.paths, [&](const std::string& path) { return getOne(remote, local, o, path); });
    closeLink(remote);
    return status;
}

// The peer path of an entry of the remote context's folder.
std::string peerPathOf(const FsContext& remote, std::string_view name) {
    std::string path;
    for (const FsEntry& e : remote.path) path.append(e.name).append(":");
    return path.append(name);
}

std::set<std::string> remoteNames(const FsContext& remote) {
    std::set<std::string> names;
    for (const FsEntry& e : remote.contents) names.insert(e.name);
    return names;
}

// One PC file to the peer's folder `to`: 0 when it was written (its peer
// path on standard output) or skipped as asked, else an exit status.
int putOne(FsContext& remote, const MoveOptions& o, const PeerPath& to, const std::string& file) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(file, ec);
    if (ec || !std::filesystem::is_regular_file(full, ec)) return notFound(file, "no such file");
    FsContext local;
    if (int e = openLocal(local, full.parent_path().string())) return e == kCliUsage ? kCliSomeFailed : e;
    // Only a file the PC side's listing shows is sent: its DOS name.
    FsEntry* entry = findEntryByName(local.contents, full.filename().string());
    if (!entry || entry->kind != kFileEntry) return notFound(file, "not a file of the DOS listing");
    if (int e = enterFolders(remote, to, to.names.size(), o.to)) return e;

    const std::set<std::string> before = remoteNames(remote);
    const std::string name = mac_name_for(entry->name, o.source, o.target);
    if (auto existing = taken(before, name)) {
        if (o.conflict == Conflict::Fail) return notFound(file, *existing + " exists on the peer");
        if (o.conflict == Conflict::Skip) {
            say("korvan: " + file + ": skipped, " + *existing + " exists on the peer\n");
            return 0;
        }
    }
    const bool done = moveOne(local, remote, entry, o, true, file);
    if (!done) return failed(remote, file);

    // The folder listed again shows the name the file was given.
    if (remote.pathTail) {
        if (int e = request(remote, kFsEnterDir, remote.pathTail->id, file)) return e;
    }
    const std::set<std::string> after = remoteNames(remote);
    std::string written = taken(after, name).value_or(name);
    for (const std::string& n : after)
        if (!before.contains(n)) written = n;
    print(peerPathOf(remote, written) + "\n");
    return 0;
}

int runPut(const std::vector<std::string>& args) {
    MoveOptions o;
    if (auto message = parseMove(args, o, true)) return usageError(*message);
    const PeerPath to = splitPath(o.to);
    FsContext remote;
    if (int e = openLink(remote)) return e;
    const int status = eachItem(o.paths, [&](const std::string& file) { return putOne(remote, o, to, file); });
    closeLink(remote);
    return status;
}

// Host mode on the host service as the full-screen program runs it, with no
// window: the log's entries go to standard error as well, and a quit signal
// or SIGINT is the user's stop.
int runServe(const std::vector<std::string>& args) {
    bool once = false;
    for (const std::string& a : args) {
        if (a == "--once") once = true;
        else return usageError("serve: unknown argument " + a);
    }
    headless::reset();
    // What host mode would tell in a box (a port that cannot be opened, a
    // damaged settings file) is said on standard error.
    headless::set_echo(true);
    settings_defaults();
    if (!settings_load().ok()) return kCliLinkFailed;
    theSettings.link_role = kLinkHost;
    install_break_handlers();
    log_mirror(STDERR_FILENO);
    FsContext served;
    const HostEnd end = hostRun(served, hostPoll, once ? 1 : 0);
    // The closing lines, as the full-screen program writes them when it ends.
    blkreport(0);
    log_close();
    log_mirror(-1);
    restore_break_handlers();
    return end == HostEnd::LineFailed ? kCliLinkFailed : kCliDone;
}

int runHelp(const std::vector<std::string>& args) {
    if (args.size() > 1) return usageError("help: one SUBCOMMAND at most");
    const std::string text = subcommand_help(args.empty() ? std::string_view() : args[0]);
    if (text.empty()) return usageError("help: no subcommand " + args[0]);
    return print(text) ? kCliDone : kCliSomeFailed;
}

}  // namespace

bool is_subcommand(std::string_view word) {
    for (const Subcommand& s : kSubcommands)
        if (s.name == word) return true;
    return false;
}

std::string subcommand_help(std::string_view name) {
    std::string text;
    for (const Subcommand& s : kSubcommands) {
        if (!name.empty() && s.name != name) continue;
        text += "usage: ";
        text += s.synopsis;
        text += "\n";
        text += s.text;
        text += "\n";
    }
    if (text.empty()) return text;
    return text + std::string(name == "serve" ? kServeText : kPathText);
}

int run_subcommand(const std::vector<std::string>& args) {
    if (args.empty()) return kCliUsage;
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) return runHelp({args[0]});
    if (args[0] == "ls") return runLs(rest);
    if (args[0] == "get") return runGet(rest);
    if (args[0] == "put") return runPut(rest);
    if (args[0] == "serve") return runServe(rest);
    if (args[0] == "help") return runHelp(rest);
    return usageError("no subcommand " + args[0]);
}

}  // namespace korvan
