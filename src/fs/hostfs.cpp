// hostfs: host mode. The command loop is the one armed entry point for the
// whole of host mode: every failure below it unwinds here, and the code it
// brings decides whether the command, the session or host mode ends.
#include "fs/hostfs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conn/settings.h"
#include "conn/status.h"
#include "diag/trace.h"
#include "fs/catalogue.h"
#include "fs/hostwin.h"
#include "fs/localfs.h"
#include "fs/xferfile.h"
#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/text.h"
#include "platform/ui/toolkit.h"
#include "resources/colors.h"
#include "resources/strings.h"

namespace korvan {

namespace {

constexpr const char* kModule = "hostfs";

// Raising and catching positions, as they appear in the trace.
enum Position : int {
    kPosLoop = 1,
    kPosPoll = 2,
    kPosHook = 3,
    kPosPassword = 4,
    kPosNotIdentified = 5,
    kPosOpen = 6,
    kPosNextDrive = 7,
    kPosEnterDir = 8,
    kPosBadId = 9,
    kPosMissingFile = 10,
    kPosSendOpen = 11,
    kPosSendAnswer = 12,
    kPosReceiveData = 13,
    kPosReceiveEnd = 14,
    kPosQuit = 15,
    kPosRefusedName = 16,
};

// Status messages: string resource 1200 + n.
enum HostMessage : int {
    kMsgClear = 0,
    kMsgWaiting = 1,
    kMsgConnected = 5,
    kMsgIdentifying = 6,
    kMsgMasterQuit = 7,
    kMsgStopHint = 8,
};
constexpr int kModemWaitText = 1302;
constexpr int kStartErrorFormat = 1307;

// The master's request data: at most 127 bytes.
constexpr size_t kCommandBytes = 128;
// Answers to listing blocks.
constexpr size_t kListingBytes = 511;
// A listing block's bytes, type included, and the room an entry is given
// before it is added (the fixed part of the longest encoding).
constexpr size_t kListingBlockLimit = 500;
constexpr size_t kEntryAllowance = 28;

// A disk error that interrupts the reading of a file is told as the text of
// its number, as the master expects it.
constexpr char kDiskErrorData[] = "128";

// Where host mode goes on after an unwind or a finished stage.
enum class Stage { Start, Session, Serve, End };

struct HostState {
    bool identified = false;  // the caller gave the right password in this session
    std::array<uint8_t, kCommandBytes> command{};
    int commandLength = 0;
    std::array<uint8_t, kListingBytes> listing{};
};

HostState host;

[[noreturn]] void raise(int position, int number) { raiseError(kModule, position, number); }

// Tells the master, then unwinds with the error's severity.
[[noreturn]] void refuse(int position, int number) {
    sendError(number);
    raise(position, number);
}

// The hook of the cancel key during a character wait: host mode ends.
void hostCancelHook() {
    localError(kErrCancelled);
    unwindTo(kModule, kPosHook, kLinkDead);
}

// Receives the master's answer into the command buffer; the link is dead
// when none comes.
int receiveAnswer() {
    host.commandLength = static_cast<int>(kCommandBytes - 1);
    return blkrecv(host.command.data(), host.commandLength, 1);
}

// The master answered "E": its error, by its severity.
[[noreturn]] void masterFailed(int position, const uint8_t* data, int length) {
    int severity = remoteError(data, static_cast<size_t>(std::max(length, 0)));
    unwindTo(kModule, position, severity);
}

std::string_view settingsPassword() {
    return {theSettings.password, ::strnlen(theSettings.password, sizeof theSettings.password)};
}

// ---------------------------------------------------------------- the session

void endSession(FsContext& fs) {
    localClose(fs);
    fs.pathTail = nullptr;
    // FIXME: modem_hangup once modem control exists (it does nothing for a cable).
    com_close();
    theLink.link_state = kNoSession;
}

void reportStartError(FsContext& fs, int number) {
    localError(number);
    sound_beep();
    hostShowText(3, theError.errorText);
    select_colors(kColorsError);
    sound_beep();
    show_error(format_resource(get_string(kStartErrorFormat),
                               {static_cast<long>(number), std::string_view(theError.errorText)}));
    endSession(fs);
}

// Opens the line and waits for a caller; false when host mode must end.
bool startLink(FsContext& fs) {
    com_bios_mode(theSettings.driver == kDriverBios ? 1 : 0);
    if (com_open(theSettings.port, theSettings.speed) != 0) {
        trace_str("Port", com_open_error());
        reportStartError(fs, kErrPortFailed);
        return false;
    }
    if (theSettings.via == kViaCable) return true;
    if (theSettings.via == kViaHayes) hostShowText(1, get_string(kModemWaitText));
    // FIXME: modem_connect (auto-answer) once modem control exists; until
    // then a modem connection cannot be answered.
    reportStartError(fs, kErrNoModem);
    return false;
}

void startSession() {
    host.identified = false;
    theStopRequest.status_setter = 0;  // only a stop asked for in this session counts (stopFromWindow)
    hostShowMessage(1, kMsgWaiting);
    hostShowMessage(2, kMsgStopHint);
    hSync();
    theLink.send_seq = 0x30;
    theLink.recv_seq = 0x37;
}

// ---------------------------------------------------------------- commands

void identify() {
    hostShowMessage(2, kMsgIdentifying);
    hostShowMessage(3, kMsgClear);
    std::string_view given(reinterpret_cast<const char*>(host.command.data()), static_cast<size_t>(host.commandLength));
    if (!same_secret(given, settingsPassword())) refuse(kPosPassword, kErrRefused);
    host.identified = true;
    msgsend(msgPlain(kMsgYes));
}

// Carries out a local operation; its failure is told to the master and
// unwinds with the error's severity.
void localOperation(FsContext& fs, uint16_t request, int position) {
    fs.request = request;
    localRequest(fs);
    if (fs.fsError != 0) refuse(position, fs.fsError);
}

void parameters(FsContext& fs) {
    localOperation(fs, kFsOpen, kPosOpen);
    msgsend(msgModel(1));
    receiveAnswer();
    thePeer.protoVersion = kHostProtoVersion;
    msgsend(msgVersion(kHostProtoVersion));
    receiveAnswer();
    msgsend(msgBlockSize(kHostBlockSize));
    receiveAnswer();
    msgsend(msgPlain(kMsgEnd));
    hostShowMessage(1, kMsgConnected);
    hostShowMessage(3, kMsgClear);
}

void sendListingBlock(char type, const std::vector<uint8_t>& block) {
    blksend(type, block.data(), block.size());
    int length = static_cast<int>(kListingBytes - 1);
    blkrecv(host.listing.data(), length, 1);  // any answer lets the listing go on
}

void sendListing(const FsList& list, char type) {
    std::vector<uint8_t> block;
    for (const FsEntry& e : list) {
        if (!block.empty() && 1 + block.size() + e.name.size() + kEntryAllowance > kListingBlockLimit) {
            sendListingBlock(type, block);
            block.clear();
        }
        encodeEntry(block, e);
    }
    if (!block.empty()) sendListingBlock(type, block);
    msgsend(msgPlain(kMsgEnd));
}

void nextDrive(FsContext& fs) {
    localOperation(fs, kFsNextDrive, kPosNextDrive);
    msgsend(msgPlain(kMsgYes));
}

// A failed "5" is told to the master; the host goes on with the next command.
[[noreturn]] void enterDirFailed(int number) {
    sendError(number);
    unwindTo(kModule, kPosEnterDir, number);
}

void enterDirectory(FsContext& fs) {
    std::optional<uint32_t> id = parseNumber(host.command.data(), static_cast<size_t>(host.commandLength));
    if (!id) {
        localError(kErrUnexpected);
        enterDirFailed(kErrUnexpected);
    }
    fs.arg = *id;
    fs.request = kFsEnterDir;
    localRequest(fs);
    if (fs.fsError != 0) enterDirFailed(fs.fsError);
    const FsEntry* drive = fs.path.first();
    msgsend(msgFreeSpace(drive ? drive->size : 0));
    hostShowPath(fs);
}

// The entry of a "6" or "7" request. Malformed data are told to the master
// (the request ends, the session stays); so is a name that is not a DOS
// name of the current folder, so that nothing outside it is ever reached.
std::unique_ptr<FsEntry> requestEntry() {
    std::unique_ptr<FsEntry> entry;
    try {
        size_t consumed = 0;
        entry = decodeEntry(host.command.data(), static_cast<size_t>(host.commandLength), consumed);
    } catch (const Unwind&) {
        sendError(theError.errorNo);
        throw;
    }
    if (!hostNameAcceptable(entry->name)) {
        trace_str("Refused name", entry->name);
        refuse(kPosRefusedName, kErrCannotOpen);
    }
    return entry;
}

void finishTransfer() {
    xferClose();
    hostShowMessage(3, kMsgClear);
}

void sendFile(FsContext& fs) {
    std::unique_ptr<FsEntry> wanted = requestEntry();
    FsEntry* found = findEntryByName(fs.contents, wanted->name);
    wanted.reset();
    if (!found) refuse(kPosMissingFile, kErrMissingFile);
    // A folder of the listing cannot be sent as a file.
    if (found->kind != kFileEntry) refuse(kPosRefusedName, kErrCannotOpen);

    fs.contentsCursor = found;
    hostShowSending(found->name);
    xferOpen(fs, false);
    if (xferError != 0) refuse(kPosSendOpen, xferError);
    for (;;) {
        const uint8_t* piece = nullptr;
        size_t count = xferRead(kHostBlockSize, piece);
        if (crit_error_taken()) {
            blksend(kMsgError, reinterpret_cast<const uint8_t*>(kDiskErrorData), sizeof kDiskErrorData - 1);
            finishTransfer();
            return;
        }
        if (count == 0) msgsend(msgPlain(kMsgEnd));
        else blksend(kMsgData, piece, count);
        int answer = receiveAnswer();
        if (answer == kMsgError) masterFailed(kPosSendAnswer, host.command.data(), host.commandLength);
        if (answer != kMsgYes) raise(kPosSendAnswer, kErrUnexpected);
        if (count == 0) {
            finishTransfer();
            return;
        }
    }
}

[[noreturn]] void pendingFileError(int position) {
    int number = xferError;
    sendError(number);
    raise(position, number);
}

void receiveFile(FsContext& fs) {
    std::unique_ptr<FsEntry> offered = requestEntry();
    FsEntry* target = findEntryByName(fs.contents, offered->name);
    if (target && target->kind != kFileEntry) refuse(kPosRefusedName, kErrCannotOpen);
    msgsend(msgPlain(kMsgYes));
    if (!target) {
        // The new file is listed as a listing of the folder would show it.
        offered->kind = kFileEntry;
        offered->number = fs.pathTail ? fs.pathTail->number : 0;
        offered->id = fs.pathTail ? fs.pathTail->id : 0;
        offered->type = kLocalType;
        offered->creator = kLocalCreator;
        offered->extra = kLocalExtra;
        offered->setName(ascii_upper(offered->name));
        target = fs.contents.append(std::move(offered));
    }
    fs.contentsCursor = target;
    hostShowReceiving(target->name);
    xferOpen(fs, true);
    uint64_t received = 0;
    for (;;) {
        int length = static_cast<int>(std::min<size_t>(kHostBlockSize, xferWriteRoom() - 1));
        int type = blkrecv(xferWritePos(), length, 1);
        if (type == kMsgData) {
            if (xferError != 0) pendingFileError(kPosReceiveData);
            msgsend(msgPlain(kMsgYes));
            xferCommit(static_cast<size_t>(length));
            received += static_cast<size_t>(length);
        } else if (type == kMsgEnd) {
            xferFlush();
            break;
        } else if (type == kMsgError) {
            masterFailed(kPosReceiveData, xferWritePos(), length);
        } else {
            raise(kPosReceiveData, kErrUnexpected);
        }
    }
    finishTransfer();
    if (xferError != 0) pendingFileError(kPosReceiveEnd);
    target->size = static_cast<uint32_t>(std::min<uint64_t>(received, UINT32_MAX));
    msgsend(msgPlain(kMsgYes));
}

[[noreturn]] void quit(FsContext& fs) {
    fs.request = kFsClose;
    localRequest(fs);
    hostShowMessage(1, kMsgWaiting);
    hostShowMessage(2, kMsgMasterQuit);
    raise(kPosQuit, kErrSessionEnded);
}

void runCommand(FsContext& fs, int type) {
    // Until the caller has identified itself only "1" is served; "8" needs
    // no answer, and an answer to a master that has gone would only make
    // host mode take the line for dead.
    if (!host.identified && type != kMsgIdentify && type != kMsgQuit) refuse(kPosNotIdentified, kErrRefused);
    switch (type) {
    case kMsgIdentify: identify(); break;
    case kMsgParameters: parameters(fs); break;
    case kMsgContents: sendListing(fs.contents, kMsgContentsBlock); break;
    case kMsgNextDrive: nextDrive(fs); break;
    case kMsgEnterDir: enterDirectory(fs); break;
    case kMsgSendFile: sendFile(fs); break;
    case kMsgReceiveFile: receiveFile(fs); break;
    case kMsgQuit: quit(fs);
    case kMsgPath:
        sendListing(fs.path, kMsgPathBlock);
        hostShowPath(fs);
        break;
    default: break;
    }
}

[[noreturn]] void serve(FsContext& fs, const HostPoll& poll) {
    for (;;) {
        if (int stop = poll ? poll() : 0; stop != 0) raise(kPosPoll, stop);
        host.commandLength = static_cast<int>(kCommandBytes - 1);
        int type = blkrecv(host.command.data(), host.commandLength, 0);
        if (type >= kMsgIdentify && type <= kMsgPath) runCommand(fs, type);
    }
}

// The wait for a command takes a window's stop request as a failed
// request (code 1), after which the next command would be awaited as if
// nothing had happened; a stop the user asked for (and confirmed) ends host
// mode, as it does during every other wait.
int stopFromWindow(int code) {
    if (code != kRequestFailed || theError.errorNo != kErrCancelled || theStopRequest.status_setter == 0) return code;
    theStopRequest.status_setter = 0;
    return kLinkDead;
}

}  // namespace

bool hostNameAcceptable(std::string_view name) {
    // dos_valid_name admits no separator, drive or "..": only the 8.3 name
    // characters, with at most one dot between a base and an extension.
    return dos_valid_name(name);
}

void hostRun(FsContext& fs, const HostPoll& poll) {
    theError.errorNo = 0;
    theError.errorSeverity = 0;
    host = HostState{};
    theLink.role = LinkRole::Host;
    const CancelHookGuard hook(hostCancelHook);
    Stage stage = Stage::Start;
    while (stage != Stage::End) {
        try {
            if (stage == Stage::Start) {
                if (!startLink(fs)) {
                    stage = Stage::End;
                    continue;
                }
                stage = Stage::Session;
            }
            if (stage == Stage::Session) {
                startSession();
                stage = Stage::Serve;
            }
            serve(fs, poll);
        } catch (const Unwind& u) {
            caughtUnwind(kModule, kPosLoop, u.code);
            trace_int("Error No", theError.errorNo);
            hostShowText(3, theError.errorText);
            // A transfer cut short leaves no file open behind it.
            if (xferIsOpen()) xferClose();
            switch (stopFromWindow(u.code)) {
            case kRequestFailed: stage = Stage::Serve; break;
            case kCloseSession:
                endSession(fs);
                stage = Stage::Start;
                break;
            case kLinkDead:
                endSession(fs);
                stage = Stage::End;
                break;
            case kPeerRestarted: stage = Stage::Session; break;
            default: stage = Stage::Serve; break;
            }
        }
    }
}

}  // namespace korvan
