// The transfer engine: a batch of the files selected in one pane, named for
// the other side's system (conflicts settled automatically or by the user)
// and then copied file by file through the remote client, the peer
// translating.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/fsutil.h"
#include "xfer/formats.h"

namespace korvan {

// What the file panes hand the engine when the user starts a transfer.
struct TransferJob {
    FsContext* left = nullptr;   // the PC pane
    FsContext* right = nullptr;  // the peer's disks, or a second PC folder
    // The peer's context, through which every file goes; the right pane's
    // when it is null. While the right pane shows a PC drive the peer's
    // context waits aside, and a session that dies must empty that one, not
    // the PC folder's listing.
    FsContext* link = nullptr;
    // The right pane shows a PC drive: both files are PC files and the peer
    // only translates.
    bool rightIsPc = false;
    // The formats of the two sides; which side is the source follows the
    // settings' direction (1 left to right, 0 right to left).
    FormatId leftFormat = 0;
    FormatId rightFormat = 0;
    // The files marked in the source pane, in list order: entries of the
    // source context's contents, owned there.
    std::vector<const FsEntry*> selection;
    // When set, the engine answers here which of the selection arrived:
    // one flag a selected entry, in selection order.
    std::vector<bool>* arrived = nullptr;
};

// The three kinds of transfer and the file-system request each makes.
enum class TransferKind : uint8_t {
    Receive,  // from the peer's disks: request 15, DOS names
    Send,     // to the peer's disks: request 16, Macintosh names
    PcToPc,   // both PC folders, the peer translating: request 17, DOS names
};
TransferKind transfer_kind(const TransferJob& job);
// The system whose naming rules the target names follow.
bool target_is_macintosh(const TransferJob& job);
// The same for the batch being named; false between batches.
bool naming_for_macintosh();

// One file of a batch.
struct BatchItem {
    FormatId sourceFormat = 0;
    FormatId targetFormat = 0;
    FsEntry* source = nullptr;  // in the source context's contents, owned there
    // The source's name and size as the batch began: a request that ends
    // the session empties the peer's listing, and its entries go with it.
    std::string sourceName;
    uint32_t sourceSize = 0;
    std::string targetName;     // empty until the naming pass gives one
    bool skipped = false;       // the user left it out while naming
    size_t selectionIndex = 0;  // its place in the job's selection
};
// A batch is a value: its items go when it goes.
using Batch = std::vector<BatchItem>;

// Runs a whole batch: the naming pass, then the transfer pass (files the
// user skipped while naming are not tried). True when the last file
// attempted was transferred (a failure the user chose to go on
// after counts as done). The status window is open (xfer_status_open); it is
// finished or closed when this returns.
bool run_transfer(const TransferJob& job);

// The job's selected files, in selection order; entries that are not files
// of the source listing are passed over. Nothing when memory runs out (the
// user has been told).
std::optional<Batch> build_batch(const TransferJob& job);
void free_batch(Batch& batch);

// What a naming step ends in besides a name (0).
constexpr int kNameCancelled = 1;  // the user cancelled the batch
constexpr int kNameSkipped = 2;    // the user left the file out
// The naming steps of the current batch; 0 when the item has its target
// name, else kNameCancelled or kNameSkipped (the item is marked skipped).
// `targetPath` is the target context's path list.
int name_for_macintosh(BatchItem& item, const FsList& targetPath, FormatId targetFormat);
int name_for_dos(BatchItem& item, const FsList& targetPath, FormatId targetFormat);
// Settles the name in the name buffer under the naming options and the
// answers the user gave for all the rest of the batch: 0 when the buffer
// holds an accepted name, else kNameCancelled or kNameSkipped.
int resolve_name();

enum NameConflict : int {
    kNoConflict = 0,
    kExistsInFolder = 1,  // an entry of the target folder has the name
    kEarlierInBatch = 2,  // an earlier file of the batch has the name
    kSkippedByUser = 3,   // the replace dialog's Skip: the file stays out
};
// Compares without regard to case (DOS names as DOS does). Unless `quiet`
// or automatic renaming is on, the duplicate note or the replace dialog
// tells the user, who may choose to replace an existing file (then 0).
// A folder of that name is never replaced. An answer the user gave for all
// the rest of the batch stands in for the replace dialog.
int find_name_conflict(std::string_view name, bool quiet);
// Numbered variants of the name buffer's name; the buffer takes the last
// candidate tried. True when it is free.
bool next_free_dos_name();
bool next_free_mac_name();

// Copies one item through the remote client: 0, or the file-system error.
int transfer_item(BatchItem& item);
// Shows and logs the error text of a failed item.
void report_item_error(int error, const BatchItem& item);

// The batch being named or transferred, for the name dialog; nothing
// between batches.
const TransferJob* current_job();
// The name being formed, and the text naming the target folder.
const std::string& name_buffer();
const std::string& folder_text();

// The engine as in a program just started: no batch, the name buffer and
// the folder text empty.
void transfer_reset();

}  // namespace korvan
