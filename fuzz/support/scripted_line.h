// The far end of COM1 played inside the fuzzing process, one script step at
// a time. The program under test owns one end of a socket pair as its port;
// each of its waits looks at the keyboard first, and the keyboard here is
// the far end: it reads what the program wrote since its last turn and puts
// the next step of the script on the line. No thread and no clock decide
// what the program sees, so a run can be repeated byte for byte, and the
// program never waits for the line while a step is left.
//
// A script is the fuzzer's input, a sequence of steps. Each starts with a
// control byte c:
//   c & 3 == 0  a frame with the next sequence character: TYPE LEN DATA[LEN]
//   c & 3 == 1  the same with sequence character '0' + (c >> 4 & 7), which
//               the next steps count on from (a repeat, a skip, a restart)
//   c & 3 == 2  raw bytes, outside any frame: LEN BYTES[LEN]
//   c & 3 == 3  a frame with the next sequence character and a wrong check
//   c & 4       the step comes without the ACK that otherwise answers a
//               frame the program sent since the step before
// A step cut short by the end of the input takes what is there.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "link/msg.h"
#include "platform/keyboard.h"

namespace korvan::fuzz {

// The port's descriptor: above any the program opens for itself, so that a
// port opened again once it has been closed finds nothing there.
constexpr int kLineFd = 900;
constexpr int kCancelKey = 0x18;
// KXTICKMS for a scripted line. Every step comes at a wait, so a tick times
// only what no step answers (the master's 20 quiet ticks before its ENQ,
// host mode's hold-off after a wrong password: a millisecond or so each),
// and is long enough that no wait runs out while a step is taken in.
constexpr const char* kTickMs = "0.05";
constexpr uint8_t kFirstSeq = '0';

enum StepKind : uint8_t { kStepFrame = 0, kStepFrameAtSeq = 1, kStepRaw = 2, kStepBadCheck = 3 };
constexpr uint8_t kStepNoAck = 4;

// A frame as the link puts it on the line: STX, sequence, length, type, the
// data with control bytes escaped, ETX and the check.
inline std::string encodeFrame(uint8_t seq, uint8_t type, std::string_view data, bool badCheck = false) {
    const auto lengthByte = static_cast<uint8_t>((data.size() + 1) & 0xFF);
    unsigned sum = seq + lengthByte + type;
    std::string out{static_cast<char>(STX), static_cast<char>(seq), static_cast<char>(lengthByte),
                    static_cast<char>(type)};
    for (const char c : data) {
        const auto b = static_cast<uint8_t>(c);
        sum += b;
        if (b == STX || b == ETX || b == ACK || b == NAK || b == ESC) {
            out += static_cast<char>(ESC);
            out += static_cast<char>(b ^ kEscapeXor);
        } else {
            out += c;
        }
    }
    out += static_cast<char>(ETX);
    out += static_cast<char>((sum + (badCheck ? 1 : 0)) & 0xFF);
    return out;
}

// One step of a script, for the seed corpus: a frame with the next sequence
// character.
inline std::string frameStep(char type, std::string_view data = {}) {
    std::string out{static_cast<char>(kStepFrame), type, static_cast<char>(data.size())};
    return out + std::string(data);
}

class ScriptedLine : public KeySource {
public:
    // Opens the socket pair and points KXCOM1 at the port's end.
    ScriptedLine(const uint8_t* data, size_t size) : script_(reinterpret_cast<const char*>(data), size) {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
        if (::dup2(sv[0], kLineFd) != kLineFd) std::abort();
        ::close(sv[0]);
        theirs_ = sv[1];
        ::setenv("KXCOM1", "fd:900", 1);
    }
    // The port has closed its end by now; one left open is closed here.
    ~ScriptedLine() override {
        ::close(kLineFd);
        ::close(theirs_);
    }
    ScriptedLine(const ScriptedLine&) = delete;
    ScriptedLine& operator=(const ScriptedLine&) = delete;

    int fd() const override { return -1; }
    std::optional<int> read_key() override { return turn(); }

protected:
    // The far end's turn at a wait of the program: a key, or none.
    virtual std::optional<int> turn() = 0;

    // Everything the program wrote since the last call.
    std::string takeWritten() {
        std::string out;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(theirs_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) return out;
            out.append(buffer, static_cast<size_t>(n));
        }
    }
    void put(std::string_view bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(theirs_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;  // the port has closed: nothing more can arrive
            done += static_cast<size_t>(n);
        }
    }
    // The far end closes the line: the program's next wait sees its end.
    void hangUp() { ::shutdown(theirs_, SHUT_WR); }
    bool scriptLeft() const { return at_ < script_.size(); }

    void putFrame(char type, std::string_view data) {
        put(encodeFrame(seq_, static_cast<uint8_t>(type), data));
        seq_ = static_cast<uint8_t>(next_seq(seq_));
    }

    // Puts the next step on the line, after an ACK when `written` (what the
    // program sent since the last step) holds a frame. A step that would put
    // nothing (raw bytes of length 0) is passed over, so that the program
    // never waits for a line that stays silent. False when the script has
    // ended.
    bool nextStep(std::string_view written) {
        const bool answer = written.find(static_cast<char>(STX)) != std::string_view::npos;
        while (scriptLeft()) {
            const std::string bytes = stepBytes(answer);
            if (bytes.empty()) continue;
            put(bytes);
            return true;
        }
        return false;
    }

private:
    std::string stepBytes(bool answer) {
        const auto control = static_cast<uint8_t>(script_[at_++]);
        std::string bytes;
        if (answer && !(control & kStepNoAck)) bytes += static_cast<char>(ACK);
        const auto kind = static_cast<StepKind>(control & 3);
        if (kind == kStepRaw) return bytes + take(byte());
        if (kind == kStepFrameAtSeq) seq_ = static_cast<uint8_t>(kFirstSeq + ((control >> 4) & 7));
        const auto type = static_cast<uint8_t>(byte());
        const std::string data = take(byte());
        bytes += encodeFrame(seq_, type, data, kind == kStepBadCheck);
        seq_ = static_cast<uint8_t>(next_seq(seq_));
        return bytes;
    }
    int byte() { return at_ < script_.size() ? static_cast<uint8_t>(script_[at_++]) : 0; }
    std::string take(size_t n) {
        const std::string out(script_.substr(at_, n));
        at_ += out.size();
        return out;
    }

    std::string_view script_;
    size_t at_ = 0;
    int theirs_ = -1;
    uint8_t seq_ = kFirstSeq;
};

}  // namespace korvan::fuzz
