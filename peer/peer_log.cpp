// The peer's log file.
#include "peer_log.h"

#include "platform/format.h"

namespace korvan::peer {

bool PeerLog::open(const std::string& path) {
    file_.reset(std::fopen(path.c_str(), "w"));
    return file_ != nullptr;
}

void PeerLog::line(std::string_view text) {
    if (!file_) return;
    // The log is a record for the user, never a reason to stop serving:
    // a line that cannot be written is lost.
    (void)std::fwrite(text.data(), 1, text.size(), file_.get());
    (void)std::fputc('\n', file_.get());
    // Each line reaches the file at once, so that a test or a user reading
    // it while the peer runs (or after it was killed) sees everything.
    (void)std::fflush(file_.get());
}

std::string PeerLog::shown(std::string_view bytes, size_t max_chars) {
    std::string out;
    for (unsigned char c : bytes) {
        if (out.size() >= max_chars) {
            out += "...";
            break;
        }
        if (c >= 0x20 && c < 0x7F && c != '\\') out += static_cast<char>(c);
        else out += strprintf("\\x%02X", c);
    }
    return out;
}

}  // namespace korvan::peer
