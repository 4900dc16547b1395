// The option table of the companion programs: how it finds an option and how
// it lays out the help text the programs print.
#include <gtest/gtest.h>

#include <string>

#include "option_table.h"

namespace korvan::options {
namespace {

using Row = OptionRow<int>;

constexpr Row kTable[] = {
    {"", "", "first:"},
    {"--rate", "BPS", "line rate\nin bit/s"},
    {"--a-very-long-name", "VALUE", "past the column"},
    {"", "", "second,\non two lines:"},
    {"--help", "", "this text"},
};

TEST(OptionTable, FindsOptionsByTheirWholeName) {
    EXPECT_EQ(find_option(kTable, "--rate"), &kTable[1]);
    EXPECT_EQ(find_option(kTable, "-h"), &kTable[4]) << "-h is --help";
    EXPECT_EQ(find_option(kTable, "--rat"), nullptr);
    EXPECT_EQ(find_option(kTable, ""), nullptr) << "a heading is no option";
    EXPECT_TRUE(kTable[1].takes_value());
    EXPECT_FALSE(kTable[4].takes_value());
}

TEST(OptionTable, HelpPutsEachOptionsTextAtTheColumn) {
    EXPECT_EQ(option_help(kTable, 16),
              "\nfirst:\n"
              "  --rate BPS    line rate\n"
              "                in bit/s\n"
              "  --a-very-long-name VALUE  past the column\n"
              "\nsecond,\non two lines:\n"
              "  --help        this text\n");
}

}  // namespace
}  // namespace korvan::options
