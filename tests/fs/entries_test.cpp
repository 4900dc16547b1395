// File entries on the wire: the four encodings, their limits, malformed
// listing blocks, list lookups, and the catalogue's builders and parsers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/catalogue.h"
#include "fs/fsutil.h"
#include "link/errors.h"

namespace korvan {
namespace {

// Holds the entry encoder and decoder, the list lookups and the message builders to exact bytes,
// lengths and refusal codes. The layout is picked by the global thePeer.protoVersion, so a test
// sets it before it encodes, decodes or asks for encodedLength, and the value stays set
// afterwards. Refusals arrive as an Unwind exception, which unwindCode turns into a number to
// compare. sampleFile returns a fresh entry with a different value in each field, so that swapped
// fields show up.
FsEntry sampleFile() {
    FsEntry e;
    e.kind = kFileEntry;
    e.number = 3;
    e.id = 1002;
    e.size = 12345;
    e.type = {'T', 'E', 'X', 'T'};
    e.creator = {'t', 't', 'x', 't'};
    e.extra = {'x', 'y', 'z', 'w'};
    e.name = "README.TXT";
    return e;
}

std::vector<uint8_t> encode(uint16_t version, const FsEntry& e) {
    // Stays in force after the return, so a decodeEntry that follows reads the bytes in the same
    // layout.
    thePeer.protoVersion = version;
    std::vector<uint8_t> out;
    encodeEntry(out, e);
    return out;
}

// The unwinding code of `f`, or 0 when it returns normally.
template <class F>
int unwindCode(F f) {
    try {
        f();
    } catch (const Unwind& u) {
        return u.code;
    }
    // Catches Unwind alone; another exception type would pass through and fail the test.
    return 0;
}

TEST(Entries, TextEncodingsCarryTheFieldsInTheirWidths) {
    FsEntry e = sampleFile();
    std::vector<uint8_t> v512 = encode(kProto512, e);
    ASSERT_EQ(v512.size(), 28 + e.name.size());
    // Kind 1, number 03, id 1002 and size 00012345: widths of 1, 2, 4 and 8 digits, zero-padded
    // and without separators.
    EXPECT_EQ(std::string(v512.begin(), v512.begin() + 15), "103100200012345");
    EXPECT_EQ(std::string(v512.begin() + 15, v512.begin() + 27), "TEXTttxtxyzw");
    // The name's length is one raw byte, not digits, and closes the 28-byte fixed part.
    EXPECT_EQ(v512[27], e.name.size());
    EXPECT_EQ(std::string(v512.begin() + 28, v512.end()), e.name);

    std::vector<uint8_t> v1024 = encode(kProto1024, e);
    // Here the size field counts whole kilobytes: 12345 / 1024 is 12, so decoding gives 12288 and
    // the remainder is lost.
    EXPECT_EQ(std::string(v1024.begin() + 7, v1024.begin() + 15), "00000012");
    size_t used = 0;
    EXPECT_EQ(decodeEntry(v1024.data(), v1024.size(), used)->size, 12u * 1024);
    EXPECT_EQ(used, v1024.size());
}

TEST(Entries, Version1280IsBinaryWithoutTheExtraCode) {
    FsEntry e = sampleFile();
    std::vector<uint8_t> v = encode(kProto1280, e);
    // Kind, then number in two bytes, id in four (0x3EA is 1002) and size in four (0x3039 is
    // 12345), high byte first.
    const std::vector<uint8_t> head = {0x31, 0x00, 0x03, 0x00, 0x00, 0x03, 0xEA, 0x00, 0x00, 0x30, 0x39};
    // 11 bytes of numbers, 4 of type, 4 of creator and the length byte make 20; the decoder fills
    // the absent extra code with kNoCode.
    ASSERT_EQ(v.size(), 20 + e.name.size());
    EXPECT_EQ(std::vector<uint8_t>(v.begin(), v.begin() + 11), head);
    size_t used = 0;
    auto d = decodeEntry(v.data(), v.size(), used);
    EXPECT_EQ(d->extra, kNoCode);
    EXPECT_EQ(d->type, e.type);
}

TEST(Entries, EveryVersionRoundTrips) {
    FsEntry dir;
    dir.kind = kDirEntry;
    dir.number = 99;
    dir.id = 9999;
    dir.type = kLocalType;
    dir.creator = kLocalCreator;
    dir.extra = kLocalExtra;
    FsEntry longName = sampleFile();
    // 255 is the longest name that the single length byte can announce.
    longName.name = std::string(255, 'N');
    for (uint16_t version : {kProto257, kProto512, kProto1024, kProto1280}) {
        for (const FsEntry& e : {sampleFile(), dir, longName}) {
            std::vector<uint8_t> bytes = encode(version, e);
            // encodedLength also depends on the version that encode has just set: the fixed part
            // is 20 bytes for kProto1280 and 28 for the text forms.
            EXPECT_EQ(bytes.size(), encodedLength(e));
            size_t used = 0;
            auto d = decodeEntry(bytes.data(), bytes.size(), used);
            EXPECT_EQ(used, bytes.size());
            EXPECT_EQ(d->kind, e.kind);
            EXPECT_EQ(d->number, e.number);
            EXPECT_EQ(d->id, e.id);
            EXPECT_EQ(d->size, version == kProto1024 ? e.size / 1024 * 1024 : e.size) << version;
            EXPECT_EQ(d->type, e.type);
            EXPECT_EQ(d->creator, e.creator);
            EXPECT_EQ(d->extra, version == kProto1280 ? kNoCode : e.extra);
            EXPECT_EQ(d->name, e.name);
        }
    }
}

TEST(Entries, EmptyNameEndsWithAZeroLengthByte) {
    FsEntry e = sampleFile();
    e.name.clear();
    std::vector<uint8_t> v = encode(kProto257, e);
    ASSERT_EQ(v.size(), 28u);
    EXPECT_EQ(v.back(), 0);
}

TEST(Entries, VersionWithoutEncodingUnwindsWith158) {
    FsEntry e = sampleFile();
    // Read as a text entry, this block would announce a 48-byte name ('0' is 48) with 12 bytes
    // left. Getting 158 and not 119 shows that the version is judged before the contents.
    std::vector<uint8_t> block(40, '0');
    for (uint16_t version : {uint16_t{0}, uint16_t{256}, uint16_t{1281}}) {
        thePeer.protoVersion = version;
        std::vector<uint8_t> out;
        EXPECT_EQ(unwindCode([&] { encodeEntry(out, e); }), 158);
        size_t used = 0;
        EXPECT_EQ(unwindCode([&] { decodeEntry(block.data(), block.size(), used); }), 158);
        EXPECT_EQ(theError.errorNo, 158);
    }
}

TEST(Entries, NumbersTooWideForTheTextFieldsAreRefused) {
    struct Case {
        uint16_t number;
        uint32_t id;
        uint32_t size;
        uint16_t version;
    };
    // Each row puts one field a single step past its digits: two for the number, four for the id,
    // eight for the size.
    const Case cases[] = {
        {100, 1, 1, kProto512},
        {1, 10000, 1, kProto512},
        {1, 1, 100000000, kProto512},
    };
    for (const Case& c : cases) {
        FsEntry e = sampleFile();
        e.number = c.number;
        e.id = c.id;
        e.size = c.size;
        thePeer.protoVersion = c.version;
        std::vector<uint8_t> out;
        EXPECT_EQ(unwindCode([&] { encodeEntry(out, e); }), 158) << c.number << " " << c.id << " " << c.size;
    }
    // The widest values that fit still go through.
    FsEntry e = sampleFile();
    e.number = 99;
    e.id = 9999;
    e.size = 99999999;
    // The encoded bytes are dropped; what counts is that nothing unwinds.
    EXPECT_EQ(unwindCode([&] { encode(kProto512, e); }), 0);
}

TEST(Entries, MalformedListingBlocksAreRefusedWithoutReadingPastThem) {
    FsEntry e = sampleFile();
    for (uint16_t version : {kProto257, kProto512, kProto1024, kProto1280}) {
        std::vector<uint8_t> good = encode(version, e);
        // Cut inside the fixed part, and inside the name.
        for (size_t cut : {size_t{1}, size_t{19}, good.size() - e.name.size(), good.size() - 1}) {
            // 19 bytes end after the type in the text forms and just before the length byte in
            // kProto1280. The third cut keeps the length byte but no name, the last lacks one
            // letter.
            std::vector<uint8_t> block(good.begin(), good.begin() + static_cast<long>(cut));
            FsList list;
            EXPECT_EQ(unwindCode([&] { decodeEntries(block.data(), block.size(), list); }), 119)
                << version << " cut at " << cut;
        }
        // A good entry followed by a torn one.
        std::vector<uint8_t> two = good;
        two.insert(two.end(), good.begin(), good.begin() + 10);
        FsList list;
        EXPECT_EQ(unwindCode([&] { decodeEntries(two.data(), two.size(), list); }), 119);
        // Entries are appended as they are decoded, so the good one stays in the list although the
        // call unwinds.
        EXPECT_EQ(list.size(), 1u);
    }
    // Encoding again also brings the version back to kProto512, which the loop left at kProto1280.
    // Byte 5 is the third digit of the id.
    std::vector<uint8_t> text = encode(kProto512, e);
    text[5] = 'x';
    size_t used = 0;
    EXPECT_EQ(unwindCode([&] { decodeEntry(text.data(), text.size(), used); }), 119);
}

TEST(Entries, ListingBlockDecodesBackToBack) {
    thePeer.protoVersion = kProto1280;
    std::vector<uint8_t> block;
    FsEntry a = sampleFile(), b = sampleFile();
    b.name = "OTHER";
    b.id = 7;
    // Entries follow each other with no separator; the length byte of one tells where the next
    // begins.
    encodeEntry(block, a);
    encodeEntry(block, b);
    FsList list;
    decodeEntries(block.data(), block.size(), list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.last()->name, "OTHER");
    EXPECT_EQ(findEntryById(list, 7), list.last());
}

TEST(Entries, FindByNameIgnoresOnlyTheCaseOfLetters) {
    FsList list;
    auto e = std::make_unique<FsEntry>(sampleFile());
    // The list takes ownership and hands back a plain pointer, which the lookups must return
    // unchanged.
    FsEntry* readme = list.append(std::move(e));
    EXPECT_EQ(findEntryByName(list, "readme.txt"), readme);
    EXPECT_EQ(findEntryByName(list, "README.TX"), nullptr);
    EXPECT_EQ(findEntryByName(list, "README.TXT "), nullptr);
    EXPECT_EQ(findEntryByNumber(list, 3), readme);
    EXPECT_EQ(findEntryByNumber(list, 4), nullptr);
}

TEST(Entries, CountedNameRoutines) {
    uint8_t buffer[16] = {5, 'H', 'E', 'L', 'L', 'O', 'x', 'x'};
    uint8_t copy[16] = {};
    // The result counts the length byte too, 1 + 5, and the bytes after the text are not part of
    // the copy.
    EXPECT_EQ(countedCopy(copy, buffer), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(copy + 1), 5), "HELLO");
    // Both conversions work in place: the length byte at the front and the zero at the end each
    // take one byte, so the text moves by one and needs no more room.
    countedToCString(copy);
    EXPECT_STREQ(reinterpret_cast<char*>(copy), "HELLO");
    // Gives the text length without the length byte, unlike countedCopy.
    EXPECT_EQ(cStringToCounted(copy), 5u);
    EXPECT_EQ(copy[0], 5);
    EXPECT_EQ(copy[1], 'H');
    uint8_t big[] = {0x01, 0x02, 0x03, 0x04}, little[4];
    copyReversed(little, big, 4);
    EXPECT_EQ(little[0], 0x04);
    EXPECT_EQ(little[3], 0x01);
}

TEST(Catalogue, EnterDirectoryAndFreeSpaceTexts) {
    // Four digits are a minimum width, not a limit: 3 is padded to 0003, while 12345 keeps its
    // five digits.
    EXPECT_EQ(msgEnterDir(3), "50003");
    EXPECT_EQ(msgEnterDir(12345), "512345");
    EXPECT_EQ(msgFreeSpace(123456), "Y00123456");
    EXPECT_EQ(msgFreeSpace(99999999), "Y99999999");
    // Larger values are not cut to their first eight digits.
    EXPECT_EQ(msgFreeSpace(123456789), "Y99999999");
    // 2^40 cut to 32 bits would be 0, so this also shows that the value is compared at full width
    // before it is capped.
    EXPECT_EQ(msgFreeSpace(uint64_t{1} << 40), "Y99999999");
    const std::string y = "00123456";
    EXPECT_EQ(parseNumber(reinterpret_cast<const uint8_t*>(y.data()), y.size()), 123456u);
}

TEST(Catalogue, RequestHeaderIsBigEndianBeforeTheEntry) {
    thePeer.protoVersion = kProto1280;
    FsEntry e = sampleFile();
    std::string m = msgTransferRequest(kMsgGet, {2, 25, 7, 1}, e);
    // The explicit length of 8 is needed because the header holds zero bytes, at which a plain C
    // string would end.
    const std::string head = std::string("<") + std::string("\x00\x02\x00\x19\x00\x07\x00\x01", 8);
    EXPECT_EQ(m.substr(0, 9), head);
    EXPECT_EQ(m.size(), 9 + encodedLength(e));
    // Parsing starts after the message's lead character, and the entry behind the eight header
    // bytes does no harm.
    auto parsed = parseRequestHeader(reinterpret_cast<const uint8_t*>(m.data() + 1), m.size() - 1);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->sourceFormat, 25);
    EXPECT_EQ(parsed->pcKind, 1);
    // One byte short of the four 16-bit fields gives no result.
    EXPECT_FALSE(parseRequestHeader(reinterpret_cast<const uint8_t*>(m.data() + 1), 7));
}

TEST(Catalogue, ParametersAndProgress) {
    struct Case {
        std::string data;
        std::optional<uint32_t> number;
    };
    for (const Case& c : {Case{"1024", 1024u}, Case{" 512x", 512u}, Case{"", std::nullopt}, Case{"x1", std::nullopt},
                          Case{"99999999999", UINT32_MAX}}) {
        // Leading blanks are skipped and reading stops at the first non-digit. No digits at all
        // gives no value, and a number too large for 32 bits becomes UINT32_MAX.
        EXPECT_EQ(parseNumber(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size()), c.number) << c.data;
    }
    EXPECT_EQ(msgVersion(1280), "V1280");
    EXPECT_EQ(msgVersion(512), "V0512");
    EXPECT_EQ(msgBlockSize(1024), "B1024");
    std::string onlyLead = msgProgress("");
    // Even an empty text is sent with two bytes after the lead character, and the parser strips
    // them again.
    EXPECT_EQ(onlyLead.size(), 3u);
    EXPECT_EQ(parseProgressText(reinterpret_cast<const uint8_t*>(onlyLead.data() + 1), 2), "");
    std::string p = msgProgress("Converting");
    EXPECT_EQ(parseProgressText(reinterpret_cast<const uint8_t*>(p.data() + 1), p.size() - 1), "Converting");
    const std::string o = "S7 fast";
    EXPECT_TRUE(parseOptionsS7(reinterpret_cast<const uint8_t*>(o.data()), o.size()));
    // With a length of 1 just the "S" is visible, which is not enough to match.
    EXPECT_FALSE(parseOptionsS7(reinterpret_cast<const uint8_t*>(o.data()), 1));
}

}  // namespace
}  // namespace korvan
