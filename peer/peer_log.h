// What the peer did, line by line, in the file named by --log; nothing is
// written when no file is named. Never the password.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace korvan::peer {

class PeerLog {
public:
    PeerLog() = default;
    // Opens (replacing) the file; false with errno set when it cannot.
    bool open(const std::string& path);
    bool is_open() const { return file_ != nullptr; }
    void line(std::string_view text);
    // The message bytes as text: printable ASCII as is, others as \xHH,
    // cut after `max_chars` characters of output.
    static std::string shown(std::string_view bytes, size_t max_chars = 60);

private:
    struct Closer {
        void operator()(std::FILE* f) const { (void)std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace korvan::peer
