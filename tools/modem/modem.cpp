// The modem's state machine: command mode, dialling, ringing and answering,
// the connection with its +++ escape, and hanging up.
#include "modem/modem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace korvan::modem {

namespace {

// The longest line signal: the word, a speed of six digits and the CR.
constexpr size_t kMaxSignalChars = 24;
// What ATD...; may gather before the call is made.
constexpr size_t kMaxPendingDigits = 64;

// Reads a line signal ("\x16KXCALL 9600\r") a byte at a time into `buf`,
// bounded; true with `speed` once a whole signal of `word` has arrived.
// Bytes outside a signal are dropped: before the carrier, a line carries
// nothing the computer would see.
bool read_signal(std::string& buf, char byte, std::string_view word, long& speed) {
    // Only the word's first character can open a signal. After it everything is gathered unchecked
    // until the CR, when the whole text is compared with the word.
    if (buf.empty() && byte != word.front()) return false;
    buf += byte;
    if (byte != '\r') {
        if (buf.size() > kMaxSignalChars) buf.clear();
        return false;
    }
    const std::string_view text(buf);
    // The text still has its CR, so the length must exceed the word's by at least two: a word with
    // no digit after it is refused.
    bool ok = text.size() > word.size() + 1 && text.substr(0, word.size()) == word;
    long value = 0;
    for (size_t i = word.size(); ok && i + 1 < text.size(); ++i) {
        ok = text[i] >= '0' && text[i] <= '9';
        value = value * 10 + (text[i] - '0');
    }
    // Emptied for good and bad signals alike, so the next one starts fresh. The view into it must
    // not be read after this.
    buf.clear();
    if (!ok) return false;
    speed = value;
    return true;
}

// The nearer of two deadlines, where a negative one is not set: (-1, 500) gives 500, (300, 500)
// gives 300, and two unset ones stay negative.
long earliest(long a, long b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

}  // namespace

Profile Profile::factory() {
    Profile p;
    p.s[kEscapeChar] = '+';
    p.s[kCarriageReturn] = '\r';
    p.s[kLineFeed] = '\n';
    p.s[kBackspace] = 8;
    p.s[6] = 2;  // seconds to wait for the dial tone
    p.s[kCarrierWaitS] = 50;
    p.s[kCommaPauseS] = 2;
    p.s[9] = 6;    // tenths of a second of carrier before it counts
    p.s[10] = 14;  // tenths of a second of carrier loss before hanging up
    p.s[11] = 95;  // milliseconds of a touch tone
    // Fiftieths of a second: guard_ms() takes 20 ms for each, so 50 is one second.
    p.s[kGuardFiftieths] = 50;
    return p;
}

// Handles the settings as run_line() does, but refuses whatever acts on a call or prints a
// register. A text that does not parse changes nothing, but a refused command leaves those before
// it applied: "E0Z" returns false with the echo already off.
bool apply_settings(Profile& profile, std::string_view commands) {
    const AtLine line = parse_at_line(commands);
    if (!line.ok) return false;
    for (const AtCommand& c : line.commands) {
        switch (c.verb) {
        case Verb::Echo: profile.echo = c.value != 0; break;
        case Verb::Verbose: profile.verbose = c.value != 0; break;
        case Verb::Quiet: profile.quiet = c.value != 0; break;
        case Verb::Extended: profile.extended = c.value; break;
        case Verb::SetRegister: profile.s[static_cast<size_t>(c.reg)] = static_cast<uint8_t>(c.value); break;
        case Verb::Factory: profile = Profile::factory(); break;
        case Verb::Speaker:
        case Verb::CarrierLine:
        case Verb::DtrLine: break;
        default: return false;
        }
    }
    return true;
}

Modem::Modem(const ModemConfig& config, const PhoneBook& book)
    : config_(config), book_(book), current_(config_.profile) {}

// Turns a nominal time into the simulator's: at a time_scale of 0.1, 50000 ms becomes 5000.
// Rounding can bring a very short wait down to 0.
long Modem::scaled(long nominal_ms) const {
    return static_cast<long>(std::llround(static_cast<double>(nominal_ms) * config_.time_scale));
}

long Modem::guard_ms() const { return scaled(20L * current_.s[kGuardFiftieths]); }

// Built afresh for each result, so a setting changed earlier on a command line already shapes that
// line's own answer.
ResultStyle Modem::style() const {
    ResultStyle st;
    st.verbose = current_.verbose;
    st.quiet = current_.quiet;
    st.extended = current_.extended;
    st.carriage_return = static_cast<char>(current_.s[kCarriageReturn]);
    st.line_feed = static_cast<char>(current_.s[kLineFeed]);
    return st;
}

void Modem::result(Result r) { for_computer_ += format_result(r, style()); }

// Calling is left out on purpose: no connection has been reported yet, and call_reached() itself
// asks for a hang-up if one turns up after the call was given up.
bool Modem::line_open() const {
    return state_ == ModemState::AwaitAnswer || state_ == ModemState::Ringing || state_ == ModemState::Online ||
           state_ == ModemState::OnlineCommand;
}

std::string Modem::take_for_computer() { return std::exchange(for_computer_, {}); }
std::string Modem::take_for_line() { return std::exchange(for_line_, {}); }

std::optional<LineRequest> Modem::take_request() {
    if (requests_.empty()) return std::nullopt;
    const LineRequest r = requests_.front();
    requests_.pop_front();
    return r;
}

// Returns to command mode from whatever state without telling the computer; end_call() adds the
// result. Digits gathered by "ATD...;" survive, so callers that want them gone clear them.
void Modem::hang_up() {
    // line_open() looks at state_, so this must come before the state changes.
    if (line_open()) requests_.push_back(LineRequest::HangUp);
    state_ = ModemState::Command;
    callee_.reset();
    // -1 marks a timer as not set, here and in tick() and next_deadline_ms().
    dial_due_ms_ = carrier_deadline_ms_ = next_ring_ms_ = answer_at_ms_ = escape_at_ms_ = -1;
    pluses_ = 0;
    caller_is_modem_ = false;
    hold_computer_ = false;
    signal_.clear();
    current_.s[kRingCount] = 0;
}

void Modem::end_call(Result r) {
    hang_up();
    result(r);
}

// Reached from a dialled call, an answered one and ATO alike, so it clears the timers of all of
// them. The result is queued here, ahead of any data that from_line() adds later.
void Modem::connected(long speed_bps, long now_ms) {
    state_ = ModemState::Online;
    call_speed_bps_ = speed_bps;
    current_.s[kRingCount] = 0;
    next_ring_ms_ = answer_at_ms_ = -1;
    dial_due_ms_ = carrier_deadline_ms_ = -1;
    hold_computer_ = false;
    result(connect_result(speed_bps, current_.extended));
    // Silence is counted from the connection, so an escape character sent sooner than the guard
    // time after it does not begin an escape.
    last_byte_ms_ = now_ms;
    pluses_ = 0;
    escape_at_ms_ = -1;
}

// The state is looked at again for each byte, since a byte may change it: whatever follows "ATO"
// and its carriage return in the same chunk is already data for the far end.
void Modem::from_computer(std::string_view bytes, long now_ms) {
    if (config_.silent) return;
    for (const char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        switch (state_) {
        case ModemState::Online: online_byte(b, now_ms); continue;
        case ModemState::Dialing:
        case ModemState::Calling:
        case ModemState::AwaitAnswer: {
            // A key typed while the modem dials gives the call up. The line
            // feed a terminal sends after its carriage return is not one.
            if (b == current_.s[kLineFeed] || hold_computer_) continue;
            // Read before hang_up(), which forgets the callee.
            const bool silent = callee_ && callee_->callee == Callee::Silent;
            // The key that gives up the call is itself swallowed, but the bytes after it are read
            // as command input.
            hang_up();
            if (!silent) result(Result::NoCarrier);
            continue;
        }
        case ModemState::Command:
        case ModemState::OnlineCommand:
        case ModemState::Ringing: break;
        }
        // Echoed before the collector runs, so the carriage return appears ahead of the result,
        // and the line that turns the echo off is itself still echoed.
        if (current_.echo) for_computer_ += ch;
        switch (collector_.add(b, current_.s[kCarriageReturn], current_.s[kBackspace])) {
        case CommandCollector::Event::None: break;
        case CommandCollector::Event::Line:
            last_line_ = collector_.text();
            run_line(last_line_, now_ms);
            break;
        case CommandCollector::Event::Repeat: run_line(last_line_, now_ms); break;
        case CommandCollector::Event::TooLong: result(Result::Error); break;
        }
    }
}

// Looks for guard time, three escape characters, guard time. With a guard of 1000 ms and the last
// byte at 0, "+" at 1500, 1600 and 1700 count 1, 2, 3 and set the escape for 2700, when tick()
// carries it out.
void Modem::online_byte(uint8_t b, long now_ms) {
    const long guard = guard_ms();
    const long quiet_ms = now_ms - last_byte_ms_;
    const uint8_t escape = current_.s[kEscapeChar];
    if (pluses_ == 3) {
        // A byte inside the guard time after the third "+": it was data.
        pluses_ = 0;
        escape_at_ms_ = -1;
    }
    // An escape character above 127 switches the escape off.
    if (b == escape && escape < 128) {
        if (pluses_ > 0 && (quiet_ms < guard || guard == 0)) {
            ++pluses_;
        } else {
            // A first escape character counts only after enough silence, so a "+" in the middle of
            // data is ignored. One that comes a full guard time after the previous one starts the
            // count again at 1.
            pluses_ = quiet_ms >= guard ? 1 : 0;
        }
        if (pluses_ == 3) escape_at_ms_ = now_ms + guard;
    } else {
        pluses_ = 0;
    }
    // The escape characters go to the far end like any data, as on a Hayes
    // modem: it cannot know yet that they will be followed by silence.
    for_line_ += static_cast<char>(b);
    last_byte_ms_ = now_ms;
}

// Parsing comes first, so a mistake late in the line leaves the earlier commands undone. The line
// ends with one OK, except that O, A and D return early: they report for themselves, and a dialled
// call may do so much later, from tick(), call_reached() or from_line().
void Modem::run_line(const std::string& text, long now_ms) {
    const AtLine line = parse_at_line(text);
    if (!line.ok) {
        result(Result::Error);
        return;
    }
    for (const AtCommand& c : line.commands) {
        switch (c.verb) {
        case Verb::Echo: current_.echo = c.value != 0; break;
        case Verb::Verbose: current_.verbose = c.value != 0; break;
        case Verb::Quiet: current_.quiet = c.value != 0; break;
        case Verb::Extended: current_.extended = c.value; break;
        case Verb::SetRegister: current_.s[static_cast<size_t>(c.reg)] = static_cast<uint8_t>(c.value); break;
        case Verb::ReadRegister: {
            char digits[8];
            // Three digits with leading zeros, so 50 is shown as 050; a register holds at most
            // 255.
            std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(current_.s[static_cast<size_t>(c.reg)]));
            const ResultStyle st = style();
            if (st.verbose) for_computer_ += std::string{st.carriage_return, st.line_feed};
            for_computer_ += digits;
            for_computer_ += std::string{st.carriage_return, st.line_feed};
            break;
        }
        case Verb::Reset:
            // Drops a held or ringing call before the profile is restored. Commands after Z on the
            // line still run, on the restored settings.
            hang_up();
            pending_digits_.clear();
            current_ = config_.profile;
            break;
        case Verb::Factory: {
            // The ring count is the state of a call, not a setting: &F while ringing must not
            // disturb the count that ring() compares with S0.
            const uint8_t rings = current_.s[kRingCount];
            current_ = Profile::factory();
            current_.s[kRingCount] = rings;
            break;
        }
        case Verb::HangUp:
            if (c.value == 0) {
                hang_up();
                pending_digits_.clear();
            }
            break;
        case Verb::Speaker:
        case Verb::CarrierLine:
        case Verb::DtrLine: break;
        case Verb::Online:
            if (state_ == ModemState::OnlineCommand) {
                // Going through connected() repeats the CONNECT result and restarts the escape
                // timing.
                connected(call_speed_bps_, now_ms);
            } else {
                result(Result::NoCarrier);
            }
            return;
        case Verb::Answer:
            if (state_ == ModemState::Ringing) {
                answer(now_ms);
            } else if (state_ == ModemState::OnlineCommand) {
                result(Result::Error);
            } else {
                result(Result::NoCarrier);
            }
            return;
        case Verb::Dial:
            // An H earlier on the same line has already returned the modem to command mode, so
            // "ATHD555" can dial out of a held call.
            if (state_ != ModemState::Command) {
                result(Result::Error);
            } else {
                dial(c, now_ms);
            }
            return;
        }
    }
    result(Result::Ok);
}

void Modem::dial(const AtCommand& cmd, long now_ms) {
    // "ATD555;" followed by "ATD1234" dials 5551234.
    std::string number = pending_digits_ + cmd.number;
    if (cmd.stay_in_command_mode) {
        // On this error the digits gathered before are kept as they were.
        if (number.size() > kMaxPendingDigits) {
            result(Result::Error);
            return;
        }
        pending_digits_ = std::move(number);
        result(Result::Ok);
        return;
    }
    pending_digits_.clear();
    const PhoneEntry* entry = book_.find(number);
    if (entry) {
        callee_ = *entry;
    } else {
        callee_.reset();
    }
    state_ = ModemState::Dialing;
    // Each comma adds S8 seconds: two of them at S8 = 2 add 4000 ms to kDialMs before scaling.
    dial_due_ms_ = now_ms + scaled(kDialMs + 1000L * cmd.pauses * current_.s[kCommaPauseS]);
    const bool silent = callee_ && callee_->callee == Callee::Silent;
    // Counted from the command, so dialling and pauses use up part of S7. A silent callee gets no
    // deadline, and the call lasts until a key or a hang-up ends it.
    carrier_deadline_ms_ = silent ? -1 : now_ms + scaled(1000L * current_.s[kCarrierWaitS]);
}

// Dials without a typed command, through the same parser. False, with nothing changed, for a bad
// dial string, one ending in ";", or a modem not in command mode.
bool Modem::dial_now(std::string_view dial_string, long now_ms) {
    std::string command(1, 'D');  // built piece by piece: GCC 12 at -O3 warns falsely on "D" + string
    command += dial_string;
    const AtLine line = parse_at_line(command);
    if (!line.ok || line.commands.size() != 1 || line.commands[0].stay_in_command_mode) return false;
    if (state_ != ModemState::Command) return false;
    dial(line.commands[0], now_ms);
    // From here until the call connects or ends, typed bytes are dropped instead of giving it up.
    hold_computer_ = true;
    return true;
}

void Modem::place_call(long /*now_ms*/) {
    if (!callee_) return;  // a number nobody has: it rings until S7
    switch (callee_->callee) {
    case Callee::Busy: end_call(Result::Busy); break;
    case Callee::NoCarrier: end_call(Result::NoCarrier); break;
    // The state stays Dialing: NoAnswer ends at the carrier deadline, while Silent has none.
    case Callee::NoAnswer:
    case Callee::Silent: break;
    case Callee::Endpoint:
    case Callee::Modem:
        state_ = ModemState::Calling;
        call_endpoint_ = callee_->callee == Callee::Modem ? "tcp:" + callee_->endpoint : callee_->endpoint;
        // The modem opens nothing itself: whoever takes the request makes the connection and
        // reports through call_reached(). No timer runs in Calling.
        requests_.push_back(LineRequest::Call);
        break;
    }
}

void Modem::call_reached(bool reached, long now_ms) {
    if (state_ != ModemState::Calling || !callee_) {
        // The call was given up while the connection was being made, so the line that has just
        // opened must be closed again.
        if (reached) requests_.push_back(LineRequest::HangUp);
        return;
    }
    const long speed = callee_->speed_bps > 0 ? callee_->speed_bps : config_.speed_bps;
    if (!reached) {
        // A modem that is already in a call does not take another: its line
        // refuses the connection, which is the busy tone.
        end_call(callee_->callee == Callee::Modem ? Result::Busy : Result::NoCarrier);
        return;
    }
    // A plain endpoint exchanges no signals, so reaching it is already the connection.
    if (callee_->callee == Callee::Endpoint) {
        connected(speed, now_ms);
        return;
    }
    state_ = ModemState::AwaitAnswer;
    call_speed_bps_ = speed;
    signal_.clear();
    for_line_ += std::string(kCallSignal) + std::to_string(speed) + "\r";
}

void Modem::from_line(std::string_view bytes, long now_ms) {
    switch (state_) {
    case ModemState::Online: for_computer_ += bytes; return;
    case ModemState::Ringing:
        for (const char ch : bytes) {
            long speed = 0;
            if (read_signal(signal_, ch, kCallSignal, speed)) {
                caller_is_modem_ = true;
                caller_speed_bps_ = speed;
            }
        }
        return;
    case ModemState::AwaitAnswer:
        for (size_t i = 0; i < bytes.size(); ++i) {
            long speed = 0;
            if (!read_signal(signal_, bytes[i], kAnswerSignal, speed)) continue;
            // The slower side decides: a call at 9600 answered with 2400 connects at 2400.
            connected(std::min(speed, call_speed_bps_), now_ms);
            // What came behind the signal in the same chunk is already data, and belongs after the
            // CONNECT that connected() has just queued.
            for_computer_ += bytes.substr(i + 1);
            return;
        }
        return;
    default:
        // On hook, or the call held in command mode: what the far end
        // sends meanwhile is lost.
        return;
    }
}

void Modem::incoming_call(long now_ms) {
    if (state_ != ModemState::Command) {
        requests_.push_back(LineRequest::HangUp);
        return;
    }
    state_ = ModemState::Ringing;
    current_.s[kRingCount] = 0;
    caller_is_modem_ = false;
    caller_speed_bps_ = 0;
    signal_.clear();
    // Unset before the first ring, because ring() sets the answering time only when there is none.
    answer_at_ms_ = -1;
    ring(now_ms);
}

void Modem::ring(long now_ms) {
    uint8_t& count = current_.s[kRingCount];
    // Stops at 255, since wrapping to 0 would start the count for S0 over.
    if (count < 255) ++count;
    result(Result::Ring);
    next_ring_ms_ = now_ms + scaled(kRingPeriodMs);
    const uint8_t rings = current_.s[kRingsToAnswer];
    // S0 = 0 leaves answering to ATA. The test for an unset time keeps later rings from pushing
    // the answer back.
    if (rings > 0 && count >= rings && answer_at_ms_ < 0) answer_at_ms_ = now_ms + scaled(kRingSoundMs);
}

void Modem::answer(long now_ms) {
    long speed = config_.speed_bps;
    if (caller_is_modem_) {
        // The agreed speed is sent back, so both modems report the same: 9600 here and a caller at
        // 2400 give 2400 on each side.
        speed = std::min(speed, caller_speed_bps_);
        for_line_ += std::string(kAnswerSignal) + std::to_string(speed) + "\r";
    }
    connected(speed, now_ms);
}

// These states still count as an open line, so a HangUp request is queued although the far end has
// already closed.
void Modem::line_closed(long /*now_ms*/) {
    switch (state_) {
    case ModemState::Online:
    case ModemState::OnlineCommand:
    case ModemState::AwaitAnswer: end_call(Result::NoCarrier); break;
    case ModemState::Ringing: hang_up(); break;  // the caller gave up: the rings stop
    default: break;
    }
}

// The next computer finds the stored profile and no leftover output. Queued requests are kept, so
// the hang-up of a call in progress still goes out.
void Modem::computer_gone(long /*now_ms*/) {
    hang_up();
    pending_digits_.clear();
    current_ = config_.profile;
    collector_.reset();
    for_computer_.clear();
}

void Modem::tick(long now_ms) {
    switch (state_) {
    case ModemState::Online:
        if (pluses_ == 3 && now_ms >= escape_at_ms_) {
            state_ = ModemState::OnlineCommand;
            pluses_ = 0;
            escape_at_ms_ = -1;
            // A command half typed while the phone rang, before an automatic answer, must not run
            // into the first one typed now.
            collector_.reset();
            result(Result::Ok);
        }
        break;
    case ModemState::Dialing:
        if (dial_due_ms_ >= 0 && now_ms >= dial_due_ms_) {
            // Unset so that the call is placed once, though unanswered numbers stay in Dialing.
            dial_due_ms_ = -1;
            place_call(now_ms);
        }
        // The state is tested again because place_call() may have ended the call or moved on to
        // Calling.
        if (state_ == ModemState::Dialing && carrier_deadline_ms_ >= 0 && now_ms >= carrier_deadline_ms_)
            end_call(Result::NoCarrier);
        break;
    case ModemState::AwaitAnswer:
        // The deadline is set here without a test: only a silent callee lacks one, and it does not
        // get this far.
        if (now_ms >= carrier_deadline_ms_) end_call(Result::NoCarrier);
        break;
    case ModemState::Ringing:
        if (answer_at_ms_ >= 0 && now_ms >= answer_at_ms_) {
            answer(now_ms);
        } else if (next_ring_ms_ >= 0 && now_ms >= next_ring_ms_) {
            ring(now_ms);
        }
        break;
    default: break;
    }
}

// The counterpart of tick(): a timer acted on there must be reported here, or a caller sleeping
// until this time would act on it late. Negative when no timer runs.
long Modem::next_deadline_ms() const {
    switch (state_) {
    case ModemState::Online: return pluses_ == 3 ? escape_at_ms_ : -1;
    case ModemState::Dialing: return earliest(dial_due_ms_, carrier_deadline_ms_);
    case ModemState::AwaitAnswer: return carrier_deadline_ms_;
    case ModemState::Ringing: return earliest(answer_at_ms_, next_ring_ms_);
    default: return -1;
    }
}

}  // namespace korvan::modem
