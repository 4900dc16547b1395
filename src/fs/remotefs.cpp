// remotefs: the master's side of the message catalogue. Opening the link,
// the listings, changing drive and directory, and moving files both ways
// through the transfer file, with the request entry that decides what an
// unwind leaves of the session.
#include "fs/remotefs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conn/modem.h"
#include "conn/settings.h"
#include "conn/status.h"
#include "diag/trace.h"
#include "fs/catalogue.h"
#include "fs/xferfile.h"
#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/keyboard.h"

namespace korvan {

namespace {

constexpr const char* kModule = "remotefs";

// Raising sites, as they appear in the trace.
enum Position : int {
    kPosEntry = 1,
    kPosPortOpen,
    kPosNoModem,
    kPosIdentify,
    kPosParameters,
    kPosBadParameter,
    kPosListing,
    kPosNextDrive,
    kPosNoDirectory,
    kPosEnterDir,
    kPosFreeSpace,
    kPosNotServed,
    kPosBadRecord,
    kPosNoBlockSize,
    kPosNoSource,
    kPosOpenSource,
    kPosSendAnswer,
    kPosSendStop,
    kPosReadError,
    kPosPeerWork,
    kPosCreateTarget,
    kPosReceiveStop,
    kPosReceiveData,
    kPosReceiveType,
    kPosCopyEntry,
    kPosVerify,
    kPosKeepVerified,
    kPosExtension,
};

constexpr int kRequestShutDown = 10;
constexpr int kStatusLine = 1;
constexpr int kProgressCountdown = 10;

// Short answers are received into 128 bytes; the transfer message buffer
// takes request headers and the answers inside a transfer.
constexpr int kShortAnswerData = 127;
constexpr size_t kMessageBytes = 256;
constexpr int kMessageData = kMessageBytes - 1;
constexpr int kListingData = 510;

// The remote client's buffers and what it keeps of the peer's parameters.
struct RemoteClient {
    std::array<uint8_t, kMessageBytes> message{};
    std::array<uint8_t, kListingData + 1> listing{};
    // A block of a fetch that is compared, not stored, and its NUL.
    std::vector<uint8_t> check;
    // The "M" parameter: read, never used.
    uint16_t peerModel = 0;
    void reset() { *this = RemoteClient{}; }
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
RemoteClient client;

struct Answer {
    int type = -1;
    const uint8_t* data = nullptr;
    size_t length = 0;
};

Answer receive(uint8_t* buffer, int maxData, int fatal) {
    int length = maxData;
    const int type = blkrecv(buffer, length, fatal);
    return {type, buffer, type < 0 ? 0 : static_cast<size_t>(length)};
}

Answer shortAnswer() { return receive(client.message.data(), kShortAnswerData, 1); }

void sendPlain(char type) { msgsend(msgPlain(type)); }

[[noreturn]] void fail(int position, int number) { raiseError(kModule, position, number); }

// The error number is also the unwinding code (the request fails and the
// session is shut down without a word to the peer).
[[noreturn]] void failWithNumber(int position, int number) {
    localError(number);
    unwindTo(kModule, position, number);
}

// The peer answered "E": its error and its severity decide. A block that
// never set a severity must still fail the request, so anything outside
// 1-3 counts as serious.
[[noreturn]] void peerFailed(int position, const Answer& a) {
    const int severity = remoteError(a.data, a.length);
    unwindTo(kModule, position, severity >= 1 && severity <= 3 ? severity : kCloseSession);
}

// A pending transfer-file error is told to the peer and fails the request;
// otherwise the peer hears "Y".
void answerTransferFile(int position) {
    if (xferError() != 0) {
        const int number = xferError();
        sendError(number);
        fail(position, number);
    }
    sendPlain(kMsgYes);
}

// The number a parameter or an answer carries; malformed when there is none.
uint32_t numberIn(const Answer& a, int position) {
    const std::optional<uint32_t> n = parseNumber(a.data, a.length);
    if (!n) fail(position, kErrUnexpected);
    return *n;
}

uint16_t saturated16(uint32_t v) { return static_cast<uint16_t>(std::min<uint32_t>(v, UINT16_MAX)); }

void forgetLists(FsContext& fs) {
    freeEntries(fs.drives);
    freeEntries(fs.path);
    freeEntries(fs.contents);
    fs.driveCursor = fs.pathTail = fs.contentsCursor = nullptr;
    fs.flags = 0;
    fs.spare = 0;
}

void shutDown(FsContext& fs) {
    forgetLists(fs);
    thePeer.peerS7 = 0;
    if (theSettings.via != kViaCable) modem_hangup();
    com_close();
}

void closeSession(FsContext& fs) {
    // A port that is already closed cannot carry the quit message; trying
    // would only wait out every retry.
    if (thePeer.deadLinkError == 0 && com_is_open()) sendPlain(kMsgQuit);
    shutDown(fs);
}

// ---- Listings, parameters, drives and directories ----

void fetchListing(FsContext& fs, bool contents) {
    FsList& list = contents ? fs.contents : fs.path;
    FsEntry*& cursor = contents ? fs.contentsCursor : fs.pathTail;
    const int blockType = contents ? kMsgContentsBlock : kMsgPathBlock;
    if (contents) fs.contentsCursor = nullptr;
    sendPlain(contents ? kMsgContents : kMsgPath);
    for (;;) {
        const Answer a = receive(client.listing.data(), kListingData, 1);
        if (a.type == kMsgEnd) return;
        if (a.type == kMsgError) peerFailed(kPosListing, a);
        if (a.type == blockType) {
            // Entries are decoded within the block's own length: a damaged
            // one unwinds with 119 and the session is shut down.
            decodeEntries(a.data, a.length, list);
            cursor = list.last();
        }
        sendPlain(kMsgYes);
    }
}

// Asks for the link extension the host announced; from its "Y" on, every
// frame is checked. Any other answer but "E" leaves the link plain.
void takeExtension() {
    msgsend(msgExtension());
    const Answer a = shortAnswer();
    if (a.type == kMsgError) peerFailed(kPosExtension, a);
    if (a.type == kMsgYes) theLink.checked_frames = true;
}

void fetchParameters() {
    client.peerModel = 0;
    thePeer.peerS7 = 0;
    bool extensionOffered = false;
    sendPlain(kMsgParameters);
    for (;;) {
        const Answer a = shortAnswer();
        switch (a.type) {
        case kMsgEnd:
            if (extensionOffered && link_extension_wanted()) takeExtension();
            return;
        case kMsgExtension: extensionOffered = parseExtension(a.data, a.length); break;
        case kMsgError: peerFailed(kPosParameters, a);
        case kMsgBlockSize: {
            const uint32_t bytes = numberIn(a, kPosBadParameter);
            if (bytes == 0) fail(kPosBadParameter, kErrUnexpected);
            thePeer.peerBlockSize = saturated16(bytes);
            break;
        }
        case kMsgModel: client.peerModel = saturated16(parseNumber(a.data, a.length).value_or(0)); break;
        case kMsgOptions:
            if (parseOptionsS7(a.data, a.length)) thePeer.peerS7 = 1;
            break;
        case kMsgVersion: thePeer.protoVersion = saturated16(numberIn(a, kPosBadParameter)); break;
        default: break;
        }
        sendPlain(kMsgYes);
    }
}

void openLink(FsContext& fs) {
    forgetLists(fs);
    theLink.role = LinkRole::Master;
    // Every wait for an answer ends: a host that lost its place in the
    // exchange on a noisy line would otherwise keep us waiting for ever.
    theLink.answer_wait_ticks = kAnswerWaitTicks;
    com_bios_mode(theSettings.driver == kDriverBios ? 1 : 0);
    if (com_open(theSettings.port, theSettings.speed) != 0) {
        trace_str("com_open", com_open_error());
        fail(kPosPortOpen, kErrPortFailed);
    }
    if (theSettings.via != kViaCable) {
        if (const int n = modem_connect(); n != 0) {
            modem_record_error(n);
            unwindTo(kModule, kPosNoModem, kLinkDead);
        }
    }
    mSync();

    const std::string_view password(theSettings.password, strnlen(theSettings.password, sizeof theSettings.password));
    msgsend(msgIdentify(password));
    // An "E" answer is reported as the refusal, not as the peer's error.
    if (shortAnswer().type != kMsgYes) fail(kPosIdentify, kErrRefused);

    fetchParameters();
    fetchListing(fs, false);
    fetchListing(fs, true);
    fs.flags |= kFsRemoteOpen;
}

void nextDrive(FsContext& fs) {
    sendPlain(kMsgNextDrive);
    const Answer a = shortAnswer();
    if (a.type == kMsgError) peerFailed(kPosNextDrive, a);
    freeEntries(fs.path);
    freeEntries(fs.contents);
    fs.pathTail = fs.contentsCursor = nullptr;
    fetchListing(fs, false);
    fetchListing(fs, true);
}

void enterDirectory(FsContext& fs, uint32_t id) {
    if (FsEntry* onPath = findEntryById(fs.path, id)) {
        fs.path.truncateAfter(onPath);
    } else if (const FsEntry* below = findEntryById(fs.contents, id)) {
        fs.path.append(copyEntry(*below, kModule, kPosCopyEntry));
    } else {
        fail(kPosNoDirectory, kErrMissingFolder);
    }
    fs.pathTail = fs.path.last();
    freeEntries(fs.contents);
    fs.contentsCursor = nullptr;

    msgsend(msgEnterDir(id));
    const Answer a = shortAnswer();
    if (a.type == kMsgError) peerFailed(kPosEnterDir, a);
    if (a.type == kMsgYes) {
        const uint32_t freeBytes = numberIn(a, kPosFreeSpace);
        if (FsEntry* drive = fs.path.first()) drive->size = freeBytes;
    }
    fetchListing(fs, true);
}

// ---- File transfers ----

// The record of a transfer request with the entries and contexts the
// operation needs; a record without them fails the request alone.
TransferRequest& transferOf(const FsContext& fs, bool needsLocal, bool needsTranslateContexts) {
    TransferRequest* tr = fs.transfer;
    const bool complete = tr && tr->source && tr->target && (!needsLocal || tr->local) &&
                          (!needsTranslateContexts || (tr->sourceContext && tr->targetContext));
    if (!complete) {
        localError(kErrMissingFile);
        unwindTo(kModule, kPosBadRecord, kRequestFailed);
    }
    return *tr;
}

// The largest data block of this transfer: what the host announced, as far
// as the transfer file can take it.
size_t blockBytes() {
    if (thePeer.peerBlockSize == 0) fail(kPosNoBlockSize, kErrUnexpected);
    return std::min<size_t>(thePeer.peerBlockSize, kXferBlockRoom);
}

// The header of the request; `back` asks for the file just sent, with the
// two formats the other way round.
void sendRequestHeader(char type, const TransferRequest& tr, const FsEntry& entry, bool back = false) {
    const RequestHeader header{static_cast<uint16_t>(theSettings.remote_kind), back ? tr.targetFormat : tr.sourceFormat,
                               back ? tr.sourceFormat : tr.targetFormat, tr.pcKind};
    msgsend(msgTransferRequest(type, header, entry));
}

// The reports of the transfer's status and progress; without reports a
// transfer goes on until it ends or the link fails.
void reportStatus(const TransferRequest& tr, int status) {
    if (tr.reports && tr.reports->status) tr.reports->status(kStatusLine, status);
}
bool goOnAfterSent(const TransferRequest& tr, uint32_t blocks, uint32_t bytes) {
    return !(tr.reports && tr.reports->sent) || tr.reports->sent(blocks, bytes) != 0;
}
bool goOnAfterReceived(const TransferRequest& tr, uint32_t blocks, uint32_t bytes) {
    return !(tr.reports && tr.reports->received) || tr.reports->received(blocks, bytes) != 0;
}
bool goOnAfterProgress(const TransferRequest& tr, std::string_view text) {
    return !(tr.reports && tr.reports->translating) || tr.reports->translating(text) != 0;
}

// The "%" loop: the peer's progress while it works, until its "*".
void awaitPeerWork(const TransferRequest& tr) {
    int countdown = kProgressCountdown;
    for (;;) {
        --countdown;
        const Answer a = receive(client.message.data(), kMessageData, countdown <= 0 ? 1 : 0);
        if (a.type < 0) continue;
        if (a.type == kMsgEnd) return;
        if (a.type == kMsgProgress) {
            countdown = kProgressCountdown;
            const bool goOn = goOnAfterProgress(tr, parseProgressText(a.data, a.length));
            sendPlain(goOn ? kMsgYes : kMsgNo);
        } else if (a.type == kMsgError) {
            peerFailed(kPosPeerWork, a);
        }
    }
}

// The answer to a request header or a data block inside a transfer.
void expectYes(const Answer& a) {
    if (a.type == kMsgYes) return;
    if (a.type == kMsgError) peerFailed(kPosSendAnswer, a);
    fail(kPosSendAnswer, kErrUnexpected);
}

void sendFile(TransferRequest& tr, FsContext& source, char type) {
    const bool put = type == kMsgPut;
    const size_t largest = blockBytes();
    FsEntry* entry = findEntryByName(source.contents, tr.source->name);
    if (!entry) {
        sendError(kErrMissingFile);
        failWithNumber(kPosNoSource, kErrMissingFile);
    }
    source.contentsCursor = entry;
    xferOpen(source, false);
    if (xferError() != 0) {
        const int number = xferError();
        sendError(number);
        fail(kPosOpenSource, number);
    }
    sendRequestHeader(type, tr, put ? *tr.target : *entry);
    expectYes(receive(client.message.data(), kMessageData, 1));

    reportStatus(tr, kStatusSending);
    uint32_t blocks = 0, bytes = 0;
    for (;;) {
        const uint8_t* piece = nullptr;
        const size_t n = xferRead(link_data_bytes(largest), piece);
        // A disk error would otherwise pass for the end of the file.
        if (crit_error_taken()) {
            sendError(kErrDiskError);
            fail(kPosReadError, kErrDiskError);
        }
        if (n == 0) break;
        // On a noisy checked link a shorter block may have gone: the rest
        // comes first in the next one.
        const size_t sent = blksend_data(kMsgData, piece, n);
        xferUnread(n - sent);
        const Answer a = receive(client.message.data(), kMessageData, 1);
        ++blocks;
        bytes += static_cast<uint32_t>(sent);
        if (!goOnAfterSent(tr, blocks, bytes)) {
            sendError(kErrCancelled);
            fail(kPosSendStop, kErrCancelled);
        }
        expectYes(a);
    }
    sendPlain(kMsgEnd);
    xferClose();
    reportStatus(tr, kStatusPeerWorking);
    awaitPeerWork(tr);
    if (put && !tr.verify) reportStatus(tr, kStatusDone);
}

// The received file's entry in the target listing, as its cursor: the one
// of its name, or the new entry of the request.
void placeTarget(TransferRequest& tr, FsContext& target) {
    if (!tr.target) return;  // placed by an earlier fetch of the same file
    FsEntry* entry = findEntryByName(target.contents, tr.target->name);
    if (entry) tr.target.reset();
    else entry = target.contents.append(std::move(tr.target));
    target.contentsCursor = entry;
}

// The file data of a fetch into the open transfer file, up to its "*".
void storeData(const TransferRequest& tr, size_t largest) {
    uint32_t blocks = 0, bytes = 0;
    for (;;) {
        const int room = static_cast<int>(std::min(largest, xferWriteRoom()));
        const Answer a = receive(xferWritePos(), room, 1);
        ++blocks;
        bytes += static_cast<uint32_t>(a.length);
        if (!goOnAfterReceived(tr, blocks, bytes)) {
            sendError(kErrCancelled);
            fail(kPosReceiveStop, kErrCancelled);
        }
        if (a.type == kMsgData) {
            answerTransferFile(kPosReceiveData);
            xferCommit(a.length);
        } else if (a.type == kMsgEnd) {
            xferFlush();
            return;
        } else if (a.type == kMsgError) {
            peerFailed(kPosReceiveType, a);
        } else {
            fail(kPosReceiveType, kErrUnexpected);
        }
    }
}

// Receives the file into the target context. A file to be verified is left
// open, read back from its start, for the fetch it is compared with.
void receiveFile(TransferRequest& tr, FsContext& target) {
    const size_t largest = blockBytes();
    placeTarget(tr, target);

    xferOpen(target, true);
    answerTransferFile(kPosCreateTarget);

    reportStatus(tr, kStatusReceiving);
    storeData(tr, largest);
    if (tr.verify) {
        xferReadBack();
        answerTransferFile(kPosReceiveData);
        return;
    }
    xferClose();
    answerTransferFile(kPosReceiveData);
    reportStatus(tr, kStatusDone);
}

// The next `n` bytes the transfer file reads are `data`.
bool sameAsFile(const uint8_t* data, size_t n) {
    while (n > 0) {
        const uint8_t* piece = nullptr;
        const size_t got = xferRead(n, piece);
        if (got == 0 || std::memcmp(piece, data, got) != 0) return false;
        data += got;
        n -= got;
    }
    return true;
}

// The file data of a fetch compared with the file the transfer file reads,
// answered as a stored fetch is answered: true when every byte and the
// length agree. A difference does not cut the exchange short: the peer
// sees a fetch like any other.
bool compareData(const TransferRequest& tr, size_t largest) {
    client.check.resize(largest + 1);
    uint32_t blocks = 0, bytes = 0;
    bool same = true;
    for (;;) {
        const Answer a = receive(client.check.data(), static_cast<int>(largest), 1);
        ++blocks;
        bytes += static_cast<uint32_t>(a.length);
        if (!goOnAfterReceived(tr, blocks, bytes)) {
            sendError(kErrCancelled);
            fail(kPosReceiveStop, kErrCancelled);
        }
        if (a.type == kMsgData) {
            same = same && sameAsFile(a.data, a.length);
            sendPlain(kMsgYes);
        } else if (a.type == kMsgEnd) {
            break;
        } else if (a.type == kMsgError) {
            peerFailed(kPosReceiveType, a);
        } else {
            fail(kPosReceiveType, kErrUnexpected);
        }
    }
    sendPlain(kMsgYes);
    const uint8_t* rest = nullptr;
    return same && xferRead(1, rest) == 0 && !crit_error_taken();
}

// Fetches the file `entry` once more, `back` for the file just sent, and
// compares it with the file the transfer file has open for reading.
bool fetchAndCompare(const TransferRequest& tr, const FsEntry& entry, bool back) {
    const size_t largest = blockBytes();
    sendRequestHeader(kMsgGet, tr, entry, back);
    awaitPeerWork(tr);
    answerTransferFile(kPosVerify);
    return compareData(tr, largest);
}

// Moves the file with `move` and checks it with `check` until the two
// copies agree, moving it again at most kVerifyRetries times.
template <class Move, class Check>
void untilTheyAgree(const TransferRequest& tr, Move move, Check check) {
    for (int moved = 0;; ++moved) {
        move();
        reportStatus(tr, kStatusVerifying);
        if (check()) break;
        trace_note("the copies differ");
        if (moved == kVerifyRetries) fail(kPosVerify, kErrCopiesDiffer);
    }
    reportStatus(tr, kStatusDone);
}

void getFile(FsContext& fs) {
    TransferRequest& tr = transferOf(fs, true, false);
    blockBytes();
    const FsEntry& source = *tr.source;
    auto fetch = [&tr, &source] {
        sendRequestHeader(kMsgGet, tr, source);
        reportStatus(tr, kStatusPeerWorking);
        awaitPeerWork(tr);
        receiveFile(tr, *tr.local);
    };
    if (!tr.verify) return fetch();
    untilTheyAgree(tr, fetch, [&tr, &source] {
        const bool same = fetchAndCompare(tr, source, false);
        if (!same) {
            xferDiscard();
            return false;
        }
        // Only a file both fetches agree on takes its target's place.
        xferClose();
        if (xferError() != 0) fail(kPosKeepVerified, xferError());
        return true;
    });
}

void putFile(FsContext& fs) {
    TransferRequest& tr = transferOf(fs, true, false);
    if (!tr.verify) return sendFile(tr, *tr.local, kMsgPut);
    untilTheyAgree(
        tr, [&tr] { sendFile(tr, *tr.local, kMsgPut); },
        [&tr] {
            // sendFile left the source as the local listing's cursor.
            xferOpen(*tr.local, false);
            const bool same = fetchAndCompare(tr, *tr.target, true);
            xferClose();
            return same;
        });
}

void translateFile(FsContext& fs) {
    TransferRequest& tr = transferOf(fs, false, true);
    sendFile(tr, *tr.sourceContext, kMsgTranslate);
    receiveFile(tr, *tr.targetContext);
}

void carryOut(FsContext& fs) {
    switch (fs.request) {
    case kFsOpen: openLink(fs); break;
    case kFsClose: closeSession(fs); break;
    case kFsNextDrive: nextDrive(fs); break;
    case kFsEnterDir: enterDirectory(fs, fs.arg); break;
    case kFsGet: getFile(fs); break;
    case kFsPut: putFile(fs); break;
    case kFsTranslate: translateFile(fs); break;
    case 8:
    case 9: failWithNumber(kPosNotServed, kErrNotServed);
    case kRequestShutDown: shutDown(fs); break;
    default: break;
    }
}

// What survives an unwind. Telling the peer about it may itself unwind (the
// link can die right then); that unwind is handled the same way, and the
// codes that end it never talk.
void handleUnwind(FsContext& fs, int code) {
    // A transfer cut short leaves no file open behind it, and no part of a
    // received file: its target stays as it was.
    if (xferIsOpen()) xferDiscard();
    for (;;) {
        caughtUnwind(kModule, kPosEntry, code);
        trace_int("errorNo", theError.errorNo);
        try {
            switch (code) {
            case kRequestFailed:
                fs.fsError = theError.errorNo;
                if (theError.errorNo == kErrCancelled) sendError(kErrCancelled);
                return;
            case kCloseSession:
                closeSession(fs);
                fs.fsError = theError.errorNo;
                return;
            case kLinkDead:
                thePeer.deadLinkError = theError.errorNo;
                shutDown(fs);
                fs.fsError = theError.errorNo;
                return;
            default:
                fs.fsError = static_cast<uint16_t>(code);
                shutDown(fs);
                return;
            }
        } catch (const Unwind& again) {
            code = again.code;
        }
    }
}

}  // namespace

void remoteReset() { client.reset(); }

int remoteRequest(FsContext& fs) {
    fs.fsError = 0;
    if (fs.request == kFsOpen) thePeer.deadLinkError = 0;
    if (thePeer.deadLinkError != 0 && fs.request != kFsClose) {
        fs.fsError = thePeer.deadLinkError;
        return fs.fsError;
    }
    try {
        carryOut(fs);
    } catch (const Unwind& u) {
        handleUnwind(fs, u.code);
    }
    conn_status_close();
    trace_int("theFS->fsError", fs.fsError);
    return fs.fsError;
}

}  // namespace korvan
