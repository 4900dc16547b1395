// The remote client against a scripted far end: settings for a cable link on
// COM1 joined to the test wire, a short clock tick, a working directory of
// its own for the log, and the wire form of entries written out here so
// that decoding is checked against an independent encoder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fs/fsutil.h"
#include "remote/far_end.h"
#include "support/testenv.h"
#include "support/wire.h"

namespace korvan::test {

// An entry as the host puts it on the wire.
struct WireEntry {
    int kind = 1;
    uint16_t number = 0;
    uint32_t id = 0;
    uint32_t size = 0;
    std::string name;
    std::string type = "TEXT", creator = "ttxt", extra = "xtra";
};
std::string encodeFor(uint16_t version, const WireEntry& e);

// Big-endian 16 bits, as the request header carries them.
std::string big16(uint16_t v);

class RemoteTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets fs.request (and arg) and calls remoteRequest; an open first joins
    // COM1 to the wire again, since closing the port gives its end up.
    int request(FsContext& fs, uint16_t code, uint32_t arg = 0);
    // Opens `remote` against `open`, then lets `more` continue the script.
    void startHost(const HostOpen& open, std::function<void(FarEnd&)> more = {});
    // A cable open with version 1280, block size `blockBytes` and these
    // listings.
    static HostOpen plainOpen(std::vector<std::string> contents = {}, int blockBytes = 4096);

    TempDir tmp_;
    LinePair line_;
    FarEnd far_{line_.testEnd};
    FsContext remote_;

private:
    std::string savedCwd_;
};

}  // namespace korvan::test
