// How the peer's failures become "E" blocks.
#include "peer_errors.h"

#include "link/errors.h"
#include "link/msg.h"

namespace korvan::peer {

namespace {
// Turns a failure's reason into a number, and a number with its text into the data of an "E"
// block. The severity letter is looked up from the number, so callers pass no severity of their
// own. The text limit counts bytes; with the two number bytes and the letter, the data is at most
// 258 bytes.
constexpr size_t kMaxErrorText = 255;
}  // namespace

int error_number_for(VolumeError::Reason reason) {
    switch (reason) {
    case VolumeError::Reason::NoSuchVolume:
    case VolumeError::Reason::NoSuchFolder: return peer_error::kNoSuchFolder;
    case VolumeError::Reason::NoSuchFile: return peer_error::kNoSuchFile;
    case VolumeError::Reason::BadName: return peer_error::kBadName;
    case VolumeError::Reason::HostFailure: return peer_error::kHostFailure;
    }
    return peer_error::kHostFailure;
}

int error_number_for(TranslateError::Reason reason) {
    switch (reason) {
    case TranslateError::Reason::Unsupported: return peer_error::kRefusedPair;
    case TranslateError::Reason::Malformed: return peer_error::kMalformedInput;
    case TranslateError::Reason::TooLarge: return peer_error::kTooLarge;
    case TranslateError::Reason::Stopped: return peer_error::kStopped;
    }
    return peer_error::kMalformedInput;
}

char severity_letter(int number) {
    // A severity other than 1 or 3 gives S, so the letter is one of three whatever the table
    // returns.
    switch (errorSeverityOf(number)) {
    case 1: return 'W';
    case 3: return 'F';
    default: return 'S';
    }
}

std::string error_block_data(int number, std::string_view text) {
    std::string data;
    // High byte first: 103 goes out as 00 67 hex.
    data += static_cast<char>((number >> 8) & 0xFF);
    data += static_cast<char>(number & 0xFF);
    data += severity_letter(number);
    data.append(text.substr(0, kMaxErrorText));
    return data;
}

void send_peer_error(int number, std::string_view text) {
    const std::string data = error_block_data(number, text);
    blksend('E', reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

}  // namespace korvan::peer
