// The settings and state of a KORVAN master on a cable link, for the suites
// that run the remote client.
#pragma once

namespace korvan::test {

// A master on a cable link through COM1 at 115200 bit/s with `password`, a
// short tick, the port closed, the link's state fresh with the connection
// layer's stop check installed as the program installs it, and no stop
// request pending.
void resetMasterOnCable(const char* password);

}  // namespace korvan::test
