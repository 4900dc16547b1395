// msg: the framed, acknowledged, stop-and-wait block protocol that carries
// every message between the PC and the peer, with the ENQ/ACK session start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvan {

// Line control characters.
constexpr uint8_t STX = 0x02, ETX = 0x03, ENQ = 0x05, ACK = 0x06, NAK = 0x15, ESC = 0x1B;

// Waits in clock ticks.
constexpr int kAckTicks = 200;   // an acknowledgement, or the start of a block
constexpr int kCharTicks = 20;   // each character inside a block

// 0 no link session, 1 session active, 9 shutting down at the user's quit.
extern uint16_t link_state;
// Number of open modeless windows that watch the link (the connection status
// window, the panes' link window); while any is open, character waits also
// take stop requests.
extern uint16_t link_windows_open;

extern uint16_t send_seq;  // next block's sequence character, "0".."7"
extern uint16_t recv_seq;  // last accepted block's sequence character

// Called instead of unwinding when the user presses the cancel key during a
// character wait (host mode installs one).
extern void (*cancel_hook)();

// Statistics since program start, never reset.
struct BlockStats {
    uint16_t blocks_sent, naks_received, send_retries;
    uint16_t blocks_requested, naks_sent, recv_failures;
    uint16_t len_errors, seq_errors, bcc_errors, duplicates, discarded;
};
extern BlockStats blockStats;

// Sends one block and returns the new send_seq once it is acknowledged;
// unwinds on failure.
int blksend(int type, const uint8_t* data, size_t length);
// Receives one block into buffer (which holds length + 1 bytes); on success
// length is the number of data bytes and the type is returned. After all
// attempts: -1, or (fatal) error 120.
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

// The sequence character after s.
constexpr uint16_t next_seq(uint16_t s) { return static_cast<uint16_t>((s + 1) & 0x37); }

}  // namespace korvan
