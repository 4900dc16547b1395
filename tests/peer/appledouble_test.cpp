// AppleDouble files: building, reading, damaged files, and updates that keep
// other entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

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

const std::string kZeroFiller(16, '\0');
const std::string kMacOsFiller = "Mac OS X        ";

// An AppleDouble file laid out by hand, entries in the order given.
std::string build(uint32_t magic, uint32_t version, const std::vector<Entry>& entries,
                  const std::string& filler = kZeroFiller) {
    std::string s;
    put32(s, magic);
    put32(s, version);
    s += filler;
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

uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

// The entries as the file's own table gives them, read here without the
// code under test.
std::vector<Entry> entries_of(const std::string& f) {
    std::vector<Entry> out;
    const size_t count = (static_cast<uint8_t>(f.at(24)) << 8) | static_cast<uint8_t>(f.at(25));
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 26 + 12 * i;
        out.push_back({get32(f, at), f.substr(get32(f, at + 4), get32(f, at + 8))});
    }
    return out;
}

std::vector<uint32_t> ids_of(const std::vector<Entry>& entries) {
    std::vector<uint32_t> ids;
    ids.reserve(entries.size());
    for (const Entry& e : entries) ids.push_back(e.id);
    return ids;
}

// The offset just past the last entry's bytes in the table: where a fork
// that is last both in the table and in the file ends.
bool fork_ends_the_file(const std::string& f) {
    const size_t count = (static_cast<uint8_t>(f.at(24)) << 8) | static_cast<uint8_t>(f.at(25));
    const size_t last = 26 + 12 * (count - 1);
    return get32(f, last) == kResourceForkEntry && get32(f, last + 4) + get32(f, last + 8) == f.size();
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
    ASSERT_EQ(f.size(), 26u + 2 * 12 + 32);
    EXPECT_EQ(f.substr(0, 8), std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8));
    EXPECT_EQ(f.substr(24, 2), std::string("\x00\x02", 2));
    // The Finder Info, then an empty resource fork at the end of the file.
    EXPECT_EQ(f.substr(26, 24), std::string("\x00\x00\x00\x09\x00\x00\x00\x32\x00\x00\x00\x20"
                                            "\x00\x00\x00\x02\x00\x00\x00\x52\x00\x00\x00\x00",
                                            24));
    EXPECT_EQ(f.substr(50, 8), "XLS XCEL");
    EXPECT_EQ(f.substr(58), std::string(24, '\0'));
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
    // Entries reaching back over the entry table or the header: a patch of
    // the codes there would break the table.
    std::string over_table = sound;
    over_table[26 + 7] = 30;  // the Finder Info from inside its own descriptor on
    std::string over_header = sound;
    over_header[26 + 7] = 8;  // the Finder Info from the filler on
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
        {"Finder Info over the entry table", over_table},
        {"Finder Info over the header", over_header},
        {"no Finder Info entry", build(kAppleDoubleMagic, kAppleDoubleVersion2, {{2, "fork"}})},
        {"Finder Info too short", build(kAppleDoubleMagic, kAppleDoubleVersion2, {{9, "TEXT"}})},
    };
    for (const Case& k : cases) EXPECT_EQ(parse_appledouble(k.file), std::nullopt) << k.what;
    EXPECT_EQ(replace_codes(over_table, kExcel), std::nullopt);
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

namespace {

// macOS's Finder Info entry: the 32 bytes of Finder Info, then the file's
// extended attributes, 3810 bytes in all.
std::string macos_finder_info(const std::string& codes8) {
    std::string info = finder_info(codes8) + std::string(2, '\0') + "ATTR";
    for (size_t i = info.size(); i < 3810; ++i) info.push_back(static_cast<char>('a' + i % 26));
    return info;
}

// netatalk's entries besides the Finder Info and the fork: real name,
// comment, dates, AFP file info, short name, directory id.
std::vector<Entry> netatalk_entries(const std::optional<std::string>& info) {
    std::vector<Entry> e = {{3, "Quarterly Report"}, {4, "kept for AFP"}, {8, std::string(16, '\x11')}};
    if (info) e.push_back({9, *info});
    e.insert(e.end(), {{14, std::string("\x00\x00\x00\x01", 4)}, {13, "QUARTE~1"}, {15, std::string("\0\0\0*", 4)}});
    e.push_back({2, std::string(700, 'R')});
    return e;
}

}  // namespace

// Files as macOS and netatalk write them, and as this peer once wrote them,
// given new codes: every entry keeps its bytes and its place, the Finder Info
// gets the codes, and the resource fork is last in the table and in the file.
TEST(AppleDouble, UpdatesKeepOtherToolsLayouts) {
    const std::string fork = "resource fork bytes";
    struct Case {
        const char* what;
        std::string file;
        std::vector<uint32_t> ids;  // after the update
        bool in_place;              // only the 8 code bytes change
    };
    const std::vector<Case> cases = {
        {"macOS: Finder Info, then the fork",
         build(kAppleDoubleMagic, kAppleDoubleVersion2, {{9, macos_finder_info("PICTttxt")}, {2, fork}}, kMacOsFiller),
         {9, 2},
         true},
        {"macOS: only a fork",
         build(kAppleDoubleMagic, kAppleDoubleVersion2, {{2, fork}}, kMacOsFiller),
         {9, 2},
         false},
        {"netatalk",
         build(kAppleDoubleMagic, kAppleDoubleVersion2, netatalk_entries(finder_info("PICTttxt"))),
         {3, 4, 8, 9, 14, 13, 15, 2},
         true},
        {"netatalk without Finder Info",
         build(kAppleDoubleMagic, kAppleDoubleVersion2, netatalk_entries({})),
         {3, 4, 8, 14, 13, 15, 9, 2},
         false},
        {"netatalk with a Finder Info too short for the codes",
         build(kAppleDoubleMagic, kAppleDoubleVersion2, netatalk_entries("PICT")),
         {3, 4, 8, 9, 14, 13, 15, 2},
         false},
        {"the fork before the Finder Info",
         build(kAppleDoubleMagic, kAppleDoubleVersion2, {{2, fork}, {9, macos_finder_info("PICTttxt")}}, kMacOsFiller),
         {9, 2},
         false},
        {"no fork", build(kAppleDoubleMagic, kAppleDoubleVersion1, {{3, "Name"}}), {3, 9}, false},
    };
    TempDir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const auto out = replace_codes(k.file, kExcel);
        ASSERT_TRUE(out);
        EXPECT_EQ(parse_appledouble(*out), kExcel);
        EXPECT_EQ(out->substr(0, 24), k.file.substr(0, 24));  // magic, version, filler
        const auto before = entries_of(k.file);
        const auto after = entries_of(*out);
        EXPECT_EQ(ids_of(after), k.ids);
        if (k.ids.back() == kResourceForkEntry) {
            EXPECT_TRUE(fork_ends_the_file(*out));
        }
        // Each entry's bytes, found by its id (unique in these files).
        for (uint32_t id : ids_of(before)) {
            auto old_entry = std::find_if(before.begin(), before.end(), [&](const Entry& e) { return e.id == id; });
            auto new_entry = std::find_if(after.begin(), after.end(), [&](const Entry& e) { return e.id == id; });
            ASSERT_NE(new_entry, after.end()) << id;
            if (id != kFinderInfoEntry) {
                EXPECT_EQ(new_entry->data, old_entry->data) << id;
            } else if (old_entry->data.size() > 8) {
                EXPECT_EQ(new_entry->data.substr(8), old_entry->data.substr(8));  // extended attributes kept
            } else {
                EXPECT_EQ(new_entry->data.size(), 32u);
            }
        }
        if (k.in_place) {
            ASSERT_EQ(out->size(), k.file.size());
            size_t changed = 0;
            for (size_t i = 0; i < out->size(); ++i) changed += (*out)[i] != k.file[i];
            EXPECT_LE(changed, 8u);
        }
        // The file on the disk ends up the same.
        const std::string path = dir.file("._Doc");
        write(path, k.file);
        ASSERT_TRUE(write_appledouble_file(path, kExcel));
        EXPECT_EQ(korvan::test::read_file(path), *out);
    }
}

// A file may hold at most 64 entries: one that has them all cannot take a
// Finder Info entry, and is kept as it is rather than made damaged.
TEST(AppleDouble, FullEntryTableIsNotGivenAnother) {
    const auto file_of = [](size_t count, bool with_info) {
        std::vector<Entry> entries;
        for (size_t i = 0; i + 1 < count; ++i) entries.push_back({static_cast<uint32_t>(100 + i), "x"});
        entries.push_back(with_info ? Entry{9, finder_info("PICTttxt")} : Entry{2, "fork"});
        return build(kAppleDoubleMagic, kAppleDoubleVersion2, entries);
    };
    struct Case {
        size_t count;
        bool with_info;
        bool updated;
    };
    const Case cases[] = {{63, false, true}, {64, false, false}, {64, true, true}};
    TempDir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.count << (k.with_info ? " with" : " without") << " Finder Info");
        const std::string file = file_of(k.count, k.with_info);
        const auto out = replace_codes(file, kExcel);
        const std::string path = dir.file("._Full");
        write(path, file);
        errno = 0;
        EXPECT_EQ(write_appledouble_file(path, kExcel), k.updated);
        if (k.updated) {
            ASSERT_TRUE(out);
            EXPECT_EQ(parse_appledouble(*out), kExcel);
            EXPECT_LE(entries_of(*out).size(), 64u);
            EXPECT_EQ(read_appledouble_file(path), kExcel);
        } else {
            EXPECT_EQ(out, std::nullopt);
            EXPECT_EQ(errno, EOVERFLOW);
            EXPECT_EQ(korvan::test::read_file(path), file);
        }
    }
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

    // Damaged: not an AppleDouble file, or the codes' place inside the entry
    // table (patching them there would break the table).
    std::string over_table = build(kAppleDoubleMagic, kAppleDoubleVersion2, {{9, finder_info("PICTttxt")}});
    over_table[26 + 7] = 30;
    for (const std::string& damaged : {std::string("garbage"), over_table}) {
        write(path, damaged);
        EXPECT_EQ(read_appledouble_file(path), std::nullopt);
        ASSERT_TRUE(write_appledouble_file(path, kText));
        EXPECT_EQ(korvan::test::read_file(path), make_appledouble(kText));
    }
}

// A file past what is laid out anew in memory keeps its layout: its codes
// are patched where they are, and without a Finder Info entry it is refused
// rather than lose its fork.
TEST(AppleDoubleFile, LargeFilesArePatchedInPlaceOrKept) {
    TempDir dir;
    const std::string path = dir.file("._Movie");
    const std::string fork(kMaxRewriteBytes + 1, 'm');
    const std::string with_info =
        build(kAppleDoubleMagic, kAppleDoubleVersion2, {{2, fork}, {9, finder_info("MooVTVOD")}});
    write(path, with_info);
    ASSERT_TRUE(write_appledouble_file(path, kText));
    std::string after = korvan::test::read_file(path);
    EXPECT_EQ(after.size(), with_info.size());
    EXPECT_EQ(parse_appledouble(after), kText);

    const std::string fork_only = build(kAppleDoubleMagic, kAppleDoubleVersion2, {{2, fork}});
    write(path, fork_only);
    errno = 0;
    EXPECT_FALSE(write_appledouble_file(path, kText));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(korvan::test::read_file(path), fork_only);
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
