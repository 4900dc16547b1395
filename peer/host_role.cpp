// The host role: sessions, the command loop and each request of the
// catalogue as the companion machine carries it out.
#include "host_role.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fs/catalogue.h"
#include "fs/fsutil.h"
#include "link/errors.h"
#include "link/msg.h"
#include "link/serial.h"
#include "listing_size.h"
#include "peer_errors.h"
#include "peer_line.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/text.h"

namespace korvan::peer {

namespace {

// The master reads listing blocks into a buffer of 510 data bytes.
constexpr size_t kMaxListingData = 510;
// Commands carry at most a request header and an entry with a 255-character
// name; the buffer takes at least that, and at least one data block.
constexpr size_t kCommandBytes = 512;
// Upper bound that check_host_config puts on the block size. run() sizes the receive buffer from
// the checked value with a cast to size_t, so a negative block size that skipped the check would
// turn into a huge allocation.
constexpr int kMaxBlockBytes = 8192;
constexpr int kMaxTextNumber = 9999;  // folder ids in the text encodings
constexpr int kMaxTextVolume = 99;    // entry numbers in the text encodings

// The exchange is over (an "E" went out or came in); back to the command loop.
struct ExchangeOver {};
// The session is over; the next one starts with an ENQ.
struct SessionOver {};
// The line is gone; the role ends.
struct LineGone {
    // What run() returns once this has been caught.
    HostEnd how;
};

// Types not listed here are logged and ignored by dispatch() without an answer. A new request
// therefore needs an entry here as well as a case in dispatch(); with the case alone it would not
// be reached.
bool is_request(int type) {
    switch (type) {
    case kMsgIdentify:
    case kMsgParameters:
    case kMsgExtension:
    case kMsgContents:
    case kMsgNextDrive:
    case kMsgEnterDir:
    case kMsgSendFile:
    case kMsgReceiveFile:
    case kMsgQuit:
    case kMsgPath:
    case kMsgGet:
    case kMsgPut:
    case kMsgTranslate: return true;
    default: return false;
    }
}

// The configuration accepts any version from 0 to 9999, but listings need one of these four
// encodings; serve_session() falls back to kProto1280 for the rest.
bool known_version(int v) { return v == kProto257 || v == kProto512 || v == kProto1024 || v == kProto1280; }

bool all_zero(const FourCC& c) { return c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0; }

// Log text for a message in either direction. The password is kept out of the log, and file,
// listing and path blocks are shown by size alone. An "E" with fewer than three data bytes has no
// full number and severity letter, so it falls through to the general form.
std::string describe(int type, std::string_view data) {
    if (type == kMsgIdentify) return "1 (password withheld)";
    if (type == kMsgData || type == kMsgContentsBlock || type == kMsgPathBlock)
        return strprintf("%c, %zu bytes", type, data.size());
    if (type == kMsgError && data.size() >= 3) {
        // High byte first: 0x01 0x2C gives 1 * 256 + 44 = 300. The casts to uint8_t keep bytes
        // from 0x80 up from being sign-extended into a negative number.
        const int number = (static_cast<uint8_t>(data[0]) << 8) | static_cast<uint8_t>(data[1]);
        return strprintf("E %d %c %s", number, data[2], PeerLog::shown(data.substr(3)).c_str());
    }
    std::string s(1, static_cast<char>(type));
    // Control and non-ASCII types are written as an escape, so type 5 appears as \x05.
    if (type < 0x20 || type >= 0x7F) s = strprintf("\\x%02X", type & 0xFF);
    if (!data.empty()) s.append(" ").append(PeerLog::shown(data));
    return s;
}

// This text goes to the master as well as into the log. Callers without a file at hand pass an
// empty name, which only the NoSuchFile and BadName texts would show.
std::string volume_failure_text(VolumeError::Reason reason, std::string_view mac_name) {
    const std::string name = PeerLog::shown(mac_name);
    switch (reason) {
    case VolumeError::Reason::NoSuchVolume: return "There is no such volume";
    case VolumeError::Reason::NoSuchFolder: return "The folder is not on this Macintosh (any more)";
    case VolumeError::Reason::NoSuchFile: return "There is no file \"" + name + "\" in this folder";
    case VolumeError::Reason::BadName: return "\"" + name + "\" cannot name a file on this volume";
    case VolumeError::Reason::HostFailure: return "The volume could not be read or written";
    }
    return "The volume failed";
}

// Pairs the number and the text for one reason, so that a handler can throw the result and leave
// the answer to dispatch().
PeerFailure volume_failure(const VolumeError& e, std::string_view mac_name) {
    return PeerFailure(error_number_for(e.reason()), volume_failure_text(e.reason(), mac_name));
}

}  // namespace

// Returns the first problem found, or an empty text when the configuration is good. An empty
// parameter order passes: parameters() then sends none of the four.
std::string check_host_config(const HostConfig& c) {
    if (c.parameter_order.size() > 4) return "the parameter order lists at most M, V, B and O";
    for (size_t i = 0; i < c.parameter_order.size(); ++i) {
        const char p = c.parameter_order[i];
        if (std::string_view("MVBO").find(p) == std::string_view::npos)
            return strprintf("\"%c\" is not a parameter: use M, V, B and O", p);
        // Searching from i + 1 finds only later copies: "MVM" is reported at its first M, while
        // "MV" passes.
        if (c.parameter_order.find(p, i + 1) != std::string::npos)
            return strprintf("the parameter %c is listed twice", p);
    }
    if (c.model < 0 || c.model > 99) return "the model number must be 0-99";
    if (c.version < 0 || c.version > 9999) return "the protocol version must be 0-9999";
    if (c.block_bytes < 1 || c.block_bytes > kMaxBlockBytes)
        return strprintf("the block size must be 1-%d bytes", kMaxBlockBytes);
    if (c.options.size() > 255) return "the options text holds at most 255 characters";
    if (c.password.size() > 255) return "the password holds at most 255 characters";
    if (c.progress_step_bytes == 0) return "the progress step must be at least 1 byte";
    return {};
}

HostRole::HostRole(VolumeSet& volumes, HostConfig config, FaultPlan faults, PeerLog& log)
    : volumes_(volumes), config_(std::move(config)), faults_(std::move(faults)), log_(log) {}

// One pass of the loop is one session. SessionOver leads back to waiting for the next session
// start, or ends the role when config_.once is set; LineGone ends it in either case.
HostEnd HostRole::run() {
    // recv() offers blkrecv one byte less than the buffer's size, hence the + 1. A block size of
    // 128 still gives room for 512 bytes, and one of 8192 gives room for 8192.
    buffer_.assign(std::max<size_t>(kCommandBytes, static_cast<size_t>(config_.block_bytes)) + 1, '\0');
    for (;;) {
        log_.line("waiting for the session start");
        // A false result covers both a stop request and a lost line, so the stop flag decides
        // which one is reported.
        if (!await_session_start()) return stop_requested() ? HostEnd::Stopped : HostEnd::LineEnded;
        log_.line("session start");
        try {
            serve_session();
        } catch (const SessionOver&) {
            log_.line("session ended");
            theLink.link_state = kNoSession;
            if (config_.once) return HostEnd::SessionsDone;
        } catch (const LineGone& gone) {
            theLink.link_state = kNoSession;
            return gone.how;
        }
    }
}

// The loop has no normal exit: a session ends only by an exception that passes through to run().
// ExchangeOver is swallowed here, because it abandons one request and leaves the session standing.
void HostRole::serve_session() {
    // Nothing carries over from an earlier session: the master has to identify again and starts at
    // the root of volume 1.
    identified_ = false;
    extension_offered_ = false;
    current_folder_ = volumes_.root_id(1);
    thePeer.protoVersion = static_cast<uint16_t>(known_version(config_.version) ? config_.version : kProto1280);
    for (;;) {
        try {
            dispatch(recv());
        } catch (const ExchangeOver&) {
        } catch (const Unwind& u) {
            // A restart is an ordinary event and is tested first. It withdraws the identification
            // and the extension offer, as a new session would, but leaves current_folder_ where it
            // was.
            if (u.code == kPeerRestarted) {
                log_.line("the master restarted the session");
                accept_session_start();
                identified_ = false;
                extension_offered_ = false;
                continue;
            }
            // A lost line or a stop request also surfaces as an Unwind. Both are sorted out before
            // the general case, since they end the role, while another link failure costs only
            // this session.
            if (com_line_ended()) throw LineGone{HostEnd::LineEnded};
            if (stop_requested()) throw LineGone{HostEnd::Stopped};
            log_.line(strprintf("link failed: error %d %s", theError.errorNo, theError.errorText));
            throw SessionOver{};
        }
    }
}

// The master's messages within a session are all taken here, whether commands, answers or data
// blocks, so messages_ counts them in one sequence. The count runs on across sessions, because
// serve_session() does not reset it.
HostRole::Message HostRole::recv() {
    for (;;) {
        // Goes in as the room available and comes back as the number of bytes received.
        int length = static_cast<int>(buffer_.size()) - 1;
        const int type = blkrecv(reinterpret_cast<uint8_t*>(buffer_.data()), length, 0);
        if (type < 0) continue;  // a bad stretch of line: the master sends again
        // The data is copied out because the next recv() reuses buffer_, and handlers still hold
        // their request while they receive further messages.
        Message m{type, buffer_.substr(0, static_cast<size_t>(length))};
        ++messages_;
        log_.line(strprintf("#%llu < %s", static_cast<unsigned long long>(messages_), describe(type, m.data).c_str()));
        // The message has been counted and logged by now, but a planned fault throws, so the
        // caller does not get to see it.
        if (auto f = faults_.at(messages_)) apply_fault(*f);
        return m;
    }
}

// Each of the four kinds ends in a throw, and the exception chosen sets how far the fault reaches:
// Fail costs the exchange, Enq the session, Mute and Hangup the whole role.
void HostRole::apply_fault(const Fault& f) {
    log_.line(strprintf("fault %s at #%llu", std::string(fault_name(f.kind)).c_str(),
                        static_cast<unsigned long long>(f.message)));
    switch (f.kind) {
    case FaultKind::Fail:
        send_peer_error(f.error,
                        strprintf("Failure on demand at message %llu", static_cast<unsigned long long>(f.message)));
        log_.line(strprintf("> E %d %c (on demand)", f.error, severity_letter(f.error)));
        throw ExchangeOver{};
    case FaultKind::Enq:
        // The ENQ takes the place of an answer, and SessionOver then sends run() back to wait for
        // a session start. With config_.once set the role ends here instead.
        com_putc(ENQ);
        com_flush();
        throw SessionOver{};
    case FaultKind::Mute:
        // Input is still read and dropped, so that the role stays on the line in silence until the
        // line ends or a stop is requested.
        while (!com_line_ended() && !stop_requested()) {
            while (com_avail()) com_getc();
            com_wait(1000);
        }
        throw LineGone{stop_requested() ? HostEnd::Stopped : HostEnd::LineEnded};
    case FaultKind::Hangup: close_line(); throw LineGone{HostEnd::HungUp};
    }
}

void HostRole::send(char type, std::string_view data) {
    log_.line("> " + describe(static_cast<uint8_t>(type), data));
    blksend(static_cast<uint8_t>(type), reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

// The first character of a built message is its type and the rest its data. The message must not
// be empty: substr(1) would throw.
void HostRole::send_text(const std::string& message) { send(message[0], std::string_view(message).substr(1)); }

// Does not return. An "E" from the master ends the exchange without a reply; anything else becomes
// a PeerFailure, which dispatch() answers with an "E" of its own.
void HostRole::fail_unexpected(const Message& m, const char* after) {
    if (m.type == kMsgError) {
        log_.line(strprintf("the master gave up after %s", after));
        throw ExchangeOver{};
    }
    throw PeerFailure(peer_error::kUnexpected,
                      strprintf("Unexpected message \"%s\" after %s", describe(m.type, m.data).c_str(), after));
}

// Takes the next message, whatever it is, so it may be called only when the master owes an answer;
// otherwise it would swallow the next command.
void HostRole::expect_yes(const char* after) {
    const Message m = recv();
    if (m.type != kMsgYes) fail_unexpected(m, after);
}

// Runs one request to its end. PeerFailure and VolumeError are answered here with an "E" and the
// session goes on, while ExchangeOver, SessionOver, LineGone and Unwind pass through to the loops
// above. Quit is honoured even from a master that has not identified.
void HostRole::dispatch(const Message& m) {
    if (m.type == kMsgQuit) {
        log_.line("the master quit");
        throw SessionOver{};
    }
    if (!is_request(m.type)) {
        log_.line("ignored: not a request");
        return;
    }
    try {
        // Must come before the identity check, since this request is what sets identified_.
        if (m.type == kMsgIdentify) return identify(m);
        if (!identified_)
            throw PeerFailure(peer_error::kRefusedIdentity, "This Macintosh serves nobody who has not identified");
        switch (m.type) {
        case kMsgParameters: return parameters();
        case kMsgExtension: return take_extension(m);
        case kMsgContents: return listing(kMsgContentsBlock, false);
        case kMsgPath: return listing(kMsgPathBlock, true);
        case kMsgNextDrive: return next_volume();
        case kMsgEnterDir: return enter_folder(m);
        case kMsgSendFile: return send_file(m);
        case kMsgReceiveFile: return receive_file(m);
        case kMsgGet: return get(m);
        case kMsgPut: return put(m);
        case kMsgTranslate: return translate_pc_file(m);
        default: return;
        }
    } catch (const PeerFailure& f) {
        send_peer_error(f.number(), f.what());
        log_.line(strprintf("> E %d %c %s", f.number(), severity_letter(f.number()), f.what()));
    } catch (const VolumeError& e) {
        // A volume failure no request turned into its own answer, such as a
        // served folder that has gone while its free space was measured.
        log_.line(std::string("volume failed: ") + e.what());
        // No file name is known at this point, so the text is built with an empty one.
        const PeerFailure f = volume_failure(e, {});
        send_peer_error(f.number(), f.what());
        log_.line(strprintf("> E %d %c %s", f.number(), severity_letter(f.number()), f.what()));
    }
}

// The result overwrites any earlier one, so a wrong password also withdraws an identification
// already accepted in this session.
void HostRole::identify(const Message& m) {
    identified_ = same_secret(m.data, config_.password);
    if (!identified_) {
        log_.line("identification refused");
        throw PeerFailure(peer_error::kRefusedIdentity, "The password is not the one this Macintosh expects");
    }
    send(kMsgYes);
}

// Each parameter waits for its "Y" before the next goes out. With the order "VB" the master sees
// the version, the block size, then the extension if configured, and last the end message.
void HostRole::parameters() {
    for (char p : config_.parameter_order) {
        switch (p) {
        case 'M': send_text(msgModel(config_.model)); break;
        case 'V': send_text(msgVersion(config_.version)); break;
        case 'B': send_text(msgBlockSize(config_.block_bytes)); break;
        case 'O': send_text(msgOptions(config_.options)); break;
        // Nothing was sent for such a letter, so the wait for a "Y" below has to be skipped too.
        default: continue;
        }
        expect_yes("a parameter");
    }
    // After the parameters a master answers with "Y" whether or not it
    // knows the extension.
    extension_offered_ = config_.extension;
    if (extension_offered_) {
        send_text(msgExtension());
        expect_yes("the extension's announcement");
    }
    send(kMsgEnd);
}

// Only the features this session's parameters announced are taken; any
// other request for them is ignored, as a request this host does not know.
void HostRole::take_extension(const Message& m) {
    if (!extension_offered_ || theLink.checked_frames ||
        !parseExtension(reinterpret_cast<const uint8_t*>(m.data.data()), m.data.size())) {
        log_.line("ignored: an extension not offered");
        return;
    }
    // The "Y" goes out before the switch, so it still travels in the framing the master is using.
    // In the reverse order the answer itself would already be a checked frame.
    send(kMsgYes);
    theLink.checked_frames = true;
    log_.line("checked frames from here on");
}

// Every entry is encoded before the first block goes out, so that an entry
// the agreed encoding cannot carry is refused before the listing starts.
void HostRole::listing(char block_type, bool path) {
    std::vector<MacEntry> entries;
    try {
        entries = path ? volumes_.path_to(current_folder_) : volumes_.list(current_folder_);
    } catch (const VolumeError& e) {
        log_.line(std::string("listing failed: ") + e.what());
        throw volume_failure(e, {});
    }
    std::vector<std::vector<uint8_t>> encoded;
    for (const MacEntry& me : entries) {
        // The text encodings hold ids and volume numbers in fixed decimal fields, so id 9999 fits
        // and 10000 is refused. The other versions skip this test.
        const bool text = thePeer.protoVersion == kProto512 || thePeer.protoVersion == kProto1024;
        if (text && (me.id > kMaxTextNumber || me.volume > kMaxTextVolume))
            throw PeerFailure(peer_error::kNotEncodable,
                              strprintf("Folder id %u does not fit the listings of protocol version %d",
                                        unsigned(me.id), thePeer.protoVersion));
        FsEntry fe;
        fe.kind = static_cast<uint16_t>(me.kind);
        fe.number = me.volume;
        fe.id = me.id;
        // Sizes saturate at what the field holds, under 1024 only once they
        // are kilobytes. The entry's size is bytes in 32 bits, too few for
        // the kilobytes of large free space, so under 1024 the encoder gets
        // no size and the field's eight digits (after kind, number and id)
        // are written here.
        const uint32_t size = size_field(me.size, thePeer.protoVersion);
        const bool kilobytes = thePeer.protoVersion == kProto1024;
        fe.size = kilobytes ? 0 : size;
        // Other kinds of entry keep the type and creator a new FsEntry starts with.
        if (me.kind == EntryKind::File) {
            fe.type = me.codes.type;
            fe.creator = me.codes.creator;
        }
        fe.setName(me.name);
        encoded.emplace_back();
        encodeEntry(encoded.back(), fe);
        if (kilobytes) {
            const std::string digits = strprintf("%08lu", static_cast<unsigned long>(size));
            // Overwrites bytes 7 to 14 of the encoded entry; a size of 1234 becomes "00001234".
            // This relies on size_field keeping the number within eight digits, as a wider one
            // would run over what follows.
            std::copy(digits.begin(), digits.end(), encoded.back().begin() + 7);
        }
    }
    std::string block;
    for (const auto& e : encoded) {
        // Entries are not split between blocks. With entries of 200 bytes two make 400, and the
        // third would make 600, so the block goes out first. The test for an empty block keeps one
        // from being sent ahead of an entry that is itself over the limit.
        if (!block.empty() && block.size() + e.size() > kMaxListingData) {
            send(block_type, block);
            expect_yes("a listing block");
            block.clear();
        }
        block.append(e.begin(), e.end());
    }
    // Sends the last, partly filled block. A listing without entries skips this and consists of
    // the end message alone.
    if (!block.empty()) {
        send(block_type, block);
        expect_yes("a listing block");
    }
    send(kMsgEnd);
}

void HostRole::next_volume() {
    const uint16_t volume = volumes_.volume_of(current_folder_);
    // Volumes are numbered from 1 and wrap around: with three of them, 1 gives 2, 2 gives 3, and 3
    // % 3 + 1 gives 1.
    const uint16_t next = static_cast<uint16_t>(volume % volumes_.count() + 1);
    current_folder_ = volumes_.root_id(next);
    log_.line(strprintf("volume %u", unsigned(next)));
    send(kMsgYes);
}

// current_folder_ changes only after the id has been parsed, recognised and listed, so a request
// refused by one of these checks leaves the master in the folder it was in.
void HostRole::enter_folder(const Message& m) {
    const auto id = parseNumber(reinterpret_cast<const uint8_t*>(m.data.data()), m.data.size());
    if (!id) throw PeerFailure(peer_error::kUnexpected, "The request names no folder");
    if (!known_folder(*id))
        throw PeerFailure(peer_error::kNoSuchFolder, strprintf("There is no folder with id %u", unsigned(*id)));
    try {
        volumes_.list(*id);  // the folder must still be there
    } catch (const VolumeError& e) {
        throw volume_failure(e, {});
    }
    current_folder_ = *id;
    send_text(msgFreeSpace(volumes_.free_bytes(volumes_.volume_of(*id))));
}

// Tells whether the volume set recognises the id, using the exception from volume_of as the "no".
// It does not show that the folder can still be listed, which is why enter_folder() tests that
// separately.
bool HostRole::known_folder(uint32_t id) const {
    try {
        volumes_.volume_of(id);
        return true;
    } catch (const VolumeError&) {
        return false;
    }
}

// An id the volume set does not recognise means the current folder rather than an error, so file
// requests do not fail on the id alone.
uint32_t HostRole::folder_for(uint32_t id) { return known_folder(id) ? id : current_folder_; }

namespace {

// The entry in a request's data (after `skip` bytes); a malformed one is the
// master's fault.
std::unique_ptr<FsEntry> request_entry(const std::string& data, size_t skip) {
    // Also guards the subtraction below: with 9 bytes of data and 10 to skip, the unsigned
    // difference would wrap to a huge length.
    if (data.size() <= skip) throw PeerFailure(peer_error::kUnexpected, "The request carries no file entry");
    try {
        size_t used = 0;
        return decodeEntry(reinterpret_cast<const uint8_t*>(data.data()) + skip, data.size() - skip, used);
    } catch (const Unwind&) {
        // Left as an Unwind, a damaged entry would reach serve_session(), be taken for a link
        // failure and end the session. As a PeerFailure it costs only this request.
        throw PeerFailure(peer_error::kUnexpected, "The request's file entry is damaged");
    }
}

RequestHeader request_header(const std::string& data) {
    const auto h = parseRequestHeader(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    if (!h) throw PeerFailure(peer_error::kUnexpected, "The request header is short");
    return *h;
}

// Callers run this before any file is read or data is invited, so a pair without a method is
// refused before any contents move.
void check_pair(const TranslateRequest& r) {
    if (!method_for(r)) throw PeerFailure(peer_error::kRefusedPair, refusal_text(r.source_format, r.target_format));
}

}  // namespace

// Returns the complete contents or throws a PeerFailure, so callers do not have to deal with a
// partial file.
std::string HostRole::read_host_file(uint32_t folder, const std::string& mac_name) {
    std::string path;
    try {
        const auto e = volumes_.find(folder, mac_name);
        // Thrown inside the try so that the handler below turns it into the same answer as the
        // volume set's own errors.
        if (!e || e->kind != EntryKind::File) throw VolumeError(VolumeError::Reason::NoSuchFile, mac_name);
        path = volumes_.file_path(folder, mac_name);
    } catch (const VolumeError& e) {
        throw volume_failure(e, mac_name);
    }
    // Not through a link put in the file's place, and never blocked on a pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // With O_NOFOLLOW a symbolic link as the last part of the path fails with ELOOP. That and
        // a file that has vanished count as no such file; other errors, such as EACCES, count as a
        // host failure.
        const auto reason =
            errno == ELOOP || errno == ENOENT ? VolumeError::Reason::NoSuchFile : VolumeError::Reason::HostFailure;
        throw volume_failure(VolumeError(reason, path), mac_name);
    }
    // Closes the descriptor on every way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Asks about the open descriptor, not the path, so the answers concern the very file that is
    // read even if the name is given to another one meanwhile.
    struct stat st;
    if (::fstat(fd, &st) != 0) throw volume_failure(VolumeError(VolumeError::Reason::HostFailure, path), mac_name);
    if (!S_ISREG(st.st_mode)) throw volume_failure(VolumeError(VolumeError::Reason::NoSuchFile, path), mac_name);
    if (static_cast<uint64_t>(st.st_size) > config_.max_file_bytes)
        throw PeerFailure(peer_error::kTooLarge, "The file is larger than this Macintosh can translate");
    // The file may grow while it is read: one byte past the bound tells.
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal interrupted the read before any data came; nothing is lost by trying again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw volume_failure(VolumeError(VolumeError::Reason::HostFailure, path), mac_name);
        if (n == 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
        // Tested after the chunk is added, so the buffer can pass the bound by up to one chunk
        // before the file is refused. A file of exactly the bound is accepted.
        if (bytes.size() > config_.max_file_bytes)
            throw PeerFailure(peer_error::kTooLarge, "The file is larger than this Macintosh can translate");
    }
    return bytes;
}

// The new contents go to a hidden temporary beside the file and are renamed
// over it, so that nobody sees half a file and a failed write leaves the old
// one as it was; a received file is as readable as any other.
void HostRole::write_host_file(uint32_t folder, const std::string& mac_name, const std::string& bytes,
                               const FinderCodes& codes) {
    try {
        const std::string path = volumes_.new_file_path(folder, mac_name);
        // A non-zero result is an errno value. It is turned into a VolumeError so that the handler
        // below logs its text, while the master gets only the general wording for a host failure.
        if (const int err = replace_file(path, bytes, 0644); err != 0)
            throw VolumeError(VolumeError::Reason::HostFailure, std::strerror(err));
        // Comes after the replacement, so a failed write does not reach it and the codes are set
        // for the new file.
        volumes_.set_codes(folder, mac_name, codes);
    } catch (const VolumeError& e) {
        log_.line(std::string("writing failed: ") + e.what());
        throw volume_failure(e, mac_name);
    }
}

namespace {

// The extension decides only when both codes are zero. If just one is zero, the pair is taken as
// the master sent it.
FinderCodes codes_for(const FsEntry& e) {
    if (all_zero(e.type) && all_zero(e.creator)) return codes_for_extension(mac_to_host_name(e.name));
    return FinderCodes{e.type, e.creator};
}

}  // namespace

// Answers each block with "Y" but leaves the end message unanswered, because the right reply
// differs: receive_file() first stores the file, while put() and translate_pc_file() go on to
// progress messages. An end message straight away gives an empty file.
std::string HostRole::receive_data() {
    std::string bytes;
    for (;;) {
        const Message m = recv();
        if (m.type == kMsgEnd) return bytes;
        if (m.type != kMsgData) fail_unexpected(m, "file data");
        // Checked before the block is added, so the collected data does not pass the bound. The
        // refusal takes the place of the block's "Y".
        if (bytes.size() + m.data.size() > config_.max_file_bytes)
            throw PeerFailure(peer_error::kTooLarge, "The file is larger than this Macintosh can take");
        bytes += m.data;
        send(kMsgYes);
    }
}

// If link_data_bytes allows 1024 bytes and each block is taken whole, 2500 bytes go out as 1024,
// 1024 and 452. Empty contents skip the loop, leaving only the end message and its "Y".
void HostRole::send_data(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const std::string_view block =
            std::string_view(bytes).substr(at, link_data_bytes(static_cast<size_t>(config_.block_bytes)));
        log_.line("> " + describe(kMsgData, block));
        // Advances by the count blksend_data returns rather than by the size offered, so the next
        // block starts where the data sent really ended.
        at += blksend_data(kMsgData, reinterpret_cast<const uint8_t*>(block.data()), block.size());
        expect_yes("file data");
    }
    send(kMsgEnd);
    expect_yes("the end of the file data");
}

// The progress callback holds a full exchange with the master in the middle of the translation, so
// this may be called only when the master is ready for progress messages. "Y" continues, "N" asks
// translate() to stop, and an "E" leaves through it as ExchangeOver.
std::string HostRole::translate_with_progress(const TranslateRequest& request, const std::string& input,
                                              const std::string& name) {
    const std::string shown = PeerLog::shown(name);
    auto progress = [&](const Progress& p) {
        // Multiplying before dividing keeps the fraction: 50000 of 200000 bytes gives 25, and 1 of
        // 3 gives 33. An empty input counts as 100 and avoids a division by zero.
        const unsigned percent = p.total_bytes == 0 ? 100u : static_cast<unsigned>(p.done_bytes * 100 / p.total_bytes);
        send_text(msgProgress(strprintf("Translating %s, %u%%", name.c_str(), percent)));
        const Message m = recv();
        if (m.type == kMsgYes) return true;
        if (m.type == kMsgNo) return false;
        // Throws in every case, so the return after it only completes the lambda.
        fail_unexpected(m, "a progress message");
        return false;
    };
    try {
        std::string out = translate(request, input, progress, config_.progress_step_bytes);
        if (out.size() > config_.max_file_bytes)
            throw PeerFailure(peer_error::kTooLarge, "The translation is larger than this Macintosh can send");
        return out;
    } catch (const TranslateError& e) {
        log_.line(strprintf("translation of %s failed: %s", shown.c_str(), e.what()));
        // A stop the master asked for gets its own error number; other reasons are mapped to a
        // number and keep the translator's text.
        if (e.reason() == TranslateError::Reason::Stopped)
            throw PeerFailure(peer_error::kStopped, "The translation was stopped");
        throw PeerFailure(error_number_for(e.reason()), e.what());
    }
}

// Serves tests of the master's checks. Each mention of a name in damage_once is used up by one
// transfer, so a name listed twice is damaged twice. Empty contents are returned as they are and
// do not use up the mention.
std::string HostRole::damaged(const std::string& name, std::string bytes) {
    auto it = std::find(config_.damage_once.begin(), config_.damage_once.end(), name);
    if (it == config_.damage_once.end() || bytes.empty()) return bytes;
    config_.damage_once.erase(it);
    // Each damage changes another byte, so that two damaged copies differ.
    const size_t at = (bytes.size() / 2 + damages_++) % bytes.size();
    // Flips the lowest bit, so the byte is sure to differ: 0x41 becomes 0x40.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    log_.line("damaged one byte of " + PeerLog::shown(name) + " (on demand)");
    return bytes;
}

void HostRole::send_file(const Message& m) {
    const auto e = request_entry(m.data, 0);
    const uint32_t folder = folder_for(e->id);
    log_.line("sending " + PeerLog::shown(e->name));
    // The file is read completely before the first block goes out, so a missing or oversized file
    // is answered with an "E" in place of data.
    send_data(damaged(e->name, read_host_file(folder, e->name)));
}

void HostRole::receive_file(const Message& m) {
    const auto e = request_entry(m.data, 0);
    if (!is_valid_mac_name(e->name))
        throw PeerFailure(peer_error::kBadName, volume_failure_text(VolumeError::Reason::BadName, e->name));
    const uint32_t folder = folder_for(e->id);
    log_.line("receiving " + PeerLog::shown(e->name));
    // This "Y" invites the data, so the name is checked before it. The second one, below, goes out
    // only after the file is in place; a failed write sends an "E" instead.
    send(kMsgYes);
    const std::string bytes = receive_data();
    write_host_file(folder, e->name, bytes, codes_for(*e));
    send(kMsgYes);
}

// The Macintosh file is read and translated in full before any of the result is sent. An
// unsuitable pair, a missing file or a failed translation thus reaches the master before the first
// data block.
void HostRole::get(const Message& m) {
    const RequestHeader h = request_header(m.data);
    const auto e = request_entry(m.data, kRequestHeaderBytes);
    const uint32_t folder = folder_for(e->id);
    const TranslateRequest r{h.sourceFormat, h.targetFormat, h.pcKind, Side::Mac, Side::Pc};
    log_.line(strprintf("get %s, %s to %s", PeerLog::shown(e->name).c_str(), format_label(r.source_format).c_str(),
                        format_label(r.target_format).c_str()));
    check_pair(r);
    const std::string input = read_host_file(folder, e->name);
    const std::string output = translate_with_progress(r, input, e->name);
    // Tells the master that no more progress messages follow. Its "Y" must be taken before the
    // data starts, or send_data() would mistake it for the answer to the first block.
    send(kMsgEnd);
    expect_yes("the translation");
    send_data(damaged(e->name, output));
}

// The reverse of get(): the PC's data comes in first, and the translated result is stored here
// instead of being sent back.
void HostRole::put(const Message& m) {
    const RequestHeader h = request_header(m.data);
    const auto e = request_entry(m.data, kRequestHeaderBytes);
    if (!is_valid_mac_name(e->name))
        throw PeerFailure(peer_error::kBadName, volume_failure_text(VolumeError::Reason::BadName, e->name));
    const uint32_t folder = folder_for(e->id);
    const TranslateRequest r{h.sourceFormat, h.targetFormat, h.pcKind, Side::Pc, Side::Mac};
    log_.line(strprintf("put %s, %s to %s", PeerLog::shown(e->name).c_str(), format_label(r.source_format).c_str(),
                        format_label(r.target_format).c_str()));
    check_pair(r);
    send(kMsgYes);
    const std::string input = receive_data();
    const std::string output = translate_with_progress(r, input, e->name);
    // The end message follows only after this returns, so the master hears of success once the
    // file is stored. A failure in the translation or the write is answered with an "E".
    write_host_file(folder, e->name, damaged(e->name, output), codes_for(*e));
    send(kMsgEnd);
}

// The volumes are not touched: the data comes from the master and the result goes back to it. The
// entry supplies only a name for the log and the progress messages, and its folder id is not used.
void HostRole::translate_pc_file(const Message& m) {
    const RequestHeader h = request_header(m.data);
    const auto e = request_entry(m.data, kRequestHeaderBytes);
    const TranslateRequest r{h.sourceFormat, h.targetFormat, h.pcKind, Side::Pc, Side::Pc};
    log_.line(strprintf("translate %s, %s to %s", PeerLog::shown(e->name).c_str(),
                        format_label(r.source_format).c_str(), format_label(r.target_format).c_str()));
    check_pair(r);
    send(kMsgYes);
    const std::string input = receive_data();
    const std::string output = translate_with_progress(r, input, e->name);
    send(kMsgEnd);
    expect_yes("the translation");
    send_data(output);
}

}  // namespace korvan::peer
