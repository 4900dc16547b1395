// The error numbers the peer answers with, their texts, and the "E" blocks
// that carry them: volume and translation failures mapped onto the numbers
// of the shared error table that only the companion machine raises.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "translate.h"
#include "volume.h"

namespace korvan::peer {

// Numbers and, through the shared table, severities: W keeps the link up,
// S makes the master close the session.
namespace peer_error {
constexpr int kRefusedPair = 103;      // W: no translation for the pair of formats
constexpr int kNotEncodable = 104;     // S: a listing entry does not fit the agreed encoding
constexpr int kStopped = 105;          // W: the master answered "N" to a progress message
constexpr int kBadName = 107;          // S: a name the volume cannot hold
constexpr int kUnexpected = 112;       // S: a malformed request or an answer out of turn
constexpr int kRefusedIdentity = 113;  // S: wrong password, or a request before identification
constexpr int kMalformedInput = 115;   // W: the document is not of its format
constexpr int kTooLarge = 125;         // W: the file or the translation passes the peer's bound
constexpr int kNoSuchFolder = 126;     // W: a folder id or volume the peer does not know
constexpr int kNoSuchFile = 127;       // W: a file that is not in its folder
constexpr int kHostFailure = 129;      // S: the host folder could not be read or written
}  // namespace peer_error

// A failure of one request: the number and the text for the "E" block.
class PeerFailure : public std::runtime_error {
public:
    PeerFailure(int number, const std::string& text) : std::runtime_error(text), number_(number) {}
    int number() const { return number_; }

private:
    int number_;
};

int error_number_for(VolumeError::Reason reason);
int error_number_for(TranslateError::Reason reason);

// "W", "S" or "F" for the number's severity in the shared table.
char severity_letter(int number);

// The data of an "E" block: number (big-endian), severity letter, text cut
// to 255 characters.
std::string error_block_data(int number, std::string_view text);

// Sends the "E" block; unwinds as blksend does.
void send_peer_error(int number, std::string_view text);

}  // namespace korvan::peer
