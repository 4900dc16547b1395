// The serial ports the machine is found to have, on a folder made to look
// like /dev: pseudo-terminals stand in for the adapters, by-id links lead to
// them as udev's do, and a ttyS node that is no UART is left out.
#include "platform/serial_ports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/endpoint.h"
#include "support/testenv.h"

namespace korvan::test {
namespace {

namespace fs = std::filesystem;

class FakeDev : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        for (auto& p : ptys) {
            p = open_endpoint("pty", 9600, error);
            ASSERT_TRUE(p) << error;
        }
        fs::create_directories(byId());
        // The adapters are links to pseudo-terminals: character devices, as
        // the real nodes are; ttyS0 answers no UART query.
        fs::create_symlink(ptys[0]->describe(), dev.file("ttyUSB0"));
        fs::create_symlink(ptys[1]->describe(), dev.file("ttyACM3"));
        fs::create_symlink(ptys[2]->describe(), dev.file("ttyS0"));
        fs::create_symlink(ptys[2]->describe(), dev.file("ttyS1"));
        // The kernel's word on the built-in ports: a 16550A behind ttyS1,
        // nothing behind ttyS0; a pseudo-terminal, asked itself, is no UART.
        fs::create_directories(sys.file("ttyS1"));
        std::ofstream(sys.file("ttyS1/type")) << "4\n";
        fs::create_directories(sys.file("ttyS0"));
        std::ofstream(sys.file("ttyS0/type")) << "0\n";
        ::setenv("KXSYSTTY", sys.path().c_str(), 1);
        fs::create_symlink(ptys[2]->describe(), dev.file("ttyUSBx"));  // not a port's name
        std::ofstream(dev.file("ttyUSB9")).put('\n');                  // not a device
        fs::create_symlink("../../ttyUSB0", byId() + "/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
        ::setenv("KXDEVDIR", dev.path().c_str(), 1);
        for (int n = 1; n <= 4; ++n) ::unsetenv(("KXCOM" + std::to_string(n)).c_str());
    }
    void TearDown() override {
        ::unsetenv("KXDEVDIR");
        ::unsetenv("KXSYSTTY");
        ::unsetenv("KXSERIALBYID");
        for (int n = 1; n <= 4; ++n) ::unsetenv(("KXCOM" + std::to_string(n)).c_str());
    }
    std::string byId() const { return dev.file("serial/by-id"); }
    TempDir dev, sys;
    std::unique_ptr<Endpoint> ptys[3];
};

TEST_F(FakeDev, FindsTheAdaptersWithTheirStableNames) {
    std::vector<SerialPortInfo> found = find_serial_ports();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].device, dev.file("ttyACM3"));
    EXPECT_EQ(found[0].kind, "USB modem");
    EXPECT_EQ(found[0].by_id, "");
    EXPECT_EQ(found[1].device, dev.file("ttyS1"));
    EXPECT_EQ(found[1].kind, "built-in");
    EXPECT_EQ(found[2].device, dev.file("ttyUSB0"));
    EXPECT_EQ(found[2].kind, "USB adapter");
    EXPECT_EQ(found[2].by_id, "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");

    // Without the kernel's word, the port itself is asked: a
    // pseudo-terminal does not answer as a UART.
    ::setenv("KXSYSTTY", dev.file("nowhere").c_str(), 1);
    found = find_serial_ports();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].device, dev.file("ttyUSB0"));

    // The by-id folder may be elsewhere; a folder that is missing names none.
    ::setenv("KXSERIALBYID", dev.file("nowhere").c_str(), 1);
    for (const SerialPortInfo& p : find_serial_ports()) EXPECT_EQ(p.by_id, "") << p.device;
}

TEST_F(FakeDev, EachComSaysWhereItLeadsAndWhetherItIsThere) {
    ::setenv("KXCOM1", dev.file("ttyUSB0").c_str(), 1);
    ::setenv("KXCOM2", dev.file("ttyUSB1").c_str(), 1);
    ::setenv("KXCOM3", "tcp:localhost:2000", 1);
    EXPECT_EQ(com_port_line(1), "COM1: " + dev.file("ttyUSB0"));
    EXPECT_EQ(com_port_line(2), "COM2: " + dev.file("ttyUSB1") + " is not connected");
    EXPECT_EQ(com_port_line(3), "COM3: tcp:localhost:2000");
    // A pty port names its pseudo-terminal once it is made, and before
    // says where it will be.
    ::setenv("KXCOM4", "pty", 1);
    endpoint_reset();
    const std::string notMade =
        "COM4: pty (a new pseudo-terminal in /dev/pts, made when the port opens; korvan prints its path)";
    EXPECT_EQ(com_port_line(4), notMade);
    std::string error;
    {
        const std::unique_ptr<Endpoint> made = open_endpoint("pty", 9600, error);
        ASSERT_TRUE(made) << error;
        EXPECT_EQ(com_port_line(4), "COM4: pty " + made->describe());
    }
    EXPECT_EQ(com_port_line(4), "COM4: pty " + pty_endpoint_path()) << "kept for the run once closed";
    EXPECT_NE(pty_endpoint_path(), "");

    // The same through the program, as a user lists them.
    const std::string command = "KXDEVDIR='" + dev.path() + "' KXSYSTTY='" + sys.path() + "' KXCOM1='" +
                                dev.file("ttyUSB0") + "' KXCOM2='" + dev.file("ttyUSB1") + "' " + bin_dir() +
                                "/korvan --list-ports >" + dev.file("out") + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string out = read_file(dev.file("out"));
    EXPECT_NE(out.find(dev.file("ttyUSB0") + "  (USB adapter, usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(dev.file("ttyACM3") + "  (USB modem)\n"), std::string::npos) << out;
    EXPECT_NE(out.find(dev.file("ttyS1") + "  (built-in)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("ttyS0"), std::string::npos) << out;
    EXPECT_NE(out.find("COM1: " + dev.file("ttyUSB0") + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("COM2: " + dev.file("ttyUSB1") + " is not connected\n"), std::string::npos) << out;
    EXPECT_NE(out.find(notMade + "\n"), std::string::npos) << out;
}

TEST(SerialPorts, AnEmptyMachineSaysSo) {
    TempDir dev;
    ::setenv("KXDEVDIR", dev.path().c_str(), 1);
    EXPECT_EQ(find_serial_ports().size(), 0u);
    EXPECT_EQ(list_ports_text().rfind("no serial ports found\n", 0), 0u) << list_ports_text();
    ::unsetenv("KXDEVDIR");
}

}  // namespace
}  // namespace korvan::test
