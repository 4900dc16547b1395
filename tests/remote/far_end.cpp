// The scripted far end: frame checks, acknowledgements, sequence
// characters, and the host's side of an open.
#include "remote/far_end.h"

#include <chrono>

namespace korvan::test {

namespace {
constexpr uint8_t kEnq = 0x05, kAck = 0x06, kNak = 0x15;
// Sequence characters run from '0' (0x30) to '7' (0x37) and wrap: 0x37 + 1 is 0x38, and the mask
// drops the 0x08 bit, which gives 0x30 again.
constexpr uint8_t nextSeq(uint8_t s) { return static_cast<uint8_t>((s + 1) & 0x37); }
}  // namespace

FarEnd::~FarEnd() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void FarEnd::start(std::function<void(FarEnd&)> script) {
    // The script runs inside a try because an exception that left the thread function would call
    // std::terminate and end the whole test program.
    thread_ = std::thread([this, script = std::move(script)] {
        try {
            script(*this);
        } catch (const std::exception& e) {
            {
                // The lock is released before knockOff(), which can run until stop_ is set; held
                // that long, it would block received() in the test's thread.
                std::lock_guard lock(mutex_);
                failure_ = e.what();
            }
            knockOff();
        }
        done_ = true;
    });
}

std::string FarEnd::finish() {
    // This does not break off a script that is still running its steps, which the join waits out.
    // It ends knockOff(), without which the join would not return after a failure.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return failure_;
}

std::vector<Message> FarEnd::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

// A stray ENQ ends any wait for a block, and a line full of them makes any
// wait for an acknowledgement run out of tries.
void FarEnd::knockOff() {
    while (!stop_) {
        try {
            wire_.send(kEnq);
        } catch (const std::exception&) {
            // knockOff() runs inside the catch handler of start(), so a failing send has to end
            // here and not escape the thread.
            return;
        }
        wire_.silentFor(100);
    }
}

void FarEnd::acceptSession() {
    // Bytes other than ENQ are skipped, so the deadline keeps a line that goes on talking without
    // one from holding the loop forever.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepMs);
    for (;;) {
        if (std::chrono::steady_clock::now() > end) throw ScriptFailure("no ENQ from KORVAN");
        const int c = wire_.recvByte(kStepMs);
        if (c == kEnq) break;
    }
    wire_.send(kAck);
    sendSeq_ = '0';
    // The character before '0', so that receive() expects '0' on the first frame.
    recvSeq_ = '7';
}

Message FarEnd::receive() {
    const auto f = wire_.recvFrame(kStepMs);
    if (!f) throw ScriptFailure("no frame from KORVAN");
    if (!f->checksOut) throw ScriptFailure("KORVAN sent a damaged frame");
    // A repeat of the previous frame fails here too: the script takes a retransmission as an error
    // and leaves it unacknowledged.
    if (f->seq != nextSeq(recvSeq_))
        throw ScriptFailure(std::string("frame with sequence ") + static_cast<char>(f->seq) + ", expected " +
                            static_cast<char>(nextSeq(recvSeq_)));
    recvSeq_ = f->seq;
    wire_.send(kAck);
    Message m{static_cast<char>(f->type), std::string(f->data.begin(), f->data.end())};
    std::lock_guard lock(mutex_);
    received_.push_back(m);
    return m;
}

Message FarEnd::expect(char type) {
    Message m = receive();
    // The message has already been acknowledged and recorded, so one of the wrong type still shows
    // up in received().
    if (m.type != type)
        throw ScriptFailure(std::string("expected a \"") + type + "\" message, got \"" + m.type + "\" with " +
                            std::to_string(m.data.size()) + " data bytes");
    return m;
}

void FarEnd::expect(char type, const std::string& data) {
    Message m = expect(type);
    if (m.data != data)
        throw ScriptFailure(std::string("\"") + type + "\" message carried \"" + m.data + "\", expected \"" + data +
                            "\"");
}

void FarEnd::send(char type, const std::string& data) {
    wire_.send(encodeFrame(sendSeq_, static_cast<uint8_t>(type), bytesOf(data)));
    const int c = wire_.recvByte(kStepMs);
    if (c == kNak) throw ScriptFailure(std::string("KORVAN refused the \"") + type + "\" block");
    if (c != kAck) throw ScriptFailure(std::string("no acknowledgement of the \"") + type + "\" block");
    // Reached after an ACK alone; a NAK or silence ends the script instead of causing another try.
    sendSeq_ = nextSeq(sendSeq_);
}

int FarEnd::ignoreFrames(int quiet_ms) {
    // Damaged frames count as well, and recvSeq_ stays where it was.
    int frames = 0;
    while (wire_.recvFrame(quiet_ms)) ++frames;
    return frames;
}

void serveListing(FarEnd& far, char request, char blockType, const std::vector<std::string>& blocks) {
    far.expect(request, "");
    for (const std::string& b : blocks) {
        far.send(blockType, b);
        far.expect('Y', "");
    }
    far.send('*');
}

void serveStart(FarEnd& far, const HostOpen& open) {
    far.acceptSession();
    far.expect('1', open.password);
    far.send('Y');
    far.expect('2', "");
    for (const Parameter& p : open.parameters) {
        far.send(p.type, p.data);
        far.expect('Y', "");
    }
    far.send('*');
}

void serveOpen(FarEnd& far, const HostOpen& open) {
    serveStart(far, open);
    serveListing(far, '9', 'P', open.pathBlocks);
    serveListing(far, '3', 'C', open.contentsBlocks);
}

}  // namespace korvan::test
