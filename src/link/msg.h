// msg: the framed, acknowledged, stop-and-wait block protocol that carries
// every message between the PC and the peer, with the ENQ/ACK session start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvan {

// Line control characters.
constexpr uint8_t STX = 0x02, ETX = 0x03, ENQ = 0x05, ACK = 0x06, NAK = 0x15, ESC = 0x1B;
// Starts a checked frame (a 16-bit length and a CRC-32 in place of the
// additive check), once both ends have agreed to them; escaped in its data.
constexpr uint8_t SOH = 0x01;
// The CRC-32 bytes after a checked frame's ETX.
constexpr int kCrcBytes = 4;
// A control character inside a block's data travels as ESC, byte XOR this.
constexpr uint8_t kEscapeXor = 0x21;

// Waits in clock ticks.
constexpr int kAckTicks = 200;  // an acknowledgement, or the start of a block
constexpr int kCharTicks = 20;  // each character inside a block
// A master's wait for the start of an answer gives up once the line has been
// silent this long (about 33 seconds): well beyond the host's slowest answer
// and beyond the silence between the tries of an answer it repeats, so only
// a far end that has stopped talking for good reaches it.
constexpr int kAnswerWaitTicks = 600;

// Values of link_state.
enum LinkSession : uint16_t {
    kNoSession = 0,
    kSessionActive = 1,
    kSessionClosing = 9,  // shutting down at the user's quit: fewer tries
};

// Who this PC is on the line. A master's waits end at once when the far end
// has closed the line; a host keeps waiting for its user's stop.
enum class LinkRole { Master, Host };

// Caller ids handed to the stop check, as its trace note names them.
enum CancelCaller : int {
    kCallerHostSync = 3,
    kCallerHostWait = 4,
    kCallerBlockRecv = 5,
    kCallerRxchar = 7,
    kCallerTransfer1 = 8,
    kCallerTransfer2 = 9,
    kCallerTransfer3 = 10,
    kCallerDial = 20,
};

// Asked at the link's waits for the user's pending stop request: 0 when
// there is none. The program hands in the connection layer's cancel_check;
// without one the waits take only the cancel key.
using StopCheck = int (*)(int caller);

// Statistics since the state was last reset (program start).
struct BlockStats {
    uint16_t blocks_sent, naks_received, send_retries;
    uint16_t blocks_requested, naks_sent, recv_failures;
    uint16_t len_errors, seq_errors, bcc_errors, duplicates, discarded;
};

// The link's state, and the hooks through which its waits reach the layers
// above it.
struct LinkState {
    uint16_t link_state = kNoSession;
    // Number of open modeless windows that watch the link (the connection
    // status window, the panes' link window); while any is open, character
    // waits also take stop requests.
    uint16_t link_windows_open = 0;
    uint16_t send_seq = 0x30;  // next block's sequence character, "0".."7"
    uint16_t recv_seq = 0x37;  // last accepted block's sequence character
    BlockStats blockStats{};
    LinkRole role = LinkRole::Master;
    // Both ends have agreed to checked frames for this session: every frame
    // sent is one, and a plain frame received is never delivered. Each
    // session start clears it.
    bool checked_frames = false;
    // On a checked link, the size of the next file data block and the clean
    // blocks since it last changed (link_data_bytes), and the tries the last
    // block sent took.
    size_t data_bytes = 0;
    int clean_blocks = 0;
    int last_send_tries = 0;
    // The bound of a master's wait for an answer block in ticks, set by the
    // master for its requests; 0 leaves the wait unbounded, and a host's
    // wait for its next command always is.
    int answer_wait_ticks = 0;
    StopCheck stop_check = nullptr;
    // Called instead of unwinding when the user presses the cancel key
    // during a character wait (host mode installs one).
    void (*cancel_hook)() = nullptr;

    bool host() const { return role == LinkRole::Host; }
    // Everything as at program start: no session, no hooks.
    void reset() { *this = LinkState{}; }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
extern LinkState theLink;

// Installs a cancel hook for its lifetime and removes it again however the
// scope is left, unwinding included.
class CancelHookGuard {
public:
    explicit CancelHookGuard(void (*hook)()) { theLink.cancel_hook = hook; }
    ~CancelHookGuard() { theLink.cancel_hook = nullptr; }
    CancelHookGuard(const CancelHookGuard&) = delete;
    CancelHookGuard& operator=(const CancelHookGuard&) = delete;
};

// Sends one block and returns the new send_seq once it is acknowledged;
// unwinds on failure.
int blksend(int type, const uint8_t* data, size_t length);
// Sends file data: on a plain link as blksend; on a checked one a first try
// that draws a NAK is followed by tries with an eighth of the data (no less
// than kLeastDataBytes), so that a block too long for a noisy line still
// goes through. Returns the bytes sent; the caller sends the rest next.
size_t blksend_data(int type, const uint8_t* data, size_t length);
// Receives one block into buffer (which holds length + 1 bytes); on success
// length is the number of data bytes and the type is returned. After all
// attempts: -1, or (fatal) error 120. A master's answer that does not begin
// within theLink.answer_wait_ticks of silence is error 120 whatever `fatal`.
int blkrecv(uint8_t* buffer, int& length, int fatal);
// blksend with the first character as the type.
int msgsend(std::string_view text);
int msgrecv(char* buffer, int size, int fatal);

// One received byte within `ticks`, or -1.
int rxchar(int ticks);
// Drops received bytes until the line has been quiet for 20 ticks.
void rxdrain();

void mSync();
void hSync();
void blkreport(int bias);

// The largest file data block to send next, at most `maximum`. On a plain
// link always `maximum`; on a checked one it halves for each retry the
// last block sent needed (no smaller than kLeastDataBytes) and doubles
// again after kCleanBlocksToGrow blocks that went through at the first try,
// so that a noisy line still moves files, in smaller blocks. It changes
// only between blocks: a block sent again is the same block.
constexpr size_t kLeastDataBytes = 128;
constexpr int kCleanBlocksToGrow = 4;
size_t link_data_bytes(size_t maximum);
// Back to plain frames and the full block size: every session start does it.
void link_go_plain();

// Environment variable of the link extension. A master takes it whenever a
// host announces it, unless KXLINKEXT=OFF (either case). A host announces it
// only with KXLINKEXT=ON: a master that knows only the plain protocol would
// see the announcement, and in host mode any master may call.
constexpr const char* kLinkExtensionVariable = "KXLINKEXT";
// A master: true unless the environment switches the extension off.
bool link_extension_wanted();
// A host: true only when the environment switches the extension on.
bool link_extension_offered();

// The sequence character after s.
constexpr uint16_t next_seq(uint16_t s) { return static_cast<uint16_t>((s + 1) & 0x37); }

}  // namespace korvan
