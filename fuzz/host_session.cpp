// Fuzzes host mode's command loop as a caller who knows the password meets
// it: the caller starts the session with ENQ and identifies itself, then
// the input is its script of frames and bytes (fuzz/support/scripted_line.h).
// Host mode serves drive C:, a folder of its own laid out afresh for every
// run beside nothing else; whatever the caller sends, nothing may be written
// outside that folder, and host mode must end with its port closed and the
// hooks it installed taken away.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "conn/settings.h"
#include "conn/status.h"
#include "diag/log.h"
#include "fs/catalogue.h"
#include "fs/hostfs.h"
#include "link/msg.h"
#include "link/serial.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/ui/headless.h"
#include "support/run_folder.h"
#include "support/scripted_line.h"

using namespace korvan;
namespace stdfs = std::filesystem;

namespace {

constexpr char kPassword[] = "SECRET";
// What the file outside the drive holds: nothing host mode sends may carry it.
constexpr std::string_view kOutsideText = "Outside the drive: never to be sent.";

// The caller: ENQ while host mode waits for a session, its identification
// once the session is on, then the script; the cancel key once the script
// has run out, which ends host mode at its next wait.
class Caller : public fuzz::ScriptedLine {
public:
    using ScriptedLine::ScriptedLine;

private:
    enum class Phase { Call, Identify, Script, Done };

    std::optional<int> turn() override {
        const std::string written = takeWritten();
        if (written.find(kOutsideText) != std::string::npos) __builtin_trap();
        switch (phase_) {
        case Phase::Call:
            put(std::string(1, static_cast<char>(ENQ)));
            phase_ = Phase::Identify;
            return std::nullopt;
        case Phase::Identify:
            putFrame(kMsgIdentify, kPassword);
            phase_ = Phase::Script;
            return std::nullopt;
        case Phase::Script:
            if (nextStep(written)) return std::nullopt;
            phase_ = Phase::Done;
            return fuzz::kCancelKey;
        case Phase::Done: return fuzz::kCancelKey;
        }
        return std::nullopt;
    }

    Phase phase_ = Phase::Call;
};

// The folders of a run: the working directory (KORVAN.LOG), the one that
// holds drive C: and nothing else, and beside them a file that links in the
// drive lead to.
struct Folders {
    fuzz::ScratchFolder root{"host"};
    stdfs::path work = root.path() / "work", base = root.path() / "base", drive = base / "C";
    stdfs::path outside = root.path() / "OUTSIDE.TXT";
    Folders() {
        stdfs::create_directories(work);
        stdfs::create_directories(drive);
        ::setenv("KXDRIVES", ("C=" + drive.string()).c_str(), 1);
        ::setenv("KXTICKMS", fuzz::kTickMs, 1);
        clock_reset();
    }
    // Drive C: as every run finds it: two files, one of them longer than a
    // block, a folder with a file in it, and links that lead out of the
    // drive to the file and the folder beside it. The file outside is
    // written afresh too.
    void layOutDrive() const {
        stdfs::remove_all(drive);
        stdfs::create_directories(drive / "DOCS");
        std::ofstream(drive / "README.TXT") << "Files for the caller.\r\n";
        std::ofstream(drive / "DATA.BIN") << std::string(kHostBlockSize + 100, 'x');
        std::ofstream(drive / "DOCS" / "NOTE.TXT") << "A note.\r\n";
        std::ofstream(outside, std::ios::trunc) << kOutsideText;
        stdfs::create_symlink(outside, drive / "OUT.TXT");
        stdfs::create_symlink("../../OUTSIDE.TXT", drive / "DOCS" / "UP.TXT");
        stdfs::create_directory_symlink(root.path(), drive / "OUTDIR");
    }
    // Nothing but the drive beside it, nothing but the log in the working
    // directory, the file outside as it was, and in the drive no name a
    // request could not have made.
    void check() const {
        for (const auto& e : stdfs::directory_iterator(root.path()))
            if (e.path() != work && e.path() != base && e.path() != outside) __builtin_trap();
        for (const auto& e : stdfs::directory_iterator(base))
            if (e.path() != drive) __builtin_trap();
        for (const auto& e : stdfs::directory_iterator(work))
            if (e.path().filename() != "KORVAN.LOG") __builtin_trap();
        std::ifstream in(outside);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        if (text != kOutsideText) __builtin_trap();
        for (const auto& e : stdfs::recursive_directory_iterator(drive))
            if (!hostNameAcceptable(e.path().filename().string())) __builtin_trap();
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::pinArtifactPrefix(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Folders folders;
    const fuzz::InFolder in(folders.work);
    folders.layOutDrive();
    dos_reset();
    headless::reset();
    log_reset_run();
    settings_defaults();
    theSettings.link_role = kLinkHost;
    theSettings.via = kViaCable;
    theSettings.port = 1;
    theSettings.speed = 8;
    theSettings.driver = kDriverUart;
    std::snprintf(theSettings.password, sizeof theSettings.password, "%s", kPassword);
    theLink.reset();
    theStopRequest.reset();
    thePeer.reset();
    {
        Caller caller(data, size);
        set_key_source(&caller);
        FsContext context;
        hostRun(context, [] { return 0; });
        set_key_source(nullptr);
        if (com_is_open() || theLink.cancel_hook != nullptr || theLink.stop_check != nullptr) __builtin_trap();
    }
    folders.check();
    return 0;
}
