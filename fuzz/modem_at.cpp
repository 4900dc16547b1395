// Fuzz target: the modem's AT command reader. The input is parsed as the
// text of one command line, and typed byte by byte into a modem whose clock
// moves with every byte, so the collector, the parser and the commands they
// run meet arbitrary input; nothing may run past its bounds.
#include <cstdint>
#include <string>
#include <string_view>

#include "modem/at_parser.h"
#include "modem/modem.h"
#include "modem/phone_book.h"

namespace {

const korvan::modem::PhoneBook& book() {
    static const korvan::modem::PhoneBook b = [] {
        korvan::modem::PhoneBook book;
        std::string error;
        for (const char* n : {"1=busy", "2=no-carrier", "3=no-answer", "4=silent"}) book.add(n, error);
        return book;
    }();
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input, so that the sanitizer sees any overrun.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const korvan::modem::AtLine line = korvan::modem::parse_at_line(text);
    if (line.ok && line.commands.size() > text.size()) __builtin_trap();

    korvan::modem::CommandCollector collector;
    for (const uint8_t b : text) {
        collector.add(b, '\r', 8);
        if (collector.text().size() > korvan::modem::kMaxCommandChars) __builtin_trap();
    }

    korvan::modem::ModemConfig config;
    config.time_scale = 0.001;
    korvan::modem::Modem modem(config, book());
    long now = 0;
    for (const uint8_t b : text) {
        // The byte's low bits decide how long the modem was left alone.
        now += b & 0x0F;
        modem.tick(now);
        modem.from_computer(std::string_view(reinterpret_cast<const char*>(&b), 1), now);
        while (modem.take_request()) modem.call_reached(false, now);
        // What one byte makes the modem write is bounded: its echo, and for
        // a carriage return at most thirteen register values ("S0?" in a
        // line of 40) and a result.
        if (modem.take_for_computer().size() > 128) __builtin_trap();
    }
    return 0;
}
