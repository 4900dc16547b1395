// The Ports dialog as a user meets it in a real terminal, on a folder made
// to look like /dev (a pseudo-terminal stands in for a USB adapter with its
// by-id name): the adapter picked for COM1 with RTS/CTS, its file written
// beside the settings, the home screen and the connection dialog naming
// where COM1 leads; the next run finding the choice again; a malformed file
// told at the start and its choice left out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/endpoint.h"
#include "support/testenv.h"
#include "support/tmux_session.h"

namespace korvan::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCursor = "\u25ba";  // a list's cursor
constexpr const char* kById = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";

class PortsInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        std::string error;
        adapter = open_endpoint("pty", 9600, error);
        ASSERT_TRUE(adapter) << error;
        fs::create_directories(dev.file("serial/by-id"));
        fs::create_symlink(adapter->describe(), dev.file("ttyUSB0"));
        fs::create_symlink("../../ttyUSB0", dev.file(std::string("serial/by-id/") + kById));
    }
    void TearDown() override { endpoint_reset(); }

    // korvan on the fake machine, in the pane's folder, as often as the
    // shell line runs it.
    std::string korvan() const {
        return "env -u KXPASSWORD -u KXCOM1 -u KXCOM2 KXDEVDIR=" + dev.path() + " KXSYSTTY=" + sys.path() + " " +
               bin_dir() + "/korvan 2>>" + dir.file("err");
    }
    void openPorts() const {
        t.keys("F10");
        t.keys("p");
        t.keys("o");  // Options, Ports
        ASSERT_TRUE(t.shows("Kept in KORVAN.PRT")) << t.pane();
    }

    TempDir dir, dev, sys;
    TmuxSession t;
    std::unique_ptr<Endpoint> adapter;
};

TEST_F(PortsInTmux, TheAdapterPickedForCom1IsKeptAndFoundAgain) {
    const std::string byIdPath = dev.file(std::string("serial/by-id/") + kById);
    ASSERT_TRUE(
        t.launch(dir.path(), korvan() + "; echo first=$?; read next; " + korvan() + "; echo second=$?; exec cat"));
    ASSERT_TRUE(t.shows("COM1 at 57600 bit/s: /dev/ttyS0")) << t.pane();
    openPorts();
    EXPECT_TRUE(t.shows(std::string(kCursor) + "COM1")) << t.pane();
    EXPECT_TRUE(t.shows("The default: /dev/ttyS0")) << t.pane();
    EXPECT_TRUE(t.shows("USB adapter  usb-FTDI")) << t.pane();
    t.keys("Tab");   // the device list
    t.keys("Down");  // the adapter
    ASSERT_TRUE(t.shows("COM1: " + byIdPath.substr(0, 40))) << "kept by its stable name\n" << t.pane();
    t.keys("M-r");  // RTS/CTS
    ASSERT_TRUE(t.shows("[X] RTS/CTS")) << t.pane();
    t.keys("Enter");
    ASSERT_TRUE(t.shows("Kept in KORVAN.PRT", false)) << t.pane();
    EXPECT_NE(read_file(dir.file("KORVAN.PRT")).find("\nCOM1 " + byIdPath + " rtscts\n"), std::string::npos)
        << read_file(dir.file("KORVAN.PRT"));
    EXPECT_TRUE(t.shows("COM1 at 57600 bit/s: ...B_UART_A1B2C3-if00-port0")) << "the summary names it\n" << t.pane();
    t.keys("M-c");  // the Connection button
    ASSERT_TRUE(t.shows("Connection settings")) << t.pane();
    EXPECT_TRUE(t.shows("COM1 usb-FTDI_ ")) << "the port list names it\n" << t.pane();
    t.keys("Escape");
    ASSERT_TRUE(t.shows("Connection settings", false)) << t.pane();
    t.keys("M-q");
    ASSERT_TRUE(t.shows("first=0")) << t.pane();

    // The next run reads the file: COM1 leads to the adapter with RTS/CTS;
    // another port shown and the dialog cancelled leave the file alone.
    const std::string saved = read_file(dir.file("KORVAN.PRT"));
    t.keys("Enter");
    ASSERT_TRUE(t.shows("...B_UART_A1B2C3-if00-port0")) << t.pane();
    openPorts();
    EXPECT_TRUE(t.shows("[X] RTS/CTS")) << t.pane();
    t.keys("Down");  // COM2
    ASSERT_TRUE(t.shows("COM2: /dev/ttyS1")) << t.pane();
    EXPECT_TRUE(t.shows("[ ] RTS/CTS")) << t.pane();
    t.keys("Escape");
    ASSERT_TRUE(t.shows("Kept in KORVAN.PRT", false)) << t.pane();
    EXPECT_EQ(read_file(dir.file("KORVAN.PRT")), saved);
    t.keys("M-q");
    EXPECT_TRUE(t.shows("second=0")) << t.pane();
    EXPECT_EQ(read_file(dir.file("err")), "");
}

TEST_F(PortsInTmux, AMalformedFileIsToldAtTheStartAndItsChoiceLeftOut) {
    std::ofstream(dir.file("KORVAN.PRT")) << "COM1 " << dev.file("ttyUSB0") << "\nCOM7 /dev/ttyS0\n";
    ASSERT_TRUE(t.launch(dir.path(), korvan() + "; echo exit=$?; exec cat"));
    ASSERT_TRUE(t.shows("KORVAN.PRT line 2: \"COM7\" is not one of COM1-COM4")) << t.pane();
    t.keys("Enter");
    ASSERT_TRUE(t.shows("COM1 at 57600 bit/s: /dev/ttyS0")) << t.pane();
    t.keys("M-q");
    EXPECT_TRUE(t.shows("exit=0")) << t.pane();
}

}  // namespace
}  // namespace korvan::test
