// Reading a whole local file into memory, never more than a bound: for the
// files a master sends and for its scripts.
#pragma once

#include <cstdint>
#include <string>

namespace korvan::peer {

enum class ReadOutcome {
    Read,
    CannotRead,  // errno tells why
    NotRegular,  // a device, folder or pipe where a regular file is asked for
    TooLarge,    // more than the bound
};

// Reads the file at `path` ("-": standard input) into `bytes`, reading at most
// one byte past `limit`. With `regular_only` anything but a regular file is
// refused before a byte is read, and so is a regular file whose size already
// passes the bound.
ReadOutcome read_bounded_file(const std::string& path, uint64_t limit, bool regular_only, std::string& bytes);

}  // namespace korvan::peer
