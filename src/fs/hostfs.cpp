// hostfs: host mode. The command loop is the one armed entry point for the
// whole of host mode: every failure below it unwinds here, and the code it
// brings decides whether the command, the session or host mode ends.
#include "fs/hostfs.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conn/modem.h"
#include "conn/settings.h"
#include "conn/status.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "fs/catalogue.h"
#include "fs/hostwin.h"
#include "fs/localfs.h"
#include "fs/xferfile.h"
#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/endpoint.h"
#include "platform/file_io.h"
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
    kPosLineEnded = 20,
    kPosHoldOff = 21,
    kPosCallerLimit = 22,
    kPosReadOnly = 23,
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
constexpr int kErrorFormat = 1320;     // an error that ended a command or a session
constexpr int kRefusalsFormat = 1321;  // callers refused since the last such entry
constexpr int kBuiltInPasswordText = 1322;
constexpr int kNotIdentifiedFormat = 1323;  // a caller dropped for not identifying in time
constexpr int kIdleFormat = 1324;           // a session ended for want of requests
constexpr int kReadOnlyText = 1325;         // the built-in password on a network port
constexpr int kAwaitDeviceFormat = 1326;    // a pulled-out device waited for
// How often the wait for a pulled-out device tries to open it again.
constexpr int kDeviceRetryMs = 250;
// The settings' built-in default password (string 601, cut as the settings
// cut it) is known to anyone who has the program.
constexpr int kBuiltInPassword = 601;
constexpr size_t kBuiltInPasswordMax = 9;

// A line that has ended: nothing more can arrive from the caller.
constexpr int kErrLineEnded = 120;

// Before a wrong password is answered the host waits 1 s, doubled for each
// further wrong one up to 8 s, which stays below the 200 ticks a master
// waits for an answer. A right password starts the count again.
constexpr double kTicksPerSecond = 18.2;
constexpr int kHoldOffDoublings = 3;  // 1, 2, 4, 8 s
constexpr int kHoldOffPollMs = 500;   // bounds how long a missed wake-up goes unnoticed
// A caller must have identified itself this long after its first byte (or
// its connection), and an identified session ends after this long without
// a request; KXHOSTIDENTIFY and KXHOSTIDLE set them in seconds.
constexpr long kIdentifySeconds = 30;
constexpr long kIdleSeconds = 600;
constexpr long kMaxLimitSeconds = 86400;
// Refused callers are logged with their count, at most once a minute.
constexpr auto kRefusalLogTicks = static_cast<uint32_t>(60 * kTicksPerSecond);
// What the trace takes of a caller who has not identified itself: enough
// for a refused identification and a few bad frames, so that bad calls
// cannot fill the disk.
constexpr size_t kUnidentifiedTraceBytes = 8192;
// Of a stream of such callers, only the first few are traced: the rest are
// left out (and counted in one note) until a caller identifies itself, so
// that the trace takes a fixed amount however many bad calls come.
constexpr int kTracedBadCalls = 8;
constexpr const char* kTraceSuspendedNote =
    "Further callers that do not identify themselves are left out of the trace until one does";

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

using SteadyTime = std::chrono::steady_clock::time_point;

// Where host mode goes on after an unwind or a finished stage.
enum class Stage { Start, Session, Serve, End };

struct HostState {
    bool identified = false;        // the caller gave the right password in this session
    bool extensionOffered = false;  // this session's parameters announced the link extension
    bool userStop = false;          // the user asked host mode to stop: only that ends it
    bool quietStart = false;        // the session before was a refused call: its wait is not logged again
    int wrongPasswords = 0;         // since the last right one
    int earlyEnds = 0;              // lines that ended before their ENQ, one after the other
    int refusals = 0;               // refused callers not yet logged
    bool refusalsLogged = false;
    uint32_t refusalsLoggedAt = 0;
    // The hold-off after a refused password belongs to the line: no caller
    // is taken until it has run out, however the refused one left.
    bool lineHeld = false;
    uint32_t lineHeldUntil = 0;
    bool passwordRefused = false;  // this session's password was refused (and counted)
    bool lineListens = false;      // the port waits for callers (listen:)
    int badCalls = 0;              // sessions ended unidentified since the last identified one
    // The built-in password on a port other machines can reach: nothing is
    // stored until a password of the user's own is set.
    bool readOnly = false;
    bool readOnlyTold = false;
    // The time limits of a caller, and where this one stands: in seconds of
    // the steady clock, not in ticks, since they bound a caller's hold on
    // the line rather than pace the protocol.
    std::chrono::seconds identifyLimit{kIdentifySeconds};
    std::chrono::seconds idleLimit{kIdleSeconds};
    bool callerSeen = false;  // the caller's first byte or connection has come
    SteadyTime callerSince{};
    bool awaitingCaller = false;  // the session waits for the caller's next block
    SteadyTime awaitingSince{};
    std::array<uint8_t, kCommandBytes> command{};
    int commandLength = 0;
    std::array<uint8_t, kListingBytes> listing{};
    // The stop check the program handed to the link, while host mode runs
    // inside this one.
    StopCheck programStopCheck = nullptr;
    // The last session ended because the port's device left the machine.
    bool deviceRemoved = false;
    // Host mode ends once this many sessions have ended (0: only the user's
    // stop ends it). A session is a caller whose session start was answered,
    // however it ended; a line that ends before its ENQ is none.
    int sessionLimit = 0;
    int sessionsEnded = 0;
    bool inSession = false;

    void reset() { *this = HostState{}; }
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
HostState host;

[[noreturn]] void raise(int position, int number) { raiseError(kModule, position, number); }

// Tells the master, then unwinds with the error's severity.
[[noreturn]] void refuse(int position, int number) {
    sendError(number);
    raise(position, number);
}

// The hook of the cancel key during a character wait: host mode ends.
void hostCancelHook() {
    host.userStop = true;
    localError(kErrCancelled);
    unwindTo(kModule, kPosHook, kLinkDead);
}

// Writes the count of refused callers when there is one and the last such
// entry is a minute old (or `now` is set).
void logRefusals(bool now) {
    if (host.refusals == 0) return;
    const uint32_t ticks = clock_ticks();
    if (!now && host.refusalsLogged && ticks - host.refusalsLoggedAt < kRefusalLogTicks) return;
    log_write(format_resource(get_string(kRefusalsFormat), {static_cast<long>(host.refusals)}), kLogTimed);
    host.refusals = 0;
    host.refusalsLogged = true;
    host.refusalsLoggedAt = ticks;
}

// Ends a session that holds the line without using it: a caller that has
// not identified itself in time, or an identified one that sends no
// request for too long. The log says which; the next caller is then taken.
[[noreturn]] void dropCaller(int formatId, std::chrono::seconds limit) {
    log_write(format_resource(get_string(formatId), {static_cast<long>(limit.count())}), kLogTimed);
    localError(kErrSessionEnded);
    unwindTo(kModule, kPosCallerLimit, kCloseSession);
}

void checkCallerLimits() {
    if (!com_is_open()) return;
    const SteadyTime now = std::chrono::steady_clock::now();
    if (!host.identified) {
        if (!host.callerSeen && com_caller_present()) {
            host.callerSeen = true;
            host.callerSince = now;
        }
        if (host.callerSeen && now - host.callerSince >= host.identifyLimit)
            dropCaller(kNotIdentifiedFormat, host.identifyLimit);
    } else if (host.awaitingCaller && now - host.awaitingSince >= host.idleLimit) {
        dropCaller(kIdleFormat, host.idleLimit);
    }
}

// The link's stop check in host mode: the user's stop as the program checks
// it, which ends host mode; then a line whose far end has gone (a socket
// closed, a terminal hung up), which ends only this session: the host then
// waits for the next caller instead of for a line that will never speak
// again. It also writes the count of refused callers once a minute.
int hostStopCheck(int caller) {
    const int stop = host.programStopCheck ? host.programStopCheck(caller) : 0;
    if (stop != 0) {
        host.userStop = true;
        return stop;
    }
    if (com_is_open() && com_line_ended()) {
        host.deviceRemoved = *com_removed_text() != '\0';
        localError(kErrLineEnded);
        unwindTo(kModule, kPosLineEnded, kCloseSession);
    }
    checkCallerLimits();
    logRefusals(false);
    return 0;
}

// Installs hostStopCheck for host mode and gives the program's back however
// host mode is left.
class HostStopCheckGuard {
public:
    HostStopCheckGuard() : saved_(theLink.stop_check) {
        host.programStopCheck = saved_;
        theLink.stop_check = hostStopCheck;
    }
    ~HostStopCheckGuard() {
        theLink.stop_check = saved_;
        host.programStopCheck = nullptr;
    }
    HostStopCheckGuard(const HostStopCheckGuard&) = delete;
    HostStopCheckGuard& operator=(const HostStopCheckGuard&) = delete;

private:
    StopCheck saved_;
};

// Without KXDRIVES, host mode serves the folder the program was started in
// as C: and nothing above it, for as long as it runs.
class HostDrivesGuard {
public:
    HostDrivesGuard() : changed_(dos_serve_working_folder(true)) {}
    ~HostDrivesGuard() {
        if (changed_) dos_serve_working_folder(false);
    }
    HostDrivesGuard(const HostDrivesGuard&) = delete;
    HostDrivesGuard& operator=(const HostDrivesGuard&) = delete;

private:
    bool changed_;
};

// Waits `ticks` in poll() before a wrong password is answered. The user's
// stop ends the wait and host mode, a caller who hangs up ends it and the
// session; what the caller sends meanwhile is dropped (a master says nothing
// before its answer, and the session ends with the answer anyway).
void holdOffUntil(uint32_t deadline) {
    for (;;) {
        while (com_avail() > 0) com_getc();
        if (kbd_cancel() != 0) hostCancelHook();
        if (hostStopCheck(kCallerHostWait) != 0) {
            localError(kErrCancelled);
            unwindTo(kModule, kPosHoldOff, kLinkDead);
        }
        const int wait_ms = ms_until_tick(deadline);
        if (wait_ms <= 0) return;
        com_wait(std::min(wait_ms, kHoldOffPollMs));
    }
}

void holdOff(uint32_t ticks) { holdOffUntil(clock_ticks() + ticks); }

// Waits out the hold-off a refused password left on the line.
void waitForLine() {
    if (!host.lineHeld) return;
    holdOffUntil(host.lineHeldUntil);
    host.lineHeld = false;
}

// A time limit from the environment, in seconds.
std::chrono::seconds limitFrom(const char* name, long fallback) {
    long seconds = fallback;
    if (const char* text = std::getenv(name); text && *text) {
        char* end = nullptr;
        const long given = std::strtol(text, &end, 10);
        if (*end == '\0' && given >= 1 && given <= kMaxLimitSeconds) seconds = given;
    }
    return std::chrono::seconds(seconds);
}

uint32_t holdOffTicks(int wrongPasswords) {
    const int seconds = 1 << std::clamp(wrongPasswords - 1, 0, kHoldOffDoublings);
    return static_cast<uint32_t>(std::lround(seconds * kTicksPerSecond));
}

// Every wait for a block of the caller: a host waits as long as its user
// lets it, so the idle limit of an identified session (checkCallerLimits)
// counts from the start of each one, in the middle of a transfer as
// between requests.
int receiveFromCaller(uint8_t* buffer, int& length, int fatal) {
    struct Awaiting {
        Awaiting() {
            host.awaitingCaller = true;
            host.awaitingSince = std::chrono::steady_clock::now();
        }
        ~Awaiting() { host.awaitingCaller = false; }
        Awaiting(const Awaiting&) = delete;
        Awaiting& operator=(const Awaiting&) = delete;
    } const awaiting;
    return blkrecv(buffer, length, fatal);
}

// Receives the master's answer into the command buffer; the link is dead
// when none comes.
int receiveAnswer() {
    host.commandLength = static_cast<int>(kCommandBytes - 1);
    return receiveFromCaller(host.command.data(), host.commandLength, 1);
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
    modem_hangup();  // nothing on a cable
    com_close();
    theLink.link_state = kNoSession;
    if (!trace_suspended()) trace_unbounded();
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

bool builtInPasswordInUse();

// A device pulled out during a session (a USB adapter) is waited for until
// it is plugged in again at the same path, and host mode goes on serving;
// only the user's stop ends the wait. False when the port did not fail for
// that.
bool reopenRemovedDevice() {
    if (!host.deviceRemoved) return false;
    hostShowLogged(3, format_resource(get_string(kAwaitDeviceFormat), {static_cast<long>(theSettings.port)}));
    for (;;) {
        if (kbd_cancel() != 0) hostCancelHook();
        if (hostStopCheck(kCallerHostWait) != 0) {
            localError(kErrCancelled);
            unwindTo(kModule, kPosHoldOff, kLinkDead);
        }
        if (com_open(theSettings.port, theSettings.speed) == 0) {
            host.deviceRemoved = false;
            hostShowText(3, "");
            return true;
        }
        ::poll(nullptr, 0, kDeviceRetryMs);
    }
}

// Opens the line and waits for a caller; false when host mode must end.
bool startLink(FsContext& fs) {
    com_bios_mode(theSettings.driver == kDriverBios ? 1 : 0);
    if (com_open(theSettings.port, theSettings.speed) != 0 && !reopenRemovedDevice()) {
        trace_str("Port", com_open_error());
        reportStartError(fs, kErrPortFailed);
        return false;
    }
    host.lineListens = com_listens();
    host.readOnly = builtInPasswordInUse() && com_reachable_from_network();
    if (host.readOnly && !host.readOnlyTold) {
        hostShowLogged(3, get_string(kReadOnlyText));
        host.readOnlyTold = true;
    }
    // Until the caller has identified itself.
    if (host.badCalls < kTracedBadCalls) trace_bound(kUnidentifiedTraceBytes);
    else trace_suspend(kTraceSuspendedNote);
    if (theSettings.via == kViaCable) return true;
    if (theSettings.via == kViaHayes) hostShowText(1, get_string(kModemWaitText));
    if (const int n = modem_connect(); n != 0) {
        reportStartError(fs, n);
        return false;
    }
    return true;
}

void startSession() {
    // A session restarted before the caller identified itself logs nothing
    // again, nor does the wait after a refused call: bad calls add to the
    // log only through the count of logRefusals.
    const bool logged = !host.quietStart;
    host.quietStart = false;
    host.identified = false;
    host.extensionOffered = false;
    host.passwordRefused = false;
    host.callerSeen = false;
    host.awaitingCaller = false;
    hostShowMessage(1, kMsgWaiting, logged);
    hostShowMessage(2, kMsgStopHint);
    try {
        hSync();
    } catch (const Unwind&) {
        // The wait for ENQ ends early only for the user's stop, or (through
        // hostStopCheck) for a line that has ended.
        if (theError.errorNo == kErrCancelled) host.userStop = true;
        if (theError.errorNo == kErrLineEnded) ++host.earlyEnds;
        throw;
    }
    host.earlyEnds = 0;
    host.inSession = true;
    theLink.send_seq = 0x30;
    theLink.recv_seq = 0x37;
}

// ---------------------------------------------------------------- commands

// A wrong password is answered only after the hold-off, and is logged only
// in the count of refused callers; a right one is logged as it arrived.
void identify() {
    hostShowMessage(2, kMsgIdentifying, false);
    hostShowMessage(3, kMsgClear);
    std::string_view given(reinterpret_cast<const char*>(host.command.data()), static_cast<size_t>(host.commandLength));
    if (!same_secret(given, settingsPassword())) {
        // Counted now and held on the line: a caller who hangs up before
        // the answer is refused all the same, and the next one waits.
        ++host.wrongPasswords;
        ++host.refusals;
        host.passwordRefused = true;
        host.lineHeld = true;
        host.lineHeldUntil = clock_ticks() + holdOffTicks(host.wrongPasswords);
        holdOffUntil(host.lineHeldUntil);
        refuse(kPosPassword, kErrRefused);
    }
    host.wrongPasswords = 0;
    host.identified = true;
    host.badCalls = 0;
    trace_unbounded();
    logRefusals(true);
    hostLogMessage(kMsgIdentifying);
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
    // A master that does not know the extension answers "Y" and goes on; it
    // would still see the block, so it is announced only when asked for.
    if (link_extension_offered()) {
        msgsend(msgExtension());
        receiveAnswer();
        host.extensionOffered = true;
    }
    msgsend(msgPlain(kMsgEnd));
    hostShowMessage(1, kMsgConnected);
    hostShowMessage(3, kMsgClear);
}

void sendListingBlock(char type, const std::vector<uint8_t>& block) {
    blksend(type, block.data(), block.size());
    int length = static_cast<int>(kListingBytes - 1);
    receiveFromCaller(host.listing.data(), length, 1);  // any answer lets the listing go on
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

// The master takes the extension this session's parameters announced: once
// our "Y" is acknowledged every frame is checked. A request for it that was
// not offered, or for other features, is ignored like any unknown command.
void takeExtension() {
    if (!host.extensionOffered || theLink.checked_frames ||
        !parseExtension(host.command.data(), static_cast<size_t>(host.commandLength)))
        return;
    msgsend(msgPlain(kMsgYes));
    theLink.checked_frames = true;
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
    if (xferError() != 0) refuse(kPosSendOpen, xferError());
    for (;;) {
        const uint8_t* piece = nullptr;
        size_t count = xferRead(link_data_bytes(kHostBlockSize), piece);
        if (crit_error_taken()) {
            blksend(kMsgError, reinterpret_cast<const uint8_t*>(kDiskErrorData), sizeof kDiskErrorData - 1);
            finishTransfer();
            return;
        }
        if (count == 0) msgsend(msgPlain(kMsgEnd));
        else xferUnread(count - blksend_data(kMsgData, piece, count));  // the rest goes next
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
    int number = xferError();
    sendError(number);
    raise(position, number);
}

// The data of a "7" into the transfer file, which takes the target's place
// only once the master's "*" has come and every byte is on disk.
void receiveInto(FsContext& fs, FsEntry& target) {
    hostShowReceiving(target.name);
    xferOpen(fs, true);
    uint64_t received = 0;
    for (;;) {
        int length = static_cast<int>(std::min<size_t>(kHostBlockSize, xferWriteRoom() - 1));
        int type = receiveFromCaller(xferWritePos(), length, 1);
        if (type == kMsgData) {
            if (xferError() != 0) pendingFileError(kPosReceiveData);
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
    if (xferError() != 0) pendingFileError(kPosReceiveEnd);
    target.size = static_cast<uint32_t>(std::min<uint64_t>(received, UINT32_MAX));
    msgsend(msgPlain(kMsgYes));
}

// A store that does not come to its end leaves the folder and the listing
// as they were: the data received so far are dropped, an existing file
// keeps its contents and its listed size, and a new name leaves the
// listing again (never showing the size the master claimed for it).
void receiveFile(FsContext& fs) {
    std::unique_ptr<FsEntry> offered = requestEntry();
    if (host.readOnly) refuse(kPosReadOnly, kErrCannotOpen);
    FsEntry* target = findEntryByName(fs.contents, offered->name);
    if (target && target->kind != kFileEntry) refuse(kPosRefusedName, kErrCannotOpen);
    msgsend(msgPlain(kMsgYes));
    FsEntry* before = nullptr;  // the entry after which a new one is added
    const bool fresh = target == nullptr;
    if (fresh) {
        // The new file is listed as a listing of the folder would show it.
        offered->kind = kFileEntry;
        offered->number = fs.pathTail ? fs.pathTail->number : 0;
        offered->id = fs.pathTail ? fs.pathTail->id : 0;
        offered->size = 0;
        offered->type = kLocalType;
        offered->creator = kLocalCreator;
        offered->extra = kLocalExtra;
        offered->setName(ascii_upper(offered->name));
        before = fs.contents.last();
        target = fs.contents.append(std::move(offered));
    }
    fs.contentsCursor = target;
    try {
        receiveInto(fs, *target);
    } catch (const Unwind&) {
        xferDiscard();
        fs.contentsCursor = nullptr;
        if (fresh && before) fs.contents.truncateAfter(before);
        else if (fresh) fs.contents.clear();
        throw;
    }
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
    case kMsgExtension: takeExtension(); break;
    case kMsgPath:
        sendListing(fs.path, kMsgPathBlock);
        hostShowPath(fs);
        break;
    default: break;
    }
}

[[noreturn]] void serve(FsContext& fs, const HostPoll& poll) {
    for (;;) {
        if (int stop = poll ? poll() : 0; stop != 0) {
            host.userStop = true;
            raise(kPosPoll, stop);
        }
        host.commandLength = static_cast<int>(kCommandBytes - 1);
        int type = receiveFromCaller(host.command.data(), host.commandLength, 0);
        if ((type >= kMsgIdentify && type <= kMsgPath) || type == kMsgExtension) runCommand(fs, type);
    }
}

// Shows the error an unwind carried on line 3, and logs it with it.
void showError() {
    const std::string_view text = theError.text();
    log_write(format_resource(get_string(kErrorFormat), {static_cast<long>(theError.errorNo), text}), kLogTimed);
    hostShowText(3, text);
}

// Where host mode goes on after an unwind. Only the user's stop ends host
// mode (the link's waits take a window's stop request before a block as a
// failed request, code 1, which would otherwise be lost); whatever the line
// or the caller does ends at most the session, after which the port is
// opened again for the next caller.
Stage afterUnwind(FsContext& fs, int code) {
    if (host.userStop) {
        showError();
        endSession(fs);
        return Stage::End;
    }
    switch (code) {
    case kPeerRestarted:
        // The restart carries no error: line 3 keeps no text of an earlier
        // one. The new session is unidentified, and bounded in the trace
        // again; one that was unidentified already keeps its bound and logs
        // nothing.
        hostShowText(3, "");
        if (host.identified) trace_bound(kUnidentifiedTraceBytes);
        else host.quietStart = true;
        return Stage::Session;
    case kCloseSession:
    case kLinkDead:
        if (!host.identified) ++host.badCalls;
        if (!host.identified && (theError.errorNo == kErrRefused || host.passwordRefused)) {
            // A refused password was counted as it came, whether or not
            // the caller stayed for its answer.
            hostShowText(3, theError.errorText);
            if (!host.passwordRefused) ++host.refusals;
            host.quietStart = true;
            logRefusals(false);
        } else if (theError.errorNo == kErrSessionEnded) {
            hostShowText(3, theError.errorText);  // the master's quit, logged as it came
        } else if (host.earlyEnds > 1) {
            // A line that keeps ending before its ENQ (a program on exec:
            // that does not run, a far end that closes every connection)
            // was logged the first time.
            hostShowText(3, theError.errorText);
            host.quietStart = true;
        } else {
            showError();
        }
        endSession(fs);
        return Stage::Start;
    default: showError(); return Stage::Serve;  // the command failed; the session goes on
    }
}

bool builtInPasswordInUse() {
    std::string builtIn = load_string(kBuiltInPassword).value_or("");
    if (builtIn.size() > kBuiltInPasswordMax) builtIn.resize(kBuiltInPasswordMax);
    return !builtIn.empty() && settingsPassword() == builtIn;
}

}  // namespace

void hostReset() { host.reset(); }

bool hostNameAcceptable(std::string_view name) {
    // dos_valid_name admits no separator, drive or "..": only the 8.3 name
    // characters, with at most one dot between a base and an extension.
    return dos_valid_name(name);
}

HostEnd hostRun(FsContext& fs, const HostPoll& poll, int sessions) {
    theError.errorNo = 0;
    theError.errorSeverity = 0;
    host.reset();
    host.sessionLimit = std::max(sessions, 0);
    host.identifyLimit = limitFrom("KXHOSTIDENTIFY", kIdentifySeconds);
    host.idleLimit = limitFrom("KXHOSTIDLE", kIdleSeconds);
    theLink.role = LinkRole::Host;
    const CancelHookGuard hook(hostCancelHook);
    const HostStopCheckGuard stopCheck;
    const HostDrivesGuard drives;
    // What stores cut by a crash left in the drives' folders goes first.
    for (int drive = 1; drive <= kDriveCount; ++drive) {
        if (const std::string root = dos_drive_root(drive); !root.empty()) remove_stale_temporaries(root);
    }
    // Anyone who has the program knows the built-in password.
    if (builtInPasswordInUse()) hostShowLogged(3, get_string(kBuiltInPasswordText));
    Stage stage = Stage::Start;
    HostEnd end = HostEnd::Stopped;
    while (stage != Stage::End) {
        try {
            if (stage == Stage::Start) {
                // A line that ended before its ENQ again is opened again
                // only after a hold-off, so that it cannot keep host mode
                // opening it as fast as it ends. A listening port takes its
                // next caller at once: callers who leave as they come do
                // not keep the next one out.
                if (host.earlyEnds > 1 && !host.lineListens) holdOff(holdOffTicks(host.earlyEnds - 1));
                waitForLine();
                if (!startLink(fs)) {
                    end = HostEnd::LineFailed;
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
            // A transfer cut short leaves no file open behind it, and a file
            // being received is not kept.
            if (xferIsOpen()) xferDiscard();
            stage = afterUnwind(fs, u.code);
            if (stage != Stage::Session && host.inSession) {
                host.inSession = false;
                ++host.sessionsEnded;
                if (stage == Stage::Start && host.sessionsEnded == host.sessionLimit) {
                    end = HostEnd::SessionsServed;
                    stage = Stage::End;
                }
            }
        }
    }
    logRefusals(true);
    trace_unbounded();
    // The port is closed by now; its listening socket goes with host mode.
    endpoint_release_listener();
    return end;
}

}  // namespace korvan
