// Transfers on the headless toolkit without a line: the two panes' contexts
// built by hand, a working directory of its own for the log, and a batch
// whose requests all fail at once (no block size was ever agreed), so that
// the naming pass and the dialogs can be followed through the log.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "conn/settings.h"
#include "conn/status.h"
#include "diag/log.h"
#include "fs/fsutil.h"
#include "link/errors.h"
#include "link/serial.h"
#include "platform/ui/headless.h"
#include "resources/control_record.h"
#include "support/fresh_session.h"
#include "support/testenv.h"
#include "xfer/formats.h"
#include "xfer/progress.h"
#include "xfer/transfer.h"
#include "xfer/transfer_dialogs.h"

namespace korvan::test {

inline FsEntry* addEntry(FsList& list, uint16_t kind, const std::string& name, uint32_t size = 100) {
    auto e = std::make_unique<FsEntry>();
    e->kind = kind;
    e->name = name;
    e->size = size;
    return list.append(std::move(e));
}

class XferTest : public ::testing::Test {
protected:
    void SetUp() override {
        char buf[4096];
        ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
        savedCwd_ = buf;
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        fresh_session();
        theSettings.check_names = 1;
        theSettings.auto_rename = 1;
        theSettings.replace_existing = 0;
        theSettings.direction = 1;
        int16_t unused = 0;
        SET_Controlling_Window(kControllingWindowId, unused);
        left.pathTail = addEntry(left.path, kDriveEntry, "C:");
        right.server = FsServer::Remote;
        right.pathTail = addEntry(right.path, kDriveEntry, "Macintosh HD");
    }
    void TearDown() override {
        xfer_status_close();
        log_reset_run();
        ASSERT_EQ(::chdir(savedCwd_.c_str()), 0);
    }

    // Every file of the source side selected, in listing order.
    TransferJob job(FormatId leftFormat, FormatId rightFormat, bool rightIsPc = false) {
        TransferJob j;
        j.left = &left;
        j.right = &right;
        j.rightIsPc = rightIsPc;
        j.leftFormat = leftFormat;
        j.rightFormat = rightFormat;
        const FsContext& source = theSettings.direction == 1 ? left : right;
        for (const FsEntry& e : source.contents) j.selection.push_back(&e);
        return j;
    }

    bool run(const TransferJob& j) {
        EXPECT_TRUE(xfer_status_open());
        return run_transfer(j);
    }

    std::string log() const { return read_file(dir_.file("KORVAN.LOG")); }
    // How often `text` occurs in the log.
    size_t inLog(const std::string& text) const {
        const std::string all = log();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    // The target names the transfer pass went through, in order, as the
    // log's "To:" lines show them with the target format's long name.
    std::vector<std::string> targets(FormatId targetFormat) const {
        std::vector<std::string> names;
        const std::string all = log();
        const std::string mark = "To: ";
        std::string tail = " (";
        tail += format_long_name(targetFormat, 32);
        tail += ")\r\n";
        for (size_t at = all.find(mark); at != std::string::npos; at = all.find(mark, at + 1)) {
            const size_t from = at + mark.size();
            const size_t end = all.find(tail, from);
            names.push_back(end == std::string::npos ? "<no format>" : all.substr(from, end - from));
        }
        return names;
    }

    FsContext left, right;

private:
    TempDir dir_;
    std::string savedCwd_;
};

}  // namespace korvan::test
