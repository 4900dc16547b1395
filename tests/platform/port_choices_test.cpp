// The ports file: what it reads, each malformed line refused with its
// number and why, its own text read back as written, and its load and save
// beside the settings; the device each COM port then stands for, with the
// environment first.
#include "platform/port_choices.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/bios.h"
#include "support/testenv.h"

namespace korvan::test {
namespace {

// Checks the parser, the formatter and the stored choices against one another. A PortTable is
// indexed by port number less one, so table[1] belongs to COM2. port_choices_load() fixes the path
// that a later port_choices_save() writes to, and the stored table then steers the com_ and bios_
// queries unless KXCOMn is set. That state and the variables are process-wide, so the fixture
// clears them around each test and provides a fresh folder for files.
class PortChoicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        port_choices_reset();
        for (int n = 1; n <= 4; ++n) ::unsetenv(("KXCOM" + std::to_string(n)).c_str());
    }
    void TearDown() override {
        port_choices_reset();
        ::unsetenv("KXCOM2");
    }
    TempDir dir;
};

TEST_F(PortChoicesTest, ReadsEachPortsDeviceAndOption) {
    PortTable table;
    std::string error;
    // The text mixes a comment, a blank line, a tab, lower case, both line endings and ports out
    // of order; COM3 is left out and must keep its default choice.
    ASSERT_TRUE(parse_port_table("# mine\r\n\n  com2\t/dev/ttyUSB0  rtscts\nCOM4 tcp:localhost:2000\r\nCOM1 pty\n",
                                 table, error))
        << error;
    EXPECT_EQ(table[0], (PortChoice{"pty", false}));
    EXPECT_EQ(table[1], (PortChoice{"/dev/ttyUSB0", true}));
    EXPECT_EQ(table[2], PortChoice{});
    EXPECT_EQ(table[3], (PortChoice{"tcp:localhost:2000", false}));

    PortTable again;
    ASSERT_TRUE(parse_port_table(format_port_table(table), again, error)) << error;
    EXPECT_EQ(again, table) << "the written text reads back as it was";
}

TEST_F(PortChoicesTest, AMalformedLineIsRefusedWithItsNumberAndTheTableKept) {
    struct Case {
        std::string text;
        const char* error;
    };
    // The zero-byte text needs its explicit length: 15 characters, the zero and the newline make
    // 17, and without it the string would end at the zero. The over-long file is nothing but
    // newlines, so its size is the one thing to refuse.
    const Case cases[] = {
        {"COM5 /dev/ttyS0\n", "line 1: \"COM5\" is not one of COM1-COM4"},
        {"COM1 /dev/ttyS0\n\nCOM1 /dev/ttyS1\n", "line 3: COM1 is named twice"},
        {"COM2\n", "line 1: COM2 names no device"},
        {"COM2 ttyS0\n", "line 1: \"ttyS0\" is not a device path, pty, tcp:HOST:PORT or listen:[HOST:]PORT"},
        {"COM2 exec:rm\n", "line 1: \"exec:rm\" is not a device path, pty, tcp:HOST:PORT or listen:[HOST:]PORT"},
        {"COM2 /dev/ttyS0 xonxoff\n", "line 1: \"xonxoff\" is not an option of a port (rtscts)"},
        {"COM2 /dev/tty\x01S0\n",
         "line 1: \"/dev/tty\x01S0\" is not a device path, pty, tcp:HOST:PORT or listen:[HOST:]PORT"},
        {std::string("COM2 /dev/ttyS0\0\n", 17), "line 1: holds a zero byte"},
        {"# long\nCOM1 /" + std::string(400, 'x') + "\n", "line 2: longer than 300 characters"},
        {std::string(kPortsFileMaxBytes + 1, '\n'), "longer than 4096 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        PortTable table;
        // A device that none of the texts names, so that a table written to or cleared would show.
        table[0].device = "/dev/ttyUSB3";
        std::string error;
        EXPECT_FALSE(parse_port_table(c.text, table, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(table[0].device, "/dev/ttyUSB3") << "nothing taken from a malformed file";
    }
}

TEST_F(PortChoicesTest, SavedChoicesLeadThePortsAndTheEnvironmentComesFirst) {
    const std::string path = dir.file("KORVAN.PRT");
    std::string error;
    ASSERT_TRUE(port_choices_load(path, error)) << "a missing file is no choice made: " << error;
    EXPECT_EQ(com_endpoint_name(2), "/dev/ttyS1");

    PortTable table;
    table[1] = {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", true};
    ASSERT_TRUE(port_choices_save(table, error)) << error;
    // Forgetting the choices in memory means that the next load has to get them from the file.
    port_choices_reset();
    ASSERT_TRUE(port_choices_load(path, error)) << error;
    EXPECT_EQ(port_choices(), table);
    EXPECT_EQ(com_endpoint_name(2), table[1].device);
    EXPECT_TRUE(com_rts_cts(2));
    EXPECT_FALSE(com_rts_cts(1));
    EXPECT_NE(bios_com_base(2), 0) << "a picked device configures the port";
    EXPECT_FALSE(com_from_environment(2));

    ::setenv("KXCOM2", "tcp:localhost:2000", 1);
    EXPECT_EQ(com_endpoint_name(2), "tcp:localhost:2000");
    EXPECT_TRUE(com_from_environment(2));

    // A malformed file is told with its path and line, and gives no choice.
    std::ofstream(path) << "COM1 /dev/ttyS0\nCOM9 /dev/ttyS1\n";
    EXPECT_FALSE(port_choices_load(path, error));
    EXPECT_EQ(error, path + " line 2: \"COM9\" is not one of COM1-COM4");
    // The choices loaded earlier are dropped, not kept, when the file is refused.
    EXPECT_EQ(port_choices(), PortTable{});

    // A save that cannot be written leaves the choices as they were.
    ASSERT_TRUE(port_choices_load(dir.file("no/such/folder/KORVAN.PRT"), error));
    // The load above succeeded because the file is missing, and it also set the path that this
    // save fails to write.
    error.clear();
    EXPECT_FALSE(port_choices_save(table, error));
    EXPECT_NE(error.find("no/such/folder/KORVAN.PRT"), std::string::npos) << error;
    EXPECT_EQ(port_choices(), PortTable{});

    // Something that is not a file is not read.
    ASSERT_EQ(::mkdir(dir.file("KORVAN.DIR").c_str(), 0755), 0);
    EXPECT_FALSE(port_choices_load(dir.file("KORVAN.DIR"), error));
}

}  // namespace
}  // namespace korvan::test
