// The failure convention of the link and file layers: an error number with a
// severity and a text, and an unwind in one step to the one armed entry
// point, which receives an integer code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace korvan {

// The error last recorded.
struct ErrorState {
    uint16_t errorNo = 0;
    uint16_t errorSeverity = 0;  // 1 warning, 2 serious, 3 fatal
    char errorText[256] = {};    // at most 255 characters, NUL-terminated
    void reset() { *this = ErrorState{}; }
    // The text without its terminator.
    std::string_view text() const { return {errorText, ::strnlen(errorText, sizeof errorText)}; }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
extern ErrorState theError;

// The error numbers the program raises itself (the table in errors.cpp
// holds their severities; the text of number n is string resource 3000 + n).
enum ErrorNumber : int {
    kErrNoLocalRequest = 101,  // a request the local disks do not serve
    kErrNotServed = 102,       // a request the remote disks do not serve
    kErrCancelled = 105,       // by the user
    kErrShortWrite = 108,      // the transfer file was not written completely
    kErrDriveGone = 109,
    kErrNoMemory = 110,
    kErrMissingFile = 111,    // no longer in the list
    kErrRefused = 113,        // identification refused
    kErrMissingFolder = 114,  // no longer in the list
    kErrCannotOpen = 116,     // the transfer file could not be opened or created
    kErrNoModem = 117,
    kErrUnexpected = 119,  // an unexpected answer from the other computer
    kErrSessionEnded = 121,
    kErrPortFailed = 124,    // the serial port could not be opened
    kErrDiskError = 128,     // a local disk error; not in the table
    kErrCopiesDiffer = 132,  // a verified file came out different every time it was fetched
    kErrNoEncoding = 158,    // the other computer's protocol version
};

// Unwinding codes handed to the entry point; any other value is an error
// number raised directly.
enum UnwindCode : int {
    kRequestFailed = 1,  // severity 1: the request failed, the link stays up
    kCloseSession = 2,   // severity 2: the session is to be closed
    kLinkDead = 3,       // severity 3: the link is dead
    kPeerRestarted = 4,  // the peer sent ENQ while a block was awaited
};

// What travels from the raising site to the entry point. Deliberately not a
// std::exception, so that nothing in between catches it by accident.
struct Unwind {
    int code;
};

// Severity of an error number from the table (1 for a number not in it).
int errorSeverityOf(int number);

// Records the error: number, severity and text from the table; writes the
// trace note; returns the severity.
int localError(int number);
// Records the error carried by the data of a received "E" block.
int remoteError(const uint8_t* data, size_t length);
// Sends an "E" block for the number.
void sendError(int number);

// Writes the LongJump trace record and unwinds with `code`.
[[noreturn]] void unwindTo(const char* module, int position, int code);
// localError(number), then unwinds with the severity it returned.
[[noreturn]] void raiseError(const char* module, int position, int number);
// An entry point calls this when an unwind arrives: writes the SetJump record.
void caughtUnwind(const char* module, int position, int code);

}  // namespace korvan
