// The file panes (dialog 264): the master's working window, the PC's current
// folder on the left and the peer's (or a second PC folder) on the right,
// from which the user walks folders and drives, selects files and starts a
// transfer; and the link window (274) shown while a cable link opens.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/fsutil.h"
#include "platform/ui/toolkit.h"

namespace korvan {

constexpr int kPanesDialogId = 264;

// Controls of dialog 264.
enum PanesItem : int {
    kPanesTransfer = 1,
    kPanesRebuild = 23,
    kPanesLeftList = 5,
    kPanesRightList = 7,
    kPanesLeftOpen = 9,
    kPanesFormats = 10,
    kPanesLeftFormat = 11,
    kPanesRightFormat = 12,
    kPanesRightOpen = 13,
    kPanesLeftNext = 14,
    kPanesRightNext = 15,
    kPanesClose = 16,
    kPanesLeftPath = 17,
    kPanesRightPath = 18,
    kPanesLeftStatus = 19,
    kPanesRightStatus = 20,
    kPanesLeftHeader = 21,
    kPanesRightHeader = 22,
};

// Codes the window takes through post_command.
enum PanesCommand : int {
    kPanesSettingsChanged = 1201,  // the option and format dialogs after OK
    kPanesSelectAll = 1202,        // menu: select every file of the source pane
    kPanesRefreshTarget = 1203,    // the status window after a batch
    kPanesRebuildLists = 1204,     // menu: rebuild both lists
    kPanesNewSettings = 1205,      // the option dialogs: take a new settings copy
    kPanesRightOnPc = 1206,        // menu: a PC drive in the right pane
    kPanesRightOnPeer = 1207,      // menu: the peer's disks in the right pane again
    kPanesUnselectAll = 1208,      // menu: no file of the source pane marked
    kPanesInvertSelection = 1209,  // menu: the source pane's files marked that were not
};

// Where a control of the panes stands inside the window's frame.
struct ControlPlace {
    int id = 0;
    int col = 0, row = 0, width = 0, height = 1;
};
// The controls of a panes window whose client area is `width` x `height`:
// two panes of half the width each, the lists as high as the rest leaves
// room for. At 78x22 (the 80x25 screen) it is the resource file's layout.
std::vector<ControlPlace> panes_layout(int width, int height);

// The format dialog and its rule live beside the panes; the program hands
// them over before the panes first open.
struct FormatChooser {
    // Runs the dialog for the right pane's side; returns once it has closed.
    std::function<void(bool rightOnPc)> open;
    // The stored choice can be used as it is on that side.
    std::function<bool(bool rightOnPc)> choiceValid;
    // The dialog's choice is not yet the settings' (read before a transfer).
    std::function<bool()> pending;
    // Marks the choice unsettled before the panes open the dialog.
    std::function<void()> markPending;
};
void set_format_chooser(FormatChooser chooser);

// Opens both file systems (and so the link) and the window; false when the
// window is open already (it comes to the top) or the opening failed (the
// user has been told, both contexts are closed, `controlling` is enabled
// again). `controlling` is the window the panes hand control back to; with
// `rightOnPcAlways` the right pane serves a PC drive from the opening on
// (the peer only translates), and cannot be turned to the peer's disks.
bool open_panes(Window controlling, bool rightOnPcAlways = false);
// Closes the window as its Close button does: the link ends, the statistics
// are written. Nothing when it is not open.
void close_panes();
// The open window, or 0.
Window panes_window();
// True while the right pane shows a PC drive.
bool right_pane_on_pc();
// Closes the right context (through the peer) and the left one, each error
// reported. The link ends with it.
void panes_close_contexts();

// The contexts the panes drive: the PC on the left, the right pane's, and
// the peer's while the right pane shows a PC drive (else empty).
FsContext& left_context();
FsContext& right_context();
FsContext& parked_peer_context();

// The panes as in a program just started: no window, both panes empty,
// every context fresh, no hold on control (no window is closed, no request
// made, the menus are not told). The format chooser stays as handed over.
void panes_reset();

// The kind of a list line, and where its name starts, read back from its
// first characters.
enum class LineKind : uint8_t { File, Folder, Parent, Root };
struct ListLine {
    LineKind kind = LineKind::File;
    std::string name;  // spaces around it (and a folder's "]") removed
};
ListLine read_list_line(std::string_view line);
// A line that stands for a file: its first character is none of ". / < [ \".
bool is_file_line(std::string_view line);

// What separates a list line's name from its size column.
constexpr char kColumnSeparator = '\t';

// The path line of a context: its path from the drive down, cut to `width`
// (30 on the 80x25 screen) characters around the middle when longer,
// centred in `width` columns; a Macintosh volume's name is followed by ":".
constexpr size_t kPathWidth = 30;
std::string path_line(const FsList& path, bool macintosh, size_t width = kPathWidth);
// The summary of `count` selected files of `bytes` in all (empty for none;
// in bytes while it would round to 0 KB), and the free space of a drive,
// each centred in `width` columns (27 on the 80x25 screen).
constexpr size_t kStatusWidth = 27;
std::string selection_summary(int count, uint64_t bytes, size_t width = kStatusWidth);
std::string free_space_text(uint64_t freeBytes, size_t width = kStatusWidth);
// A file's size in its line: bytes up to 99,999, then kilobytes ("123K"),
// then megabytes ("45M"), each to the nearest unit.
std::string size_text(uint64_t bytes);
// When a file was last written, in local time as the log dates its entries
// ("12/31/26 09:05"); empty for 0 (not known).
std::string date_text(int64_t seconds);

// The window's handler, for tests that drive it modeless.
int panes_handler(Window dialog, int code, long info);

}  // namespace korvan
