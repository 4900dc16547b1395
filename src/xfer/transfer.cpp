// The transfer engine: the batch built from a pane's selection, the naming
// pass with its conflict checks and renaming, and the transfer pass that
// copies each file through the remote client and asks the user whether to
// go on after a failure.
#include "xfer/transfer.h"

#include <algorithm>
#include <new>

#include "conn/settings.h"
#include "diag/log.h"
#include "fs/remotefs.h"
#include "link/errors.h"
#include "platform/ui/toolkit.h"
#include "resources/helpers.h"
#include "resources/strings.h"
#include "xfer/naming.h"
#include "xfer/progress.h"
#include "xfer/transfer_dialogs.h"

namespace korvan {

namespace {

constexpr int kFolderIsDrive = 1409;  // the target folder is a drive's root
constexpr int kFolderIsFolder = 1410;
constexpr int kPreparing = 17;      // status 1417: line 1 as a file starts
constexpr int kErrorFormat = 1418;  // "error %d" of a failed file
constexpr int kTransferred = 19;    // status 1419: line 2 after a file
constexpr int kNoMemoryText = 1420;
constexpr int kReasonFormat = 1440;     // the continue dialog's "error N: text"
constexpr int kBlankLine = 24;          // status 1424: lines 2-4 as a file starts
constexpr FormatId kBinaryFormat = 51;  // binary data: copied byte for byte
constexpr size_t kLongNameMax = 32;
constexpr size_t kTargetNameMax = 31;
constexpr size_t kNameBufferMax = 255;

// Errors whose text names the format: their text is a format for the long
// name of the item's source format.
constexpr bool namesFormat(int e) { return e == 205 || e == 206 || e == 208 || e == 209; }

enum class NameRule : uint8_t { Ask, Confirm, Skip };
enum class ReplaceRule : uint8_t { Ask, Rename, Replace, Skip };

// The batch being named or transferred (one at a time), and the name being
// formed for its current file.
struct TransferEngine {
    const TransferJob* job = nullptr;
    Batch* batch = nullptr;
    size_t current = 0;
    bool forMacintosh = false;
    // The last failed file: its error and text, and whether the link to the
    // peer went with it (the rest of the batch cannot move then).
    std::string reason;
    bool linkLost = false;
    // The answers the user gave "for all the rest": of the name dialog
    // (confirm the proposals, or skip) and of the replace dialog (another
    // name, replace, or skip).
    NameRule nameRule = NameRule::Ask;
    ReplaceRule replaceRule = ReplaceRule::Ask;
    std::string nameBuffer;
    std::string folderText;

    void reset() { *this = TransferEngine{}; }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
TransferEngine theEngine;

FsContext& sourceContext(const TransferJob& j) { return theSettings.direction == 1 ? *j.left : *j.right; }
FsContext& targetContext(const TransferJob& j) { return theSettings.direction == 1 ? *j.right : *j.left; }

FsEntry* findExact(const FsList& list, std::string_view name) {
    for (FsEntry& e : list)
        if (e.name == name) return &e;
    return nullptr;
}

// The entry itself when it is one of the list's.
FsEntry* findSame(const FsList& list, const FsEntry* entry) {
    for (FsEntry& e : list)
        if (&e == entry) return &e;
    return nullptr;
}

// The folder text of the name dialogs: the drive itself, or its last folder.
void formFolderText(const FsList& targetPath) {
    const FsEntry* last = targetPath.last();
    const int id = targetPath.size() == 1 ? kFolderIsDrive : kFolderIsFolder;
    theEngine.folderText = format_resource(get_string(id), {std::string_view(last ? last->name : std::string())});
    if (theEngine.folderText.size() > kNameBufferMax) theEngine.folderText.resize(kNameBufferMax);
}

void setNameBuffer(std::string_view name) { theEngine.nameBuffer.assign(name.substr(0, kNameBufferMax)); }

// The entry of the target folder that the name stands for, if any.
const FsEntry* inTargetFolder(std::string_view name) {
    if (!theEngine.job) return nullptr;
    for (const FsEntry& e : targetContext(*theEngine.job).contents)
        if (same_dos_name(e.name, name)) return &e;
    return nullptr;
}

const std::string& currentSourceName() {
    static const std::string none;
    return theEngine.batch && theEngine.current < theEngine.batch->size()
               ? (*theEngine.batch)[theEngine.current].sourceName
               : none;
}

bool renameAutomatically();

// Asks the user for the name: 0 when confirmed (it is then in the buffer),
// kNameSkipped or kNameCancelled. An answer given for all the rest stands
// in for the dialog where it can.
int askName() {
    if (theEngine.nameRule == NameRule::Skip) return kNameSkipped;
    if (theEngine.nameRule == NameRule::Confirm) {
        // The proposal as OK would take it; a name in use is numbered. When
        // names are checked the check has run, with its dialogs, already.
        const int c = find_name_conflict(theEngine.nameBuffer, theSettings.check_names == 1);
        if (c == kNoConflict) return 0;
        if (c == kSkippedByUser) return kNameSkipped;
        if (renameAutomatically()) return 0;
    }
    const NameAnswer a = ask_target_name(currentSourceName(), theEngine.folderText, theEngine.nameBuffer);
    if (a.forAll && a.choice == NameChoice::Confirmed) theEngine.nameRule = NameRule::Confirm;
    if (a.forAll && a.choice == NameChoice::Skip) theEngine.nameRule = NameRule::Skip;
    switch (a.choice) {
    case NameChoice::Confirmed: setNameBuffer(a.name); return 0;
    case NameChoice::Skip: return kNameSkipped;
    case NameChoice::Cancel: return kNameCancelled;
    }
    return kNameCancelled;
}

// The op code a kind's request carries.
uint16_t requestOf(TransferKind kind) {
    switch (kind) {
    case TransferKind::Receive: return kFsGet;
    case TransferKind::Send: return kFsPut;
    case TransferKind::PcToPc: return kFsTranslate;
    }
    return kFsTranslate;
}

// The entry the engine hands over as the new file.
std::unique_ptr<FsEntry> targetEntryFor(const BatchItem& item, TransferKind kind) {
    auto entry = std::make_unique<FsEntry>();
    entry->kind = kFileEntry;
    if (const FsEntry* here = targetContext(*theEngine.job).pathTail) {
        entry->number = here->number;
        entry->id = here->id;
    }
    entry->size = item.sourceSize;
    entry->setName(item.targetName);
    if (kind != TransferKind::Receive) mac_codes_for(item.targetFormat, item.source->name, entry->type, entry->creator);
    return entry;
}

// The batch's bytes: those of the files done and of all of them.
uint64_t bytesBefore(const Batch& b, size_t index) {
    uint64_t total = 0;
    for (size_t i = 0; i < index && i < b.size(); ++i) total += b[i].sourceSize;
    return total;
}

// Clears the engine's batch state however the batch ends.
struct BatchScope {
    BatchScope(const TransferJob& j, Batch& b) {
        theEngine.job = &j;
        theEngine.batch = &b;
        theEngine.current = 0;
        theEngine.forMacintosh = target_is_macintosh(j);
    }
    ~BatchScope() {
        theEngine.nameRule = NameRule::Ask;
        theEngine.replaceRule = ReplaceRule::Ask;
        theEngine.reason.clear();
        theEngine.linkLost = false;
        theEngine.job = nullptr;
        theEngine.batch = nullptr;
        theEngine.current = 0;
        theEngine.forMacintosh = false;
    }
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;
};

}  // namespace

TransferKind transfer_kind(const TransferJob& job) {
    if (job.rightIsPc) return TransferKind::PcToPc;
    return theSettings.direction == 1 ? TransferKind::Send : TransferKind::Receive;
}

bool target_is_macintosh(const TransferJob& job) { return transfer_kind(job) == TransferKind::Send; }

bool naming_for_macintosh() { return theEngine.job != nullptr && theEngine.forMacintosh; }

const TransferJob* current_job() { return theEngine.job; }
const std::string& name_buffer() { return theEngine.nameBuffer; }
const std::string& folder_text() { return theEngine.folderText; }

void transfer_reset() { theEngine.reset(); }

std::optional<Batch> build_batch(const TransferJob& j) {
    if (!j.left || !j.right) return std::nullopt;
    const bool leftToRight = theSettings.direction == 1;
    FsContext& source = leftToRight ? *j.left : *j.right;
    const FormatId sourceFormat = leftToRight ? j.leftFormat : j.rightFormat;
    const FormatId targetFormat = leftToRight ? j.rightFormat : j.leftFormat;
    // A file the source format would not list, shown only because the pane
    // lists every file, is no document of that format: translating it would
    // change its bytes (a program or a picture run through a text filter),
    // so it goes as a plain copy.
    const bool allShown = (leftToRight ? theSettings.left_all_files : theSettings.right_all_files) != 0;
    const bool dosSource = leftToRight || j.rightIsPc;
    Batch b;
    try {
        for (size_t index = 0; index < j.selection.size(); ++index) {
            FsEntry* e = findSame(source.contents, j.selection[index]);
            if (!e || e->kind != kFileEntry) continue;
            const bool listed =
                dosSource ? dos_file_visible(*e, sourceFormat, false) : mac_file_visible(*e, sourceFormat, false);
            // Even text to text is translated (line ends, characters).
            const bool asIs = allShown && !listed;
            b.push_back(BatchItem{asIs ? kBinaryFormat : sourceFormat, asIs ? kBinaryFormat : targetFormat, e, e->name,
                                  e->size, std::string(), false, index});
        }
    } catch (const std::bad_alloc&) {
        sound_beep();
        show_error(get_string(kNoMemoryText));
        return std::nullopt;
    }
    return b;
}

void free_batch(Batch& b) {
    b.clear();
    b.shrink_to_fit();
}

int find_name_conflict(std::string_view name, bool quiet) {
    const bool automatic = theSettings.auto_rename == 1;
    if (theEngine.batch) {
        for (size_t i = 0; i < theEngine.current && i < theEngine.batch->size(); ++i) {
            const BatchItem& earlier = (*theEngine.batch)[i];
            // Two DOS names that differ only in case are one file.
            if (!same_dos_name(earlier.targetName, name)) continue;
            if (!automatic && !quiet) note_duplicate(currentSourceName(), name);
            return kEarlierInBatch;
        }
    }
    const FsEntry* existing = inTargetFolder(name);
    if (!existing) return kNoConflict;
    // A folder is never replaced by a file: its name must change.
    if (automatic || quiet || existing->kind != kFileEntry) return kExistsInFolder;
    switch (theEngine.replaceRule) {
    case ReplaceRule::Replace: return kNoConflict;
    case ReplaceRule::Skip: return kSkippedByUser;
    case ReplaceRule::Rename: return kExistsInFolder;
    case ReplaceRule::Ask: break;
    }
    const ReplaceChoice choice = ask_replace(currentSourceName(), name);
    if (choice.forAll) {
        theEngine.replaceRule = choice.answer == ReplaceAnswer::Replace ? ReplaceRule::Replace
                                : choice.answer == ReplaceAnswer::Skip  ? ReplaceRule::Skip
                                                                        : ReplaceRule::Rename;
    }
    switch (choice.answer) {
    case ReplaceAnswer::Replace: return kNoConflict;
    case ReplaceAnswer::Skip: return kSkippedByUser;
    case ReplaceAnswer::LookAgain: break;
    }
    return kExistsInFolder;
}

bool next_free_dos_name() {
    const FreeName free = korvan::next_free_dos_name(theEngine.nameBuffer, [](std::string_view candidate) {
        return find_name_conflict(candidate, true) != kNoConflict;
    });
    setNameBuffer(free.name);
    return free.found;
}

bool next_free_mac_name() {
    const FreeName free = korvan::next_free_mac_name(theEngine.nameBuffer, [](std::string_view candidate) {
        return find_name_conflict(candidate, true) != kNoConflict;
    });
    setNameBuffer(free.name);
    return free.found;
}

namespace {
bool renameAutomatically() { return naming_for_macintosh() ? next_free_mac_name() : next_free_dos_name(); }

// The outcome of a naming step for its item.
int settle(BatchItem& item, int resolved) {
    if (resolved == kNameSkipped) item.skipped = true;
    if (resolved != 0) return resolved;
    item.targetName = theEngine.nameBuffer.substr(0, kTargetNameMax);
    return 0;
}
}  // namespace

int resolve_name() {
    if (theSettings.check_names == 1) {
        const int c = find_name_conflict(theEngine.nameBuffer, false);
        if (c == kNoConflict) return 0;
        if (c == kSkippedByUser) return kNameSkipped;
        if (c == kExistsInFolder && theSettings.auto_rename == 1 && theSettings.replace_existing == 1) {
            // Replacing is for files only: a folder of that name falls
            // through to renaming.
            const FsEntry* existing = inTargetFolder(theEngine.nameBuffer);
            if (existing && existing->kind == kFileEntry) return 0;
        }
        // "Another name" for all the rest: numbered, as automatic renaming.
        if (theSettings.auto_rename == 1 || theEngine.replaceRule == ReplaceRule::Rename) {
            if (renameAutomatically()) return 0;
        }
    }
    return askName();
}

int name_for_macintosh(BatchItem& item, const FsList& targetPath, FormatId targetFormat) {
    formFolderText(targetPath);
    setNameBuffer(mac_name_for(item.source->name, item.sourceFormat, targetFormat));
    return settle(item, resolve_name());
}

int name_for_dos(BatchItem& item, const FsList& targetPath, FormatId targetFormat) {
    formFolderText(targetPath);
    setNameBuffer(dos_name_for(*item.source, item.sourceFormat, targetFormat));
    return settle(item, resolve_name());
}

void report_item_error(int error, const BatchItem& item) {
    const std::string_view stored = theError.text();
    std::string text(stored);
    if (namesFormat(error)) {
        const std::string formatName = format_long_name(item.sourceFormat, kLongNameMax);
        text = format_resource(stored, {std::string_view(formatName)});
    }
    log_write(text, kLogContinued);
    xfer_status_error(text);
    theEngine.reason = format_resource(get_string(kReasonFormat), {static_cast<long>(error), std::string_view(text)});
}

int transfer_item(BatchItem& item) {
    if (!theEngine.job) return kErrMissingFile;
    const TransferKind kind = transfer_kind(*theEngine.job);
    FsContext& source = sourceContext(*theEngine.job);
    FsContext& target = targetContext(*theEngine.job);
    FsContext& link = theEngine.job->link ? *theEngine.job->link : *theEngine.job->right;
    const std::string& sourceName = item.sourceName;
    // A request that ended the session has emptied that context's lists: the
    // item's entry may be gone with them, so it is looked up again, never
    // followed.
    item.source = findExact(source.contents, sourceName);

    xfer_status_source(sourceName, format_long_name(item.sourceFormat, kLongNameMax));
    xfer_status_target(item.targetName, format_long_name(item.targetFormat, kLongNameMax));
    xfer_status_message(1, kPreparing);
    xfer_status_message(2, kBlankLine);
    xfer_status_message(3, kBlankLine);
    xfer_status_message(4, kBlankLine);

    int e = 0;
    theEngine.reason.clear();
    const bool sessionWasOpen = (link.flags & kFsRemoteOpen) != 0;
    if (!item.source) {
        localError(kErrMissingFile);
        e = kErrMissingFile;
    } else {
        TransferRequest tr;
        tr.sourceFormat = item.sourceFormat;
        tr.targetFormat = item.targetFormat;
        tr.pcKind = format_pc_kind(kind == TransferKind::Receive ? item.targetFormat : item.sourceFormat);
        tr.source = item.source;
        tr.target = targetEntryFor(item, kind);
        tr.local = theEngine.job->left;
        if (kind == TransferKind::PcToPc) {
            tr.sourceContext = &source;
            tr.targetContext = &target;
        }
        tr.reports = &xfer_reports();
        // Only a copy the peer stores byte for byte comes back as it went (it
        // recodes text and unpacks MacBinary); a PC-to-PC result would need
        // its source sent again.
        tr.verify = theSettings.verify_transfers == 1 &&
                    (kind == TransferKind::Receive ||
                     (kind == TransferKind::Send && is_plain_copy(item.sourceFormat, item.targetFormat) &&
                      format_pc_kind(item.sourceFormat) == kPcBinary));
        link.request = requestOf(kind);
        link.transfer = &tr;
        remoteRequest(link);
        link.transfer = nullptr;
        e = link.fsError;
        // tr.target, if the file system did not take it over, goes here.
    }
    // A dead line, or a session the failure closed: no later file can move.
    theEngine.linkLost =
        e != 0 && (thePeer.deadLinkError != 0 || (sessionWasOpen && (link.flags & kFsRemoteOpen) == 0));
    if (e != 0) {
        xfer_progress_ended();
        const std::string text = format_resource(get_string(kErrorFormat), {static_cast<long>(e)});
        log_write(text, kLogTimed);
        xfer_status_line(2, text);
        report_item_error(e, item);
    } else {
        xfer_status_message(2, kTransferred);
    }
    return e;
}

bool run_transfer(const TransferJob& j) {
    if (theEngine.job) return false;  // batches do not nest
    std::optional<Batch> built = build_batch(j);
    if (!built) return false;
    Batch& items = *built;
    BatchScope scope(j, items);
    const size_t n = items.size();
    const FsContext& target = targetContext(j);

    for (theEngine.current = 0; theEngine.current < n; ++theEngine.current) {
        BatchItem& item = items[theEngine.current];
        const int cancelled = theEngine.forMacintosh ? name_for_macintosh(item, target.path, item.targetFormat)
                                                     : name_for_dos(item, target.path, item.targetFormat);
        if (cancelled == kNameCancelled) {
            free_batch(items);
            xfer_status_close();
            return false;
        }
    }

    if (j.arrived) j.arrived->assign(j.selection.size(), false);
    BatchTally tally;
    tally.bytesTotal = bytesBefore(items, n);
    int e = 0;
    ContinueAnswer answer = ContinueAnswer::Stop;
    for (theEngine.current = 0; theEngine.current < n; ++theEngine.current) {
        const int j1 = static_cast<int>(theEngine.current) + 1;
        xfer_status_counter(j1, static_cast<int>(n));
        BatchItem& item = items[theEngine.current];
        if (item.skipped) continue;
        // The counter counts the files that arrived, not those tried.
        xfer_progress_file(item.sourceSize, tally.bytesDone, tally.bytesTotal);
        e = transfer_item(item);
        if (e == 0) {
            if (j.arrived) (*j.arrived)[item.selectionIndex] = true;
            ++tally.transferred;
            tally.bytesDone += item.sourceSize;
            continue;
        }
        ++tally.failed;
        const bool more = std::any_of(items.begin() + static_cast<std::ptrdiff_t>(theEngine.current) + 1, items.end(),
                                      [](const BatchItem& later) { return !later.skipped; });
        if (!more) break;
        // Nothing more can move: asking would only fail the rest one by one.
        if (theEngine.linkLost) break;
        answer = ask_continue(theEngine.reason);
        if (answer != ContinueAnswer::GoOn) break;
        e = 0;
    }
    tally.notTried = static_cast<int>(n) - tally.transferred - tally.failed;
    tally.linkLost = theEngine.linkLost;
    tally.lineDead = theEngine.linkLost && thePeer.deadLinkError != 0;
    xfer_status_end(tally);
    free_batch(items);
    if (answer == ContinueAnswer::StopAndClose) xfer_status_close();
    else xfer_status_finished();
    return e == 0;
}

}  // namespace korvan
