// AppleDouble files: building, reading, damaged files, and updates that keep
// other entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "appledouble.h"
#include "support/testenv.h"

using namespace korvan::peer;
using korvan::test::TempDir;

namespace {

const FinderCodes kText{fourcc("TEXT"), fourcc("ttxt")};
const FinderCodes kExcel{fourcc("XLS "), fourcc("XCEL")};

void put32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}

struct Entry {
    uint32_t id;
    std::string data;
};

// An AppleDouble file laid out by hand, entries in the order given.
std::string build(uint32_t magic, uint32_t version, const std::vector<Entry>& entries) {
    std::string s;
    put32(s, magic);
    put32(s, version);
    s.append(16, '\0');
    s.push_back(static_cast<char>(entries.size() >> 8));
    s.push_back(static_cast<char>(entries.size() & 0xFF));
    uint32_t offset = static_cast<uint32_t>(26 + 12 * entries.size());
    std::string data;
    for (const Entry& e : entries) {
        put32(s, e.id);
        put32(s, offset);
        put32(s, static_cast<uint32_t>(e.data.size()));
        offset += static_cast<uint32_t>(e.data.size());
        data += e.data;
    }
    return s + data;
}

std::string finder_info(const std::string& codes8) {
    std::string info = codes8;
    info.resize(32, '\0');
    return info;
}

void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

}  // namespace

TEST(AppleDouble, MadeFileHasTheStandardLayout) {
    const std::string f = make_appledouble(kExcel);
    ASSERT_EQ(f.size(), 26u + 12 + 32);
    EXPECT_EQ(f.substr(0, 8), std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8));
    EXPECT_EQ(f.substr(24, 2), std::string("\x00\x01", 2));
    EXPECT_EQ(f.substr(26, 12), std::string("\x00\x00\x00\x09\x00\x00\x00\x26\x00\x00\x00\x20", 12));
    EXPECT_EQ(f.substr(38, 8), "XLS XCEL");
    EXPECT_EQ(parse_appledouble(f), kExcel);
}

TEST(AppleDouble, ReadsFinderInfoWhereverItLies) {
    const std::string resource(300, 'r');
    EXPECT_EQ(parse_appledouble(
                  build(kAppleDoubleMagic, kAppleDoubleVersion2, {{2, resource}, {9, finder_info("TEXTttxt")}})),
              kText);
    EXPECT_EQ(parse_appledouble(build(kAppleDoubleMagic, kAppleDoubleVersion1, {{9, "TEXTttxt"}})), kText);
    // An empty entry shares no bytes, wherever it points.
    EXPECT_EQ(parse_appledouble(
                  build(kAppleDoubleMagic, kAppleDoubleVersion2, {{3, ""}, {9, finder_info("TEXTttxt")}, {4, ""}})),
              kText);
}

TEST(AppleDouble, DamagedFilesGiveNoCodes) {
    std::string sound = build(kAppleDoubleMagic, kAppleDoubleVersion2, {{9, finder_info("TEXTttxt")}});
    std::string beyond = sound;
    beyond[26 + 11] = 0x40;  // Finder Info length past the end of the file
    std::string many = sound;
    many[24] = 0x7F;  // entry count far beyond the table
    std::string shared =
        build(kAppleDoubleMagic, kAppleDoubleVersion2, {{2, std::string(40, 'r')}, {9, finder_info("TEXTttxt")}});
    shared[26 + 8 + 3] = 60;  // the fork's 40 bytes stretched over the Finder Info
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"empty", ""},
        {"header cut short", sound.substr(0, 20)},
        {"entry table cut short", sound.substr(0, 30)},
        {"AppleSingle magic", build(0x00051600, kAppleDoubleVersion2, {{9, finder_info("TEXTttxt")}})},
        {"unknown version", build(kAppleDoubleMagic, 0x00030000, {{9, finder_info("TEXTttxt")}})},
        {"entry beyond the file", beyond},
        {"too many entries", many},
        {"entries sharing bytes", shared},
        {"no Finder Info entry", build(kAppleDoubleMagic, kAppleDoubleVersion2, {{2, "fork"}})},
        {"Finder Info too short", build(kAppleDoubleMagic, kAppleDoubleVersion2, {{9, "TEXT"}})},
    };
    for (const Case& k : cases) EXPECT_EQ(parse_appledouble(k.file), std::nullopt) << k.what;
}

TEST(AppleDouble, ReplacingCodesKeepsOtherEntries) {
    const std::string fork = "resource fork bytes";
    const std::string with_info =
        build(kAppleDoubleMagic, kAppleDoubleVersion2, {{2, fork}, {9, finder_info("TEXTttxt")}});
    auto patched = replace_codes(with_info, kExcel);
    ASSERT_TRUE(patched);
    EXPECT_EQ(patched->size(), with_info.size());
    EXPECT_EQ(parse_appledouble(*patched), kExcel);
    EXPECT_NE(patched->find(fork), std::string::npos);

    auto added = replace_codes(build(kAppleDoubleMagic, kAppleDoubleVersion1, {{2, fork}}), kExcel);
    ASSERT_TRUE(added);
    EXPECT_EQ(parse_appledouble(*added), kExcel);
    EXPECT_EQ(added->substr(4, 4), std::string("\x00\x01\x00\x00", 4));  // version kept
    EXPECT_EQ(added->substr(24, 2), std::string("\x00\x02", 2));
    EXPECT_NE(added->find(fork), std::string::npos);

    EXPECT_EQ(replace_codes("not an AppleDouble file at all", kExcel), std::nullopt);
}

TEST(AppleDoubleFile, WriteThenRead) {
    TempDir dir;
    const std::string path = dir.file("._Report");
    EXPECT_EQ(read_appledouble_file(path), std::nullopt);
    ASSERT_TRUE(write_appledouble_file(path, kText));
    EXPECT_EQ(read_appledouble_file(path), kText);
    ASSERT_TRUE(write_appledouble_file(path, kExcel));
    EXPECT_EQ(read_appledouble_file(path), kExcel);
    EXPECT_EQ(korvan::test::read_file(path), make_appledouble(kExcel));
    // The temporary file the new contents went through is gone.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);
}

TEST(AppleDoubleFile, UpdateKeepsResourceForkAndReplacesDamage) {
    TempDir dir;
    const std::string fork(5000, 'f');
    const std::string path = dir.file("._Picture");
    write(path, build(kAppleDoubleMagic, kAppleDoubleVersion2, {{2, fork}, {9, finder_info("PICTttxt")}}));
    ASSERT_TRUE(write_appledouble_file(path, kText));
    std::string after = korvan::test::read_file(path);
    EXPECT_EQ(parse_appledouble(after), kText);
    EXPECT_NE(after.find(fork), std::string::npos);

    write(path, build(kAppleDoubleMagic, kAppleDoubleVersion2, {{2, fork}}));
    ASSERT_TRUE(write_appledouble_file(path, kText));
    after = korvan::test::read_file(path);
    EXPECT_EQ(parse_appledouble(after), kText);
    EXPECT_NE(after.find(fork), std::string::npos);

    write(path, "garbage");
    EXPECT_EQ(read_appledouble_file(path), std::nullopt);
    ASSERT_TRUE(write_appledouble_file(path, kText));
    EXPECT_EQ(korvan::test::read_file(path), make_appledouble(kText));
}

// Entries that all cover the same bytes would, copied one by one into a new
// layout, make a file many times the size of the old one: such a file is
// damaged and replaced, and the update never grows it.
TEST(AppleDoubleFile, OverlappingEntriesAreNotMultiplied) {
    TempDir dir;
    const std::string path = dir.file("._Bomb");
    constexpr size_t kEntries = 64;
    constexpr uint32_t kBytes = 200000;
    const uint32_t table_end = static_cast<uint32_t>(26 + 12 * kEntries);
    std::string s;
    put32(s, kAppleDoubleMagic);
    put32(s, kAppleDoubleVersion2);
    s.append(16, '\0');
    s.push_back(0);
    s.push_back(static_cast<char>(kEntries));
    for (size_t i = 0; i < kEntries; ++i) {
        put32(s, 2);
        put32(s, table_end);
        put32(s, kBytes);
    }
    s.append(kBytes, 'x');
    EXPECT_EQ(replace_codes(s, kText), std::nullopt);
    write(path, s);
    EXPECT_EQ(read_appledouble_file(path), std::nullopt);
    ASSERT_TRUE(write_appledouble_file(path, kText));
    EXPECT_EQ(korvan::test::read_file(path), make_appledouble(kText));
}
