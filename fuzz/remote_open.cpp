// Fuzzes what the remote client makes of a host's answers: the session
// start is acknowledged, and from the answer to the identification on the
// input is the host's script of frames and bytes (fuzz/support/scripted_line.h),
// read by an open (identification, parameters, both listings) and, when it
// succeeds, a change of folder, the next drive and the close. Once the
// script has run out the host hangs up, so that every wait ends. The lists
// an answer builds must stay within their bounds and keep their cursors on
// their own entries.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conn/settings.h"
#include "conn/status.h"
#include "fs/remotefs.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/clock.h"
#include "platform/ui/headless.h"
#include "support/run_folder.h"
#include "support/scripted_line.h"

using namespace korvan;

namespace {

// The host: ACK to the master's ENQ, then the script; once it has run out,
// the line is closed.
class Host : public fuzz::ScriptedLine {
public:
    using ScriptedLine::ScriptedLine;

private:
    std::optional<int> turn() override {
        const std::string written = takeWritten();
        if (!synced_) {
            // The master drains the line before its ENQ: nothing comes
            // before it has asked.
            if (written.find(static_cast<char>(ENQ)) != std::string::npos) {
                put(std::string(1, static_cast<char>(ACK)));
                synced_ = true;
            }
            return std::nullopt;
        }
        if (!nextStep(written)) hangUp();
        return std::nullopt;
    }

    bool synced_ = false;
};

bool holds(const FsList& list, const FsEntry* entry) {
    if (!entry) return true;
    for (const FsEntry& e : list)
        if (&e == entry) return true;
    return false;
}

void checkLists(const FsContext& fs) {
    for (const FsList* list : {&fs.path, &fs.contents})
        for (const FsEntry& e : *list)
            if (e.name.size() > kMaxNameLength) __builtin_trap();
    if (!holds(fs.path, fs.pathTail) || !holds(fs.contents, fs.contentsCursor)) __builtin_trap();
}

int request(FsContext& fs, uint16_t code, uint32_t arg = 0) {
    fs.request = code;
    fs.arg = arg;
    const int error = remoteRequest(fs);
    checkLists(fs);
    return error;
}

// A folder the contents list, else the drive: where a change of folder goes.
uint32_t someFolder(const FsContext& fs) {
    for (const FsEntry& e : fs.contents)
        if (e.kind != kFileEntry) return e.id;
    return fs.path.first() ? fs.path.first()->id : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::pinArtifactPrefix(argc, argv);
    ::setenv("KXTICKMS", fuzz::kTickMs, 1);
    clock_reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::ScratchFolder work("remote");
    const fuzz::InFolder in(work.path());
    headless::reset();
    theSettings = {};
    theSettings.link_role = kLinkMaster;
    theSettings.via = kViaCable;
    theSettings.port = 1;
    theSettings.speed = 8;
    theSettings.driver = kDriverUart;
    theSettings.remote_kind = kRemoteMacintosh;
    std::strncpy(theSettings.password, "secret", sizeof theSettings.password - 1);
    theLink.reset();
    theStopRequest.reset();
    thePeer.reset();
    {
        Host host(data, size);
        set_key_source(&host);
        FsContext fs;
        fs.server = FsServer::Remote;
        if (request(fs, kFsOpen) == 0) {
            request(fs, kFsEnterDir, someFolder(fs));
            request(fs, kFsNextDrive);
        }
        request(fs, kFsClose);
        set_key_source(nullptr);
        if (com_is_open()) __builtin_trap();
    }
    return 0;
}
