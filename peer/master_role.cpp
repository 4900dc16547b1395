// The master role: each script command as one exchange of the catalogue
// with a KORVAN host, checked answer by answer.
#include "master_role.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "bounded_read.h"

#include "fs/catalogue.h"
#include "fs/fsutil.h"
#include "link/errors.h"
#include "link/msg.h"
#include "platform/format.h"

namespace korvan::peer {

namespace {

// The host's block size until its "B" parameter says otherwise.
constexpr size_t kDefaultBlockBytes = 4096;
// The most one received block may hold, and so also the largest block size accepted from a host's
// "B" parameter.
constexpr size_t kReceiveBytes = 16384;

// The command's expected outcome has been met, or it failed; carries the
// failure text (empty for an expected error).
struct CommandOver {
    std::string failure;
};

std::string code_text(const FourCC& c) { return PeerLog::shown(std::string_view(c.data(), c.size())); }

// Nine digits at most keeps the later conversion within 32 bits: 999999999 fits, while a ten-digit
// number might not and is treated as a name.
bool is_id(std::string_view s) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// For "docs/a.txt" this is "a.txt"; a path without a slash comes back whole.
std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs the script's commands one at a time over the open line and keeps what later ones depend on:
// the two listings, in which enter, fetch and send find names and folders, and the host's block
// size. A command ends by returning, by throwing CommandOver (an expected error met, or a failure)
// or by an Unwind from the link; run_master tells these apart.
class MasterRun {
public:
    MasterRun(const MasterConfig& config, std::ostream& report, PeerLog& log)
        : config_(config), report_(report), log_(log), buffer_(kReceiveBytes + 1, '\0') {}

    // command_ is set before anything is sent, because recv and check_expectation_met read the
    // expected error from it.
    void run(const ScriptCommand& c) {
        command_ = &c;
        switch (c.op) {
        case ScriptOp::Sync: return sync();
        case ScriptOp::Identify: return identify();
        case ScriptOp::Parameters: return parameters();
        case ScriptOp::Path: return listing('9', kMsgPathBlock, "path", path_);
        case ScriptOp::Contents: return listing('3', kMsgContentsBlock, "contents", contents_);
        case ScriptOp::Drive: return drive();
        case ScriptOp::Enter: return enter();
        case ScriptOp::Fetch: return fetch();
        case ScriptOp::Send: return send_file();
        case ScriptOp::Quit: return quit();
        }
    }

    // A command that ends without the "E" it was to get.
    void check_expectation_met() {
        if (command_->expect_error)
            throw CommandOver{strprintf("expected error %d, but the host accepted", command_->expect_error)};
    }

private:
    struct Message {
        int type;
        std::string data;
    };

    // Flushed after each line, so whoever reads the report has all items up to the point where a
    // run stops.
    void say(const std::string& line) {
        report_ << line << '\n';
        report_.flush();
    }

    // Logged before it is sent, so a message on which the link fails is still in the log. The
    // identification is logged without its data, which holds the password.
    void send(char type, std::string_view data = {}) {
        log_.line(
            strprintf("> %c %s", type, type == kMsgIdentify ? "(password withheld)" : PeerLog::shown(data).c_str()));
        blksend(static_cast<uint8_t>(type), reinterpret_cast<const uint8_t*>(data.data()), data.size());
    }
    // The message must not be empty: its first character is the type and the rest the data.
    void send_text(const std::string& m) { send(m[0], std::string_view(m).substr(1)); }

    Message recv() {
        // Goes in as the room available and comes back as the number of bytes received.
        int length = static_cast<int>(kReceiveBytes);
        const int type = blkrecv(reinterpret_cast<uint8_t*>(buffer_.data()), length, 1);
        Message m{type, buffer_.substr(0, static_cast<size_t>(length))};
        log_.line(strprintf("< %c %s", type,
                            type == kMsgData ? strprintf("%zu bytes", m.data.size()).c_str()
                                             : PeerLog::shown(m.data).c_str()));
        // Every "E" is dealt with here and never returned, so callers need only check for the
        // answers of their own exchange, and an expected error is recognised at whatever step it
        // arrives.
        if (m.type == kMsgError) error_answer(m);
        return m;
    }

    // An "E": the expected outcome, or a failure.
    [[noreturn]] void error_answer(const Message& m) {
        int number = 0;
        char letter = '?';
        std::string text;
        bool digits = !m.data.empty();
        // Tells the two forms of "E" apart: data made only of digits is the short form, otherwise
        // it is a two-byte number, a letter and a text. Data that fits neither leaves the number 0
        // and the letter "?".
        for (char ch : m.data) digits = digits && ch >= '0' && ch <= '9';
        if (digits) {
            // Five digits at most keep stoi from overflowing and throwing.
            number = std::stoi(m.data.substr(0, 5));  // the host's short form, "E128"
        } else if (m.data.size() >= 3) {
            // Big-endian: the bytes 00 7D give 125. The casts keep a byte of 80 hex or more from
            // being extended as a negative char.
            number = (static_cast<uint8_t>(m.data[0]) << 8) | static_cast<uint8_t>(m.data[1]);
            letter = m.data[2];
            text = m.data.substr(3);
        }
        std::string shown = strprintf("error %d", number);
        if (!digits) shown += " " + PeerLog::shown(std::string(1, letter));
        if (!text.empty()) shown += " " + PeerLog::shown(text, 255);
        // The empty CommandOver tells run_master that the command had its expected outcome, so the
        // script goes on. Any other number, or an error when none was expected, ends the run.
        if (command_->expect_error == number) {
            say(shown);
            throw CommandOver{};
        }
        throw CommandOver{"the host answered " + shown};
    }

    [[noreturn]] void unexpected(const Message& m, const char* what) {
        // The type character is put back in front of the data, so the text shows the message as it
        // was received.
        throw CommandOver{strprintf("unexpected answer \"%s\" to %s",
                                    PeerLog::shown(std::string(1, char(m.type)) + m.data).c_str(), what)};
    }

    void expect_yes(const char* what) {
        const Message m = recv();
        if (m.type != kMsgYes) unexpected(m, what);
    }

    // Leaves the listings and the block size of an earlier session in place; they change only when
    // path, contents or parameters runs again.
    void sync() {
        mSync();
        say("sync");
    }

    void identify() {
        // A password written in the script takes precedence over the configured one.
        const std::string& password = command_->args.empty() ? config_.password : command_->args[0];
        send_text(msgIdentify(password));
        expect_yes("identify");
        check_expectation_met();
        say("identify Y");
    }

    // The extension a host announced is taken after the parameters' "*".
    // It changes what is on the line, not what the report says.
    void take_extension() {
        send_text(msgExtension());
        const Message m = recv();
        if (m.type != kMsgYes) unexpected(m, "the request for the extension");
        // Switched on only once the "Y" is in, so the request and its answer still travel in the
        // earlier framing. Setting it sooner would leave the two sides framing differently.
        theLink.checked_frames = true;
        log_.line("checked frames from here on");
    }

    void parameters() {
        send(kMsgParameters);
        bool extension_offered = false;
        // The host sends one parameter a message and gets a "Y" for each until its "*". Parameters
        // may come in any order, and one of an unknown type ends the run.
        for (;;) {
            const Message m = recv();
            const auto* d = reinterpret_cast<const uint8_t*>(m.data.data());
            switch (m.type) {
            case kMsgEnd:
                check_expectation_met();
                if (extension_offered && config_.extension) take_extension();
                say("parameters end");
                return;
            case kMsgExtension:
                // Answered "Y" as a master that does not know it would.
                extension_offered = parseExtension(d, m.data.size());
                // Skips the report line below, which keeps the report the same whether or not the
                // host announces the extension.
                send(kMsgYes);
                continue;
            case kMsgVersion:
                // A version that does not parse is kept as 0. The value matters beyond this
                // command, since listings are decoded under it.
                thePeer.protoVersion = static_cast<uint16_t>(parseNumber(d, m.data.size()).value_or(0));
                break;
            case kMsgBlockSize: {
                const uint32_t b = parseNumber(d, m.data.size()).value_or(0);
                // send_file cuts its data by this size. Text that is not a number becomes 0 and is
                // refused like a real 0; 16384 is still accepted, 16385 is not.
                if (b == 0 || b > kReceiveBytes) unexpected(m, "parameters (block size)");
                block_bytes_ = b;
                break;
            }
            case kMsgModel:
            case kMsgOptions: break;
            default: unexpected(m, "parameters");
            }
            say(strprintf("param %c %s", m.type, PeerLog::shown(m.data, 255).c_str()));
            send(kMsgYes);
        }
    }

    void listing(char request, char block_type, const char* name, FsList& list) {
        // Emptied before the request, so a listing that fails or is refused leaves no entries of
        // the previous one for a later lookup.
        list.clear();
        send(request);
        for (;;) {
            const Message m = recv();
            if (m.type == kMsgEnd) break;
            if (m.type != block_type) unexpected(m, name);
            FsList block;
            try {
                decodeEntries(reinterpret_cast<const uint8_t*>(m.data.data()), m.data.size(), block);
            } catch (const Unwind& u) {
                // A decoding failure is turned into a CommandOver here; left as an Unwind,
                // run_master would report it as a failure of the link.
                throw CommandOver{strprintf("a %s block that does not decode (error %d) under protocol version %d",
                                            name, u.code, thePeer.protoVersion)};
            }
            for (const FsEntry& e : block) {
                say(strprintf("%s %u %u %u %u %s %s %s %s", name, e.kind, e.number, unsigned(e.id), unsigned(e.size),
                              code_text(e.type).c_str(), code_text(e.creator).c_str(), code_text(e.extra).c_str(),
                              PeerLog::shown(e.name, 255).c_str()));
                // The decoded block goes away at the end of this round, so the list kept for later
                // commands gets a copy.
                list.append(copyEntry(e, "peer", 1));
            }
            // Sent only after the whole block was decoded and reported; it asks the host for the
            // next block or the end.
            send(kMsgYes);
        }
        check_expectation_met();
        say(std::string(name) + " end");
    }

    // Does not touch the listings: names still resolve against the earlier ones until path or
    // contents is run again.
    void drive() {
        send(kMsgNextDrive);
        const Message m = recv();
        if (m.type != kMsgYes) unexpected(m, "drive");
        check_expectation_met();
        say("drive Y");
    }

    // The first list wins when both hold the name; null when neither does.
    const FsEntry* by_name(const std::string& name, const FsList& first, const FsList& second) {
        if (const FsEntry* e = findEntryByName(first, name)) return e;
        return findEntryByName(second, name);
    }

    void enter() {
        const std::string& target = command_->args[0];
        uint32_t id = 0;
        // A short run of digits is taken as an id before any name is tried, so a folder named
        // "1984" has to be entered by its id.
        if (is_id(target)) {
            id = static_cast<uint32_t>(std::stoul(target));
        } else {
            const FsEntry* e = by_name(target, contents_, path_);
            if (!e) throw CommandOver{"no \"" + target + "\" in the last contents or path listing"};
            id = e->id;
        }
        send_text(msgEnterDir(id));
        const Message m = recv();
        if (m.type != kMsgYes) unexpected(m, "enter");
        check_expectation_met();
        say(strprintf("enter %u Y %s", unsigned(id), PeerLog::shown(m.data).c_str()));
    }

    void fetch() {
        const std::string& name = command_->args[0];
        // The lookup comes before the output file is opened, so a misspelt name does not truncate
        // an existing file. Opening it before the request means an unwritable file is found while
        // the host is still idle.
        const FsEntry* e = findEntryByName(contents_, name);
        if (!e) throw CommandOver{"no \"" + name + "\" in the last contents listing"};
        std::ofstream out;
        if (command_->args.size() > 1) {
            out.open(command_->args[1], std::ios::binary | std::ios::trunc);
            if (!out) throw CommandOver{"cannot write " + command_->args[1]};
        }
        send_text(msgFileRequest(kMsgSendFile, *e));
        uint64_t bytes = 0;
        for (;;) {
            const Message m = recv();
            if (m.type == kMsgEnd) break;
            if (m.type != kMsgData) unexpected(m, "fetch");
            bytes += m.data.size();
            // Checked before the write, so the output file never grows past the bound.
            if (bytes > config_.max_file_bytes) throw CommandOver{"the file is larger than the bound"};
            if (out.is_open()) out.write(m.data.data(), static_cast<std::streamsize>(m.data.size()));
            send(kMsgYes);
        }
        // Buffered data may fail to reach the disk only now, so the flush is checked before the
        // final "Y" confirms the file to the host.
        if (out.is_open() && !out.flush()) throw CommandOver{"cannot write " + command_->args[1]};
        send(kMsgYes);
        check_expectation_met();
        say(strprintf("fetch %s %llu", PeerLog::shown(name, 255).c_str(), static_cast<unsigned long long>(bytes)));
    }

    void send_file() {
        // The file is read whole before the request, because the request's entry announces its
        // size.
        const std::string& file = command_->args[0];
        std::string bytes;
        switch (read_bounded_file(file, config_.max_file_bytes, true, bytes)) {
        case ReadOutcome::Read: break;
        case ReadOutcome::CannotRead: throw CommandOver{"cannot read " + file + ": " + std::strerror(errno)};
        case ReadOutcome::NotRegular: throw CommandOver{file + " is not a regular file"};
        case ReadOutcome::TooLarge: throw CommandOver{file + " is larger than the bound"};
        }
        FsEntry e;
        e.kind = kFileEntry;
        // The last entry of the path listing serves as the destination folder, so the script
        // should run path first; with an empty listing, number and id keep their defaults.
        if (const FsEntry* here = path_.last()) {
            e.number = here->number;
            e.id = here->id;
        }
        e.size = static_cast<uint32_t>(bytes.size());
        e.setName(command_->args.size() > 1 ? command_->args[1] : base_name(file));
        send_text(msgFileRequest(kMsgReceiveFile, e));
        expect_yes("send");
        // The position advances by what blksend_data returns, not by the size offered. If blocks
        // of 4096 are taken whole, 10000 bytes go out as 4096, 4096 and 1808. An empty file skips
        // the loop and sends only the end.
        for (size_t at = 0; at < bytes.size();) {
            const std::string_view block = std::string_view(bytes).substr(at, link_data_bytes(block_bytes_));
            log_.line(strprintf("> %c %s", kMsgData, PeerLog::shown(block).c_str()));
            at += blksend_data(kMsgData, reinterpret_cast<const uint8_t*>(block.data()), block.size());
            expect_yes("file data");
        }
        send(kMsgEnd);
        // The host answers the end with its own "Y", so a failure to store the file can still
        // arrive here as an "E" before success is reported.
        expect_yes("the end of the file data");
        check_expectation_met();
        say(strprintf("send %s %zu", PeerLog::shown(e.name, 255).c_str(), bytes.size()));
    }

    // Does not wait for an answer.
    void quit() {
        send(kMsgQuit);
        say("quit");
    }

    const MasterConfig& config_;
    std::ostream& report_;
    PeerLog& log_;
    std::string buffer_;
    const ScriptCommand* command_ = nullptr;
    // Used by send_file until a "B" parameter replaces it, and then kept for the rest of the
    // script.
    size_t block_bytes_ = kDefaultBlockBytes;
    FsList path_;
    FsList contents_;
};

}  // namespace

int run_master(const std::vector<ScriptCommand>& script, const MasterConfig& config, std::ostream& report,
               std::ostream& failures, PeerLog& log) {
    // Cleared so that no version is assumed until the host's "V" parameter sets one.
    thePeer.protoVersion = 0;
    // A host that lost its place in the exchange must not keep the script
    // waiting for ever.
    theLink.answer_wait_ticks = kAnswerWaitTicks;
    // One object runs the whole script, which is how a listing fetched by one command is there for
    // the next.
    MasterRun run(config, report, log);
    for (const ScriptCommand& c : script) {
        log.line(strprintf("line %d: %s", c.line, std::string(script_op_name(c.op)).c_str()));
        try {
            run.run(c);
        } catch (const CommandOver& over) {
            // An empty text means the expected error came, so the script continues with its next
            // command. A text stops it at once, since later commands build on earlier ones.
            if (over.failure.empty()) continue;
            failures << "fail: line " << c.line << ": " << over.failure << '\n';
            return 1;
        } catch (const Unwind& u) {
            // A restart by the host has its own message; for other link failures the number and
            // text are taken from theError.
            if (u.code == kPeerRestarted)
                failures << "fail: line " << c.line << ": the host restarted the session (ENQ)\n";
            else
                failures << "fail: line " << c.line << ": the link failed: error " << theError.errorNo << " "
                         << theError.errorText << '\n';
            return 1;
        }
    }
    return 0;
}

}  // namespace korvan::peer
