// The file panes: opening both file systems (and so the link), the two
// lists and their selection rules, walking folders and drives, starting a
// transfer, the right pane on a PC drive and back, and closing.
#include "panes/panes.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "conn/dialing_terminal.h"
#include "conn/settings.h"
#include "conn/status.h"
#include "diag/log.h"
#include "diag/reports.h"
#include "diag/trace_dialog.h"
#include "fs/dispatch.h"
#include "fs/localfs.h"
#include "fs/remotefs.h"
#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "panes/link_window.h"
#include "platform/format.h"
#include "platform/text.h"
#include "resources/colors.h"
#include "resources/control_record.h"
#include "resources/helpers.h"
#include "resources/strings.h"
#include "xfer/formats.h"
#include "xfer/transfer.h"
#include "xfer/transfer_dialogs.h"

namespace korvan {

namespace {

constexpr int kTitleFormat = 800, kDirectionBase = 750;
constexpr int kAskFormats = 803, kAskCancel = 807, kAskGo = 808, kNothingToTransfer = 804;
constexpr int kLeftError = 805, kRightError = 806, kLinkError = 815;
constexpr int kLinkLostLine = 816, kAskLinkLost = 817, kAskReconnect = 818, kAskClose = 819, kAskSessionEnded = 820,
              kAskDeviceRemoved = 821;
// Failures of the link itself, ours to tell: never the other side's.
constexpr int kLinkErrors[] = {106, 120, 121, 124, 130};
constexpr int kChooseBothFormats = 814;
constexpr int kLogOpened = 809, kLogClosed = 810, kLogOpening = 811;
constexpr int kPcHeader = 812, kMacHeader = 813;
constexpr int kLeftFixed = 851, kRightMacFixed = 861, kRightPcFixed = 871;
constexpr int kHeaderWidth = 30;  // and the format names; wider on a larger screen
constexpr int kKeyReread = 18;    // Ctrl+R
// Errors of the right context the user has seen already or caused.
constexpr int kQuietRightErrors[] = {kErrCancelled, 117, 118, 130};

// One pane: its controls, and for each line of its list the index of its
// entry in the context's contents (-1 for the fixed lines).
struct Pane {
    int list = 0;
    int path = 0;
    int status = 0;
    int formatName = 0;
    std::vector<int> lineEntry;
    int dirLine = -1;  // the selected folder line, or -1
    // The widths of its header (and format name), path and status lines.
    int headerWidth = kHeaderWidth;
    int pathWidth = static_cast<int>(kPathWidth);
    int statusWidth = static_cast<int>(kStatusWidth);
};

// The panes' state: the window and its two panes, the contexts they drive,
// and what the opening settled.
struct FilePanes {
    Pane leftPane{kPanesLeftList, kPanesLeftPath, kPanesLeftStatus, kPanesLeftFormat, {}, -1};
    Pane rightPane{kPanesRightList, kPanesRightPath, kPanesRightStatus, kPanesRightFormat, {}, -1};
    FsContext leftFs;
    FsContext rightFs;
    // The peer's context while the right pane shows a PC drive.
    FsContext parkedFs;
    bool rightOnPc = false;
    Window window = 0;
    // The window the panes disable as they open and enable again as they close.
    Window controllingWindow = 0;
    ControlHold control{kFilePanesId};
    bool opening = false;
    // The right pane serves a PC drive from the opening on.
    bool localMode = false;
    // The settings as the panes last took them.
    Settings settings{};
    // The user has been told that the link is lost (and asked to connect
    // again or close) since it was last open.
    bool lossTold = false;
    // Handed over by the program before the panes first open.
    FormatChooser chooser;

    // The chooser stays installed.
    void reset() {
        leftPane = Pane{kPanesLeftList, kPanesLeftPath, kPanesLeftStatus, kPanesLeftFormat, {}, -1};
        rightPane = Pane{kPanesRightList, kPanesRightPath, kPanesRightStatus, kPanesRightFormat, {}, -1};
        leftFs = FsContext{};
        rightFs = FsContext{};
        parkedFs = FsContext{};
        rightOnPc = false;
        window = 0;
        controllingWindow = 0;
        control.drop();
        opening = false;
        localMode = false;
        settings = Settings{};
        lossTold = false;
    }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
FilePanes thePanes;

FsContext& peer_context() { return thePanes.rightOnPc ? thePanes.parkedFs : thePanes.rightFs; }

void error_box(std::string_view text) {
    sound_beep();
    select_colors(kColorsError);
    show_error(text);
}

void report_error(int format, int error) {
    const std::string text = format_resource(get_string(format), {static_cast<long>(error), theError.text()});
    error_box(text);
    log_write(text, kLogTimed);
}

int left_request(uint16_t op, uint32_t arg = 0) {
    thePanes.leftFs.request = op;
    thePanes.leftFs.arg = arg;
    localRequest(thePanes.leftFs);
    if (thePanes.leftFs.fsError != 0) report_error(kLeftError, thePanes.leftFs.fsError);
    return thePanes.leftFs.fsError;
}

bool link_error(int error) {
    return std::find(std::begin(kLinkErrors), std::end(kLinkErrors), error) != std::end(kLinkErrors);
}

int report_right(int error) {
    if (error != 0 &&
        std::find(std::begin(kQuietRightErrors), std::end(kQuietRightErrors), error) == std::end(kQuietRightErrors))
        report_error(link_error(error) ? kLinkError : kRightError, error);
    return error;
}

// The session with the peer ended under the panes: the line died, or a
// failure closed it. Its listing is gone then.
bool peer_lost() {
    if (thePanes.window == 0) return false;
    return thePeer.deadLinkError != 0 || (peer_context().flags & kFsRemoteOpen) == 0;
}

// Requests on the right pane go to the local disks while it shows a PC
// drive, else through the link.
int right_request(uint16_t op, uint32_t arg = 0) {
    thePanes.rightFs.request = op;
    thePanes.rightFs.arg = arg;
    return report_right(fsRequest(thePanes.rightFs));
}

int peer_request(FsContext& fs, uint16_t op, uint32_t arg = 0) {
    fs.request = op;
    fs.arg = arg;
    return report_right(remoteRequest(fs));
}

// A request on a pane's own context.
int pane_request(const Pane& p, uint16_t op, uint32_t arg = 0);

FsContext peer_fresh() {
    FsContext fs;
    fs.server = FsServer::Remote;
    return fs;
}

// ---------------------------------------------------------------- lists

bool names_less(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(ascii_lower(x)) < static_cast<unsigned char>(ascii_lower(y));
    });
}

struct Line {
    std::string text;
    int entry;
    std::string_view name;  // the entry's, which orders the lines
};

// Lines sorted by name without regard to case, a later entry before an
// equal earlier one.
void sort_lines(std::vector<Line>& lines) {
    std::reverse(lines.begin(), lines.end());
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return names_less(std::string(a.name), std::string(b.name)); });
}

std::string folder_line(const std::string& name) {
    std::string line = "[ ";
    line += name;
    line += " ]";
    return line;
}

// A file's name, and its size and (where the side keeps one) its date in
// a column of their own that the list shows right-aligned; the engine takes
// entries, never these lines.
std::string file_line(const FsEntry& e) {
    std::string line = " ";
    line += e.name;
    line += kColumnSeparator;
    line += size_text(e.size);
    if (const std::string date = date_text(e.modified); !date.empty()) {
        line += "  ";
        line += date;
    }
    return line;
}

void add_line(Pane& p, std::string_view text, int entry, const char* what) {
    if (!lbox_add(thePanes.window, p.list, -1, text)) {
        show_error(strprintf("%s Add Failed [%d]", what, xvterrno));
        return;
    }
    p.lineEntry.push_back(entry);
}

template <typename Visible>
void build_list(Pane& p, const FsContext& fs, int fixedFirst, const char* listName, const char* prefix,
                Visible visible) {
    lbox_suspend(thePanes.window, p.list);
    lbox_clear(thePanes.window, p.list);
    p.lineEntry.clear();
    for (int id = fixedFirst; id <= fixedFirst + 1; ++id) add_line(p, get_string(id), -1, listName);
    std::vector<Line> dirs, files;
    int index = 0;
    for (const FsEntry& e : fs.contents) {
        if (e.kind == kDirEntry) dirs.push_back({folder_line(e.name), index, e.name});
        else if (visible(e)) files.push_back({file_line(e), index, e.name});
        ++index;
    }
    sort_lines(dirs);
    sort_lines(files);
    const std::string dirsName = std::string(prefix) + "dirs";
    const std::string filesName = std::string(prefix) + "files";
    for (const Line& l : dirs) add_line(p, l.text, l.entry, dirsName.c_str());
    for (const Line& l : files) add_line(p, l.text, l.entry, filesName.c_str());
    lbox_resume(thePanes.window, p.list);
    p.dirLine = -1;
}

void show_path(const Pane& p, const FsContext& fs, bool macintosh) {
    set_item_text(thePanes.window, p.path, path_line(fs.path, macintosh, static_cast<size_t>(p.pathWidth)));
}

void refresh_left() {
    const auto f = static_cast<FormatId>(thePanes.settings.left_format);
    const bool all = thePanes.settings.left_all_files != 0;
    build_list(thePanes.leftPane, thePanes.leftFs, kLeftFixed, "Left File", "l",
               [&](const FsEntry& e) { return dos_file_visible(e, f, all); });
    show_path(thePanes.leftPane, thePanes.leftFs, false);
}

void refresh_right_path();

void refresh_right() {
    const auto f = static_cast<FormatId>(thePanes.settings.right_format);
    const bool all = thePanes.settings.right_all_files != 0;
    const bool pc = thePanes.rightOnPc;
    // The peer's names are spelt in the Macintosh's characters.
    const CodePage page = pc ? CodePage::Cp437 : CodePage::MacRoman;
    set_item_codepage(thePanes.window, thePanes.rightPane.list, page);
    set_item_codepage(thePanes.window, thePanes.rightPane.path, page);
    build_list(thePanes.rightPane, thePanes.rightFs, pc ? kRightPcFixed : kRightMacFixed, "Right File", "r",
               [&](const FsEntry& e) { return pc ? dos_file_visible(e, f, all) : mac_file_visible(e, f, all); });
    refresh_right_path();
}

void refresh_right_path() {
    const bool pc = thePanes.rightOnPc;
    // An empty list under a lost link is no empty volume.
    if (!pc && peer_lost())
        set_item_text(thePanes.window, thePanes.rightPane.path,
                      centred(get_string(kLinkLostLine), static_cast<size_t>(thePanes.rightPane.pathWidth)));
    else show_path(thePanes.rightPane, thePanes.rightFs, !pc);
}

Pane& pane_of(int list) { return list == kPanesLeftList ? thePanes.leftPane : thePanes.rightPane; }
FsContext& context_of(const Pane& p) { return &p == &thePanes.leftPane ? thePanes.leftFs : thePanes.rightFs; }
void refresh(const Pane& p) { &p == &thePanes.leftPane ? refresh_left() : refresh_right(); }

int pane_request(const Pane& p, uint16_t op, uint32_t arg) {
    return &p == &thePanes.leftPane ? left_request(op, arg) : right_request(op, arg);
}

bool left_is_source() { return theSettings.direction == 1; }
Pane& source_pane() { return left_is_source() ? thePanes.leftPane : thePanes.rightPane; }
Pane& target_pane() { return left_is_source() ? thePanes.rightPane : thePanes.leftPane; }

// The entry a list line stands for, looked up afresh in the listing: a
// request that ended the session empties it, and a line never outlives
// its entry.
const FsEntry* entry_of(const Pane& p, int line) {
    if (line < 0 || static_cast<size_t>(line) >= p.lineEntry.size() || p.lineEntry[line] < 0) return nullptr;
    const FsEntry* e = context_of(p).contents.at(static_cast<size_t>(p.lineEntry[line]));
    if (!e) return nullptr;
    const std::string text = lbox_get_elt(thePanes.window, p.list, line);
    const bool same = e->kind == kDirEntry ? text == folder_line(e->name) : text == file_line(*e);
    return same ? e : nullptr;
}

// The file entries of the pane's selected lines, in list order.
std::vector<const FsEntry*> marked_files(const Pane& p) {
    std::vector<const FsEntry*> files;
    for (int line : lbox_get_sel_index(thePanes.window, p.list)) {
        const FsEntry* e = entry_of(p, line);
        if (e && e->kind == kFileEntry) files.push_back(e);
    }
    return files;
}

void update_status_lines() {
    if (thePanes.window == 0) return;
    Pane& source = source_pane();
    const std::vector<const FsEntry*> files = marked_files(source);
    uint64_t bytes = 0;
    for (const FsEntry* e : files) bytes += e->size;
    set_item_text(thePanes.window, source.status,
                  selection_summary(static_cast<int>(files.size()), bytes, static_cast<size_t>(source.statusWidth)));
    const FsEntry* drive = context_of(target_pane()).path.first();
    const bool on_pc = &target_pane() == &thePanes.leftPane || thePanes.rightOnPc;
    // A volume the link no longer reaches has no free space to tell.
    const bool lost = !on_pc && peer_lost();
    // A PC drive tells its own free space; the entry's size holds only what
    // fits the wire's answers.
    const uint64_t free = !drive ? 0 : on_pc ? driveFreeBytes(drive->number) : drive->size;
    set_item_text(thePanes.window, target_pane().status,
                  lost ? std::string() : free_space_text(free, static_cast<size_t>(target_pane().statusWidth)));
}

void set_format_name(const Pane& p, uint16_t format) {
    if (format == 0) return;
    const auto width = static_cast<size_t>(p.headerWidth);
    set_item_text(thePanes.window, p.formatName,
                  centred(format_long_name(static_cast<FormatId>(format), width), width));
}

void set_title_and_names() {
    const int k = 1 + (thePanes.settings.direction == 1 ? 1 : 0) + (thePanes.rightOnPc ? 2 : 0);
    set_title(thePanes.window, format_resource(get_string(kTitleFormat), {get_string(kDirectionBase + k)}));
    set_item_text(thePanes.window, kPanesLeftHeader,
                  centred(get_string(kPcHeader), static_cast<size_t>(thePanes.leftPane.headerWidth)));
    set_item_text(thePanes.window, kPanesRightHeader,
                  centred(get_string(thePanes.rightOnPc ? kPcHeader : kMacHeader),
                          static_cast<size_t>(thePanes.rightPane.headerWidth)));
    set_format_name(thePanes.leftPane, thePanes.settings.left_format);
    set_format_name(thePanes.rightPane, thePanes.settings.right_format);
}

void set_check_marks() {
    check_menu_item(kCmdRightOnPc, thePanes.rightOnPc);
    check_menu_item(kCmdRightOnPeer, !thePanes.rightOnPc);
}

// ---------------------------------------------------------------- events

void deselect_all(const Pane& p) {
    for (int line : lbox_get_sel_index(thePanes.window, p.list)) lbox_set_sel(thePanes.window, p.list, line, false);
}

// The directory a line leads to: the drive for the root line, the folder
// above for the parent line (none at the root), the folder of that name.
const FsEntry* line_target(const Pane& p, int line) {
    const FsContext& fs = context_of(p);
    const ListLine read = read_list_line(lbox_get_elt(thePanes.window, p.list, line));
    switch (read.kind) {
    case LineKind::Root: return fs.path.first();
    case LineKind::Parent: {
        const FsEntry* before = nullptr;
        for (const FsEntry& e : fs.path) {
            if (&e == fs.pathTail) return before;
            before = &e;
        }
        return nullptr;
    }
    case LineKind::Folder: {
        if (const FsEntry* e = entry_of(p, line)) return e;
        for (const FsEntry& e : fs.contents)
            if (e.kind == kDirEntry && e.name == read.name) return &e;
        return nullptr;
    }
    case LineKind::File: return nullptr;
    }
    return nullptr;
}

void open_line(Pane& p, int line) {
    if (line < 0) return;
    const FsEntry* target = line_target(p, line);
    if (!target && read_list_line(lbox_get_elt(thePanes.window, p.list, line)).kind == LineKind::File) return;
    deselect_all(p);
    if (!target) return;
    pane_request(p, kFsEnterDir, target->id);
    refresh(p);
}

void open_selected(Pane& p) {
    const std::vector<int> selected = lbox_get_sel_index(thePanes.window, p.list);
    if (!selected.empty()) open_line(p, selected.front());
}

// A pane holds either one folder line or any number of file lines, and
// file lines only in the source pane.
void selection_changed(Pane& p, long info) {
    const bool target = &p == &target_pane();
    const int cursor = lbox_get_cursor(thePanes.window, p.list);
    // A double click opens the folder line it was on, even the one that was
    // selected already.
    if ((info & kInfoDoubleClick) != 0 && cursor >= 0 && !is_file_line(lbox_get_elt(thePanes.window, p.list, cursor))) {
        deselect_all(p);
        lbox_set_sel(thePanes.window, p.list, cursor, true);
        p.dirLine = cursor;
        open_line(p, cursor);
        return;
    }
    int newDir = -1;
    for (int line : lbox_get_sel_index(thePanes.window, p.list)) {
        const bool file = is_file_line(lbox_get_elt(thePanes.window, p.list, line));
        if (!file) {
            if (line == p.dirLine || newDir >= 0) lbox_set_sel(thePanes.window, p.list, line, false);
            else newDir = line;
        } else if (newDir >= 0) {
            lbox_set_sel(thePanes.window, p.list, line, false);
        } else if (target) {
            lbox_set_sel(thePanes.window, p.list, line, false);
            sound_beep();
        }
    }
    p.dirLine = newDir;
    if (newDir >= 0 && thePanes.settings.open_mode == 2) open_line(p, newDir);
}

void next_volume(Pane& p) {
    pane_request(p, kFsNextDrive);
    refresh(p);
}

void reread(Pane& p) {
    FsContext& fs = context_of(p);
    if (!fs.pathTail) return;
    pane_request(p, kFsEnterDir, fs.pathTail->id);
    refresh(p);
}

void settings_changed() {
    const Settings before = thePanes.settings;
    thePanes.settings = theSettings;
    if (thePanes.settings.direction != before.direction) {
        set_title_and_names();
        refresh_left();
        refresh_right();
        return;
    }
    const bool left = thePanes.settings.left_format != before.left_format ||
                      thePanes.settings.left_all_files != before.left_all_files;
    const bool right = thePanes.settings.right_format != before.right_format ||
                       thePanes.settings.right_all_files != before.right_all_files;
    if (left || right) set_title_and_names();
    if (left) refresh_left();
    if (right) refresh_right();
}

void choose_formats() {
    if (thePanes.chooser.open) thePanes.chooser.open(thePanes.rightOnPc);
    settings_changed();
}

// The dialog as the panes open it themselves, the stored choice being of no
// use: the choice counts as unsettled until the dialog closes.
void ask_for_formats() {
    if (thePanes.chooser.markPending) thePanes.chooser.markPending();
    if (thePanes.chooser.open) thePanes.chooser.open(thePanes.rightOnPc);
}

void check_format_choice() {
    if (!thePanes.chooser.choiceValid || thePanes.chooser.choiceValid(thePanes.rightOnPc)) return;
    ask_for_formats();
    settings_changed();
}

bool formats_unsettled() { return thePanes.chooser.pending && thePanes.chooser.pending(); }

// Marks the source pane's file lines as `marked` says (from whether the
// line is marked now), and unmarks every other line; the cursor stays.
template <typename Rule>
void mark_files(Rule marked) {
    Pane& p = source_pane();
    const int cursor = lbox_get_cursor(thePanes.window, p.list);
    lbox_suspend(thePanes.window, p.list);
    const std::vector<int> before = lbox_get_sel_index(thePanes.window, p.list);
    const int n = lbox_count_all(thePanes.window, p.list);
    for (int line = 0, k = 0; line < n; ++line) {
        const bool was = k < static_cast<int>(before.size()) && before[static_cast<size_t>(k)] == line;
        if (was) ++k;
        lbox_set_sel(thePanes.window, p.list, line,
                     is_file_line(lbox_get_elt(thePanes.window, p.list, line)) && marked(was));
    }
    lbox_resume(thePanes.window, p.list);
    if (cursor >= 0) lbox_set_cursor(thePanes.window, p.list, cursor);
    p.dirLine = -1;
}

void select_all() {
    mark_files([](bool) { return true; });
}
void unselect_all() {
    mark_files([](bool) { return false; });
}
void invert_selection() {
    mark_files([](bool was) { return !was; });
}

// The files that arrived are unmarked once the batch is over; those that
// failed or were left out stay marked for another try.
void unmark_arrived(const std::vector<const FsEntry*>& selection, const std::vector<bool>& arrived) {
    Pane& p = source_pane();
    for (int line : lbox_get_sel_index(thePanes.window, p.list)) {
        const FsEntry* e = entry_of(p, line);
        for (size_t i = 0; e && i < selection.size() && i < arrived.size(); ++i)
            if (arrived[i] && selection[i] == e) lbox_set_sel(thePanes.window, p.list, line, false);
    }
}

// A transfer needs a format on both sides: the dialog is offered once more
// (the user may have cancelled it as the panes opened); false when a side is
// still without one, which the user is told.
bool formats_chosen() {
    if (thePanes.settings.left_format != 0 && thePanes.settings.right_format != 0) return true;
    ask_for_formats();
    settings_changed();
    if (thePanes.settings.left_format != 0 && thePanes.settings.right_format != 0) return true;
    error_box(get_string(kChooseBothFormats));
    return false;
}

void offer_reconnect();

void transfer() {
    if (!formats_chosen()) return;
    // Only the Transfer button goes on: Esc or the close box leave the
    // question unanswered, and an unanswered question sends nothing.
    constexpr int kAnswerGo = 2;
    if (formats_unsettled() &&
        ask_user(get_string(kAskCancel), get_string(kAskGo), "", get_string(kAskFormats)) != kAnswerGo)
        return;
    update_status_lines();
    const Pane& source = source_pane();
    TransferJob job;
    job.left = &thePanes.leftFs;
    job.right = &thePanes.rightFs;
    job.link = thePanes.rightOnPc ? &thePanes.parkedFs : nullptr;
    job.rightIsPc = thePanes.rightOnPc;
    job.leftFormat = static_cast<FormatId>(thePanes.settings.left_format);
    job.rightFormat = static_cast<FormatId>(thePanes.settings.right_format);
    job.selection = marked_files(source);
    std::vector<bool> arrived;
    job.arrived = &arrived;
    if (job.selection.empty()) {
        error_box(get_string(kNothingToTransfer));
        return;
    }
    if (!xfer_status_open()) return;
    const Window panes = thePanes.window;
    enable_window(panes, false);
    flush_events();
    run_transfer(job);
    if (!window_exists(panes)) return;
    // A listing the batch emptied has no lines left to unmark.
    if (!context_of(source).contents.empty()) unmark_arrived(job.selection, arrived);
    // The finished status window stays open; the panes are in control again
    // beside it, and it hands control back to them when it closes.
    int16_t displaced = 0;
    SET_Controlling_Window(kFilePanesId, displaced);
    enable_menus_for(kFilePanesId);
    enable_window(panes, true);
    // A session that ended during the batch has emptied the peer's listing.
    if (!thePanes.rightOnPc && thePanes.rightFs.contents.empty()) refresh_right();
    offer_reconnect();
}

void refresh_target_after_transfer() {
    if (theSettings.direction == 1 && theSettings.refresh_right != 0) reread(thePanes.rightPane);
    else if (theSettings.direction != 1 && theSettings.refresh_left != 0) reread(thePanes.leftPane);
}

// Opens the session again in the peer's context; the right pane lists the
// volume again when it shows the peer.
void reconnect() {
    FsContext& peer = peer_context();
    peer = peer_fresh();
    theLink.link_state = kNoSession;
    if (peer_request(peer, kFsOpen) != 0) return;
    theLink.link_state = kSessionActive;
    thePanes.lossTold = false;
    peer.contentsCursor = peer.contents.first();
    if (!thePanes.rightOnPc) refresh_right();
}

// Why the session is lost, as the question puts it: a serial device pulled
// out is told as that, with what to do about it.
std::string loss_question() {
    if (*com_removed_text() != '\0')
        return format_resource(get_string(kAskDeviceRemoved), {std::string_view(com_removed_text())});
    const int error = thePeer.deadLinkError != 0 ? thePeer.deadLinkError : theError.errorNo;
    const int question = thePeer.deadLinkError != 0 ? kAskLinkLost : kAskSessionEnded;
    return format_resource(get_string(question), {static_cast<long>(error), theError.text()});
}

// Once a session is lost the user is told so, with the reason, and chooses:
// connect again, or close the panes (Start opens them again). Esc leaves
// the panes as they are, the lost link shown in the right pane. A
// connection that fails again (an adapter not plugged in yet) asks again.
void offer_reconnect() {
    if (thePanes.lossTold || !peer_lost()) return;
    thePanes.lossTold = true;
    for (;;) {
        if (!thePanes.rightOnPc) refresh_right();
        update_status_lines();
        const std::string text = loss_question();
        log_write(text, kLogTimed);
        sound_beep();
        select_colors(kColorsError);
        switch (ask_user(get_string(kAskReconnect), get_string(kAskClose), "", text)) {
        case 1:
            reconnect();
            if (thePanes.window != 0 && peer_lost()) continue;
            return;
        case 2:
            xfer_status_close();
            close_panes();
            return;
        default: return;
        }
    }
}

void right_on_pc() {
    if (thePanes.rightOnPc) return;
    thePanes.rightOnPc = true;
    thePanes.parkedFs = std::move(thePanes.rightFs);
    thePanes.rightFs = FsContext{};
    set_check_marks();
    set_title_and_names();
    if (right_request(kFsOpen) == 0) thePanes.rightFs.contentsCursor = thePanes.rightFs.contents.first();
    refresh_right();
    check_format_choice();
}

// Closes the PC drive of the right pane (reporting a failure when asked)
// and puts the peer's context back in its place.
void park_pc_pane(bool report = false) {
    thePanes.rightFs.request = kFsClose;
    localRequest(thePanes.rightFs);
    if (report && thePanes.rightFs.fsError != 0) report_error(kRightError, thePanes.rightFs.fsError);
    thePanes.rightOnPc = false;
    thePanes.rightFs = std::move(thePanes.parkedFs);
    thePanes.parkedFs = FsContext{};
}

void right_on_peer() {
    if (!thePanes.rightOnPc) return;
    if (thePanes.localMode) {
        sound_beep();
        return;
    }
    park_pc_pane(true);
    set_check_marks();
    set_title_and_names();
    if (thePanes.rightFs.pathTail) peer_request(thePanes.rightFs, kFsEnterDir, thePanes.rightFs.pathTail->id);
    refresh_right();
    check_format_choice();
}

void on_key(long info) {
    const int key = static_cast<int>(info & 0xFFFF);
    const bool shift = (info & kInfoShift) != 0, control = (info & kInfoControl) != 0;
    const int focus = get_focus(thePanes.window);
    Pane* focused = focus == kPanesLeftList || focus == kPanesRightList ? &pane_of(focus) : nullptr;
    switch (key) {
    case K_F1: open_help(); return;
    case key_alt('q'): choose_menu_command(kCmdQuit); return;
    case kTraceKey:
        // Plain Ctrl+T means nothing here.
        if (!(shift && control)) sound_beep();
        trace_key(key, shift, control);
        return;
    case key_f(5): transfer(); return;
    case kKeyReread: reread(focused ? *focused : source_pane()); return;
    case K_TAB:
    case K_BTAB: set_focus(thePanes.window, focus == kPanesLeftList ? kPanesRightList : kPanesLeftList); return;
    case K_ENTER:
        if (focused) {
            const int line = lbox_get_cursor(thePanes.window, focused->list);
            if (line >= 0 && !is_file_line(lbox_get_elt(thePanes.window, focused->list, line))) {
                deselect_all(*focused);
                lbox_set_sel(thePanes.window, focused->list, line, true);
                focused->dirLine = line;
                open_line(*focused, line);
            }
        }
        return;
    default: sound_beep(); return;
    }
}

// The windows of a link start, whether it succeeded or not: left open, the
// dialing terminal would keep every key from the windows after it.
void close_side_windows() {
    link_window_close();
    conn_status_close();
    term_close();
}

void hand_control_back() {
    thePanes.control.give_back();
    enable_menus_for(kControllingWindowId);
    if (thePanes.controllingWindow != 0 && window_exists(thePanes.controllingWindow))
        enable_window(thePanes.controllingWindow, true);
}

void closing() {
    if (thePanes.rightOnPc) park_pc_pane();
    panes_close_contexts();
    thePanes.leftPane.lineEntry.clear();
    thePanes.rightPane.lineEntry.clear();
    xfer_status_panes(0);
    hand_control_back();
    if (theSettings.link_role == kLinkMaster) log_write(get_string(kLogClosed), kLogTimed);
    blkreport(0);
    thePanes.window = 0;
    set_check_marks();
}

// Places the controls for the window's size and shows the texts whose
// width follows the panes'.
void lay_out(Window dialog, bool texts) {
    const Rect client = get_client_rect(dialog);
    for (const ControlPlace& c : panes_layout(client.right / kUnitsPerCell, client.bottom / kUnitsPerCell)) {
        set_control_rect(dialog, c.id, c.col, c.row, c.width, c.height);
        for (Pane* p : {&thePanes.leftPane, &thePanes.rightPane}) {
            if (c.id == p->path) p->pathWidth = c.width;
            if (c.id == p->status) p->statusWidth = c.width;
            if (c.id == p->formatName) p->headerWidth = c.width;
        }
    }
    if (!texts) return;
    set_title_and_names();
    show_path(thePanes.leftPane, thePanes.leftFs, false);
    refresh_right_path();
}

void init(Window dialog) {
    thePanes.window = dialog;
    lay_out(dialog, false);
    thePanes.control.take();
    enable_menus_for(kFilePanesId);
    set_window_keys(dialog, {{"F1", "Help"},
                             {"Alt+Q", "Quit"},
                             {"Tab", "Pane"},
                             {"Ins", "Mark"},
                             {"Enter", "Open"},
                             {"F5", "Transfer"},
                             {"Ctrl+R", "Re-read"}});
    set_window_help(dialog, "The file panes");
    xfer_status_panes(dialog);
    thePanes.settings = theSettings;
    set_item_text(dialog, kPanesLeftHeader, centred(get_string(kPcHeader), static_cast<size_t>(kHeaderWidth)));
    set_item_text(dialog, kPanesRightHeader, centred(get_string(kMacHeader), static_cast<size_t>(kHeaderWidth)));
    set_check_marks();
    if (thePanes.settings.left_format == 0 || thePanes.settings.right_format == 0) {
        ask_for_formats();
        thePanes.settings = theSettings;
    } else if (thePanes.rightOnPc) {
        check_format_choice();
    }
    set_title_and_names();
    refresh_left();
    refresh_right();
    set_focus(dialog, left_is_source() ? kPanesLeftList : kPanesRightList);
    update_status_lines();
}

// Opens the peer's context, and in local mode the right pane's PC drive
// beside it; false (the left context closed again) on a failure.
bool open_right_side() {
    thePanes.rightOnPc = thePanes.localMode;
    FsContext& peer = peer_context();
    peer = peer_fresh();
    if (peer_request(peer, kFsOpen) != 0) return false;
    theLink.link_state = kSessionActive;
    peer.contentsCursor = peer.contents.first();
    if (!thePanes.rightOnPc) return true;
    thePanes.rightFs = FsContext{};
    if (right_request(kFsOpen) == 0) {
        thePanes.rightFs.contentsCursor = thePanes.rightFs.contents.first();
        return true;
    }
    // The PC drive would not open: the link goes again, and the caller
    // closes the left side.
    park_pc_pane();
    peer_request(thePanes.rightFs, kFsClose);
    theLink.link_state = kNoSession;
    return false;
}

bool open_both_sides() {
    thePanes.leftFs = FsContext{};
    if (left_request(kFsOpen) != 0) return false;
    thePanes.leftFs.contentsCursor = thePanes.leftFs.contents.first();
    if (theSettings.via == kViaCable) link_window_open();
    if (open_right_side()) return true;
    left_request(kFsClose);
    return false;
}

// A button leaves the keyboard on the list it worked on (the source list
// for the buttons of both), so that the arrows and Enter go on working
// there after a click.
void keep_keys_on_a_pane(int code) {
    switch (code) {
    case kPanesLeftOpen:
    case kPanesLeftNext: set_focus(thePanes.window, kPanesLeftList); break;
    case kPanesRightOpen:
    case kPanesRightNext: set_focus(thePanes.window, kPanesRightList); break;
    case kPanesTransfer:
    case kPanesRebuild:
    case kPanesFormats: set_focus(thePanes.window, source_pane().list); break;
    default: break;
    }
}

}  // namespace

void set_format_chooser(FormatChooser c) { thePanes.chooser = std::move(c); }

std::vector<ControlPlace> panes_layout(int width, int height) {
    // The room beyond the 80x25 screen's 78x22, shared by the two panes.
    const int extra = std::max(0, width - 78), more = std::max(0, height - 22);
    const int leftWidth = 38 + extra / 2, rightWidth = 38 + extra - extra / 2;
    const int right = leftWidth + 2;
    const int listHeight = 14 + more, below = 3 + listHeight;
    std::vector<ControlPlace> places;
    for (const auto& [col, paneWidth, first] : {std::tuple{0, leftWidth, 0}, std::tuple{right, rightWidth, 1}}) {
        const int headers[] = {kPanesLeftHeader, kPanesRightHeader}, paths[] = {kPanesLeftPath, kPanesRightPath},
                  formats[] = {kPanesLeftFormat, kPanesRightFormat}, lists[] = {kPanesLeftList, kPanesRightList},
                  statuses[] = {kPanesLeftStatus, kPanesRightStatus}, opens[] = {kPanesLeftOpen, kPanesRightOpen},
                  nexts[] = {kPanesLeftNext, kPanesRightNext};
        places.push_back({headers[first], col + 4, 0, paneWidth - 8, 1});
        places.push_back({paths[first], col + 4, 1, paneWidth - 8, 1});
        places.push_back({formats[first], col + 4, 2, paneWidth - 8, 1});
        places.push_back({lists[first], col, 3, paneWidth, listHeight});
        places.push_back({statuses[first], col + 5, below, paneWidth - 11, 1});
        places.push_back({opens[first], col, below + 2, 10, 1});
        places.push_back({nexts[first], col + 11, below + 2, 14, 1});
    }
    places.push_back({kPanesTransfer, 0, below + 4, 14, 1});
    places.push_back({kPanesFormats, 16, below + 4, 14, 1});
    places.push_back({kPanesRebuild, 32, below + 4, 14, 1});
    places.push_back({kPanesClose, 64 + extra, below + 4, 14, 1});
    return places;
}

int panes_handler(Window dialog, int code, long info) {
    switch (code) {
    case DLG_INIT: init(dialog); return 1;
    case kPanesClose:
    case DLG_CLOSE: closing(); return 0;
    // Esc leaves the panes as they are: the marks stay.
    case DLG_CANCEL:
    case DLG_ACTIVATE: return 1;
    case DLG_SIZE:
        lay_out(dialog, true);
        update_status_lines();
        return 1;
    default: break;
    }
    switch (code) {
    case kPanesTransfer: transfer(); break;
    case kPanesRebuild:
    case kPanesRebuildLists:
        refresh_left();
        refresh_right();
        break;
    case kPanesLeftList:
    case kPanesRightList: selection_changed(pane_of(code), info); break;
    case kPanesLeftOpen: open_selected(thePanes.leftPane); break;
    case kPanesRightOpen: open_selected(thePanes.rightPane); break;
    case kPanesFormats: choose_formats(); break;
    case kPanesLeftNext: next_volume(thePanes.leftPane); break;
    case kPanesRightNext: next_volume(thePanes.rightPane); break;
    case kPanesSettingsChanged: settings_changed(); break;
    case kPanesSelectAll: select_all(); break;
    case kPanesUnselectAll: unselect_all(); break;
    case kPanesInvertSelection: invert_selection(); break;
    case kPanesRefreshTarget: refresh_target_after_transfer(); break;
    case kPanesNewSettings: thePanes.settings = theSettings; break;
    case kPanesRightOnPc: right_on_pc(); break;
    case kPanesRightOnPeer: right_on_peer(); break;
    case DLG_CHAR: on_key(info); break;
    default: report_unexpected_event(kFilePanesId, code, info); break;
    }
    if (thePanes.window == 0 || !window_exists(thePanes.window)) return 1;
    update_status_lines();
    keep_keys_on_a_pane(code);
    // Any request may have been the one that found the line gone.
    offer_reconnect();
    return 1;
}

bool open_panes(Window controlling, bool rightOnPcAlways) {
    if (thePanes.window != 0 && window_exists(thePanes.window)) {
        bring_window_to_top(thePanes.window);
        return false;
    }
    if (Window w = link_window()) {
        bring_window_to_top(w);
        return false;
    }
    if (thePanes.opening) return false;
    thePanes.opening = true;
    thePanes.controllingWindow = controlling;
    thePanes.localMode = rightOnPcAlways;
    if (controlling != 0) enable_window(controlling, false);
    if (theSettings.link_role == kLinkMaster) log_write(get_string(kLogOpening), kLogTimed);
    bool created = false;
    if (open_both_sides()) {
        log_write(get_string(kLogOpened), kLogTimed);
        close_side_windows();
        select_colors(kFilePanesId);
        if (create_dialog(kModeless, kFilePanesId, panes_handler, 0) != 0) {
            created = true;
        } else {
            // Without its window nothing could close the link again.
            report_dialog_failure(kFilePanesId);
            if (thePanes.rightOnPc) park_pc_pane();
            panes_close_contexts();
            thePanes.window = 0;
        }
    }
    if (!created) {
        close_side_windows();
        hand_control_back();
    }
    thePanes.opening = false;
    return created;
}

void close_panes() {
    if (thePanes.window == 0 || !window_exists(thePanes.window)) return;
    const Window w = thePanes.window;
    closing();
    close_window(w);
}

Window panes_window() { return thePanes.window != 0 && window_exists(thePanes.window) ? thePanes.window : 0; }
bool right_pane_on_pc() { return thePanes.rightOnPc; }

void panes_close_contexts() {
    peer_request(peer_context(), kFsClose);
    theLink.link_state = kNoSession;
    left_request(kFsClose);
}

FsContext& left_context() { return thePanes.leftFs; }
FsContext& right_context() { return thePanes.rightFs; }
FsContext& parked_peer_context() { return thePanes.parkedFs; }

void panes_reset() { thePanes.reset(); }

}  // namespace korvan
