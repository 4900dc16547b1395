// The modem itself: a state machine fed with what the computer sends, what
// arrives from the telephone line and the time, that answers with bytes for
// both and with requests to the code around it to place a call or drop
// one. It does no I/O and reads no clock, so every edge of its timing can
// be tested without waiting.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "modem/at_parser.h"
#include "modem/phone_book.h"
#include "modem/result_codes.h"

namespace korvan::modem {

// The settings that Z restores: E, V, Q, X and the S-registers.
struct Profile {
    bool echo = true;
    bool verbose = true;
    bool quiet = false;
    int extended = 4;
    std::array<uint8_t, kRegisterCount> s{};
    // The settings a modem leaves the factory with: S2 "+", S3 CR, S4 LF,
    // S5 backspace, S7 50 s for the carrier, S8 2 s a comma, S12 1 s of
    // guard time, auto-answer off.
    static Profile factory();
};

// Applies setting commands ("E0V0S12=20", no "AT") to `profile`; false
// when the text is not made of E, V, Q, X, L, M, Sn=v, &C, &D and &F only.
bool apply_settings(Profile& profile, std::string_view commands);

// Register numbers with a meaning.
enum Reg : int {
    kRingsToAnswer = 0,
    kRingCount = 1,
    kEscapeChar = 2,
    kCarriageReturn = 3,
    kLineFeed = 4,
    kBackspace = 5,
    kCarrierWaitS = 7,
    kCommaPauseS = 8,
    kGuardFiftieths = 12,
};

struct ModemConfig {
    Profile profile = Profile::factory();
    long speed_bps = 2400;  // the carrier speed when a number names none
    // Every time the modem keeps (rings, guard time, S7, dialling) is
    // multiplied by this: 1 is real time, KXTICKMS / 54.945 keeps step with
    // a KORVAN whose ticks were shortened.
    double time_scale = 1.0;
    bool silent = false;  // the modem answers nothing at all, as if switched off
};

// The fixed lengths of the telephone's side, in real milliseconds before
// the time scale: a ring comes every 6 s; a call is answered when the
// ring that S0 counts to has sounded for 2 s; dialling takes half a second
// before the far end is reached (plus S8 for each comma), and a busy tone
// or a line without a carrier is recognised at that moment.
constexpr long kRingPeriodMs = 6000;
constexpr long kRingSoundMs = 2000;
constexpr long kDialMs = 500;

// The line signals two korvan-modems exchange on a modem: call: the caller
// announces itself with its speed when the line is reached; the answering
// modem replies when it picks up, with the speed they agree on. Nothing
// else is ever added to the bytes on the line.
constexpr std::string_view kCallSignal = "\x16KXCALL ";
constexpr std::string_view kAnswerSignal = "\x16KXANSWER ";

enum class ModemState {
    Command,        // on hook, taking AT commands
    Dialing,        // dialled; waiting for the far end's reply (or S7)
    Calling,        // the code around has been asked to reach the far end
    AwaitAnswer,    // the far end is a modem that has not picked up yet
    Ringing,        // a caller is on the line, RING every few seconds
    Online,         // connected: bytes pass through, +++ watched
    OnlineCommand,  // connected, the call held, taking AT commands
};

// What the modem asks of the code that owns the line.
enum class LineRequest {
    Call,    // reach call_endpoint(), then report with call_reached()
    HangUp,  // drop the line (the far end sees it close)
};

class Modem {
public:
    Modem(const ModemConfig& config, const PhoneBook& book);

    // Inputs. `now_ms` is any monotonic clock in milliseconds.
    void from_computer(std::string_view bytes, long now_ms);
    void from_line(std::string_view bytes, long now_ms);
    // A caller has reached the line side (the modem listens only while
    // wants_caller()).
    void incoming_call(long now_ms);
    // The far end hung up.
    void line_closed(long now_ms);
    // The answer to a Call request: the endpoint opened or not.
    void call_reached(bool reached, long now_ms);
    // The computer went away (DTR dropped): hang up, back to the profile.
    void computer_gone(long now_ms);
    // Dials `dial_string` (what would follow ATD) for a computer that cannot
    // send AT commands: what it sends before the call is connected is
    // dropped instead of giving the call up. False when it is no dial string.
    bool dial_now(std::string_view dial_string, long now_ms);
    // Time passed; call it at next_deadline_ms() or later.
    void tick(long now_ms);

    // When tick() must be called next, or -1 when nothing waits.
    long next_deadline_ms() const;

    // Outputs, taken by the code around.
    std::string take_for_computer();
    std::string take_for_line();
    std::optional<LineRequest> take_request();
    // The endpoint a Call request names.
    const std::string& call_endpoint() const { return call_endpoint_; }

    ModemState state() const { return state_; }
    // True while the modem would answer a caller: on hook, idle.
    bool wants_caller() const { return state_ == ModemState::Command && !config_.silent; }
    // True while the line side holds a connection the code around keeps.
    bool line_open() const;
    const Profile& settings() const { return current_; }

private:
    long scaled(long nominal_ms) const;
    long guard_ms() const;
    ResultStyle style() const;
    void result(Result r);
    void run_line(const std::string& text, long now_ms);
    void dial(const AtCommand& cmd, long now_ms);
    void place_call(long now_ms);
    void ring(long now_ms);
    void answer(long now_ms);
    void connected(long speed_bps, long now_ms);
    void hang_up();
    void end_call(Result r);
    void online_byte(uint8_t byte, long now_ms);

    ModemConfig config_;
    const PhoneBook& book_;
    Profile current_;
    ModemState state_ = ModemState::Command;
    CommandCollector collector_;
    std::string last_line_;
    std::string pending_digits_;  // dialled with a trailing ";", not yet called
    std::string for_computer_;
    std::string for_line_;
    std::deque<LineRequest> requests_;

    // The call being dialled.
    std::optional<PhoneEntry> callee_;
    std::string call_endpoint_;
    long dial_due_ms_ = -1;
    long carrier_deadline_ms_ = -1;
    long call_speed_bps_ = 0;
    bool hold_computer_ = false;  // dial_now(): the computer's bytes wait for the call

    // Ringing.
    long next_ring_ms_ = -1;
    long answer_at_ms_ = -1;
    bool caller_is_modem_ = false;
    long caller_speed_bps_ = 0;
    std::string signal_;  // a line signal being read, bounded

    // The escape: pluses in a row and when the last byte came.
    long last_byte_ms_ = 0;
    int pluses_ = 0;
    long escape_at_ms_ = -1;
};

}  // namespace korvan::modem
