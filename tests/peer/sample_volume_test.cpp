// The sample volume: written from its description, served as a volume, and
// its documents translated.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sample_volume.h"
#include "support/testenv.h"
#include "translate.h"
#include "volume.h"

using namespace korvan::peer;
using korvan::test::TempDir;
namespace fid = korvan::peer::format_id;

namespace {

// Found beside this test's source, so that the test does not hang on the
// environment it is run in.
std::string description() {
    // The path climbs two directories from this source file; normalising it removes the "..".
    return (std::filesystem::path(__FILE__).parent_path() / "../../peer/samples/volume.txt")
        .lexically_normal()
        .string();
}

// Returns a reference into the caller's vector, so the list has to be kept in a variable while the
// entry is used. A missing name throws and so fails the test.
const MacEntry& named(const std::vector<MacEntry>& entries, const std::string& name) {
    for (const auto& e : entries)
        if (e.name == name) return e;
    throw std::runtime_error("no entry " + name);
}

}  // namespace

TEST(SampleVolume, ServesItsFoldersFilesAndCodes) {
    TempDir dir;
    write_sample_volume(description(), dir.path());
    VolumeSet set;
    set.add("Samples", dir.path());
    const auto root = set.list(kFirstFolderId);
    std::vector<std::string> names;
    for (const auto& e : root) names.push_back(e.name);
    // Compares the whole vector, so the order of the listing is checked along with the names.
    EXPECT_EQ(names, (std::vector<std::string>{"Documents", "Empty Folder", "Letters", "Pictures", "Spreadsheets"}));

    const auto docs = set.list(named(root, "Documents").id);
    ASSERT_EQ(docs.size(), 2u);  // the long name and the one with ":" are not shown
    EXPECT_EQ(to_string(named(docs, "Report.rtf").codes.creator), "MSWD");
    EXPECT_EQ(to_string(named(docs, "notes.txt").codes.creator), "ttxt");  // by extension

    const auto letters = set.list(named(root, "Letters").id);
    // In Mac Roman 0x91 is ë and 0x8F is è, so the file is "Dear Zoë.txt" and its text opens with
    // "Chère Zoë," and a CR, eleven bytes in all.
    const MacEntry& letter = named(letters, "Dear Zo\x91.txt");
    EXPECT_EQ(to_string(letter.codes.type), "TEXT");
    const std::string text = korvan::test::read_file(set.file_path(letter.id, letter.name));
    EXPECT_EQ(text.substr(0, 11), "Ch\x8Fre Zo\x91,\r");

    const auto pictures = set.list(named(root, "Pictures").id);
    EXPECT_EQ(named(pictures, "Pattern.bin").size, 1024u);
    EXPECT_EQ(to_string(named(pictures, "Header.pict").codes.type), "PICT");
}

// The sources are Macintosh files and the results are for the PC, so lines end in CR LF and é
// comes out as 0x82. The literal after "S\x81" is split because the "d" would otherwise be read as
// a third hex digit of the escape.
TEST(SampleVolume, DocumentsTranslate) {
    TempDir dir;
    write_sample_volume(description(), dir.path());
    auto file = [&](const std::string& rel) { return korvan::test::read_file(dir.file(rel)); };
    const TranslateRequest to_csv{fid::kSylk, fid::kCsv, 0, Side::Mac, Side::Pc};
    EXPECT_EQ(translate(to_csv, file("Spreadsheets/Budget.slk")),
              "Item,Amount,Note\r\nRent,1200,due; monthly\r\nCaf\x82,45.5,\r\nTotal,1245.5,\r\n");
    const TranslateRequest dif_to_tab{fid::kDif, fid::kTabText, 0, Side::Mac, Side::Pc};
    EXPECT_EQ(translate(dif_to_tab, file("Spreadsheets/Sales.dif")),
              "Region\tUnits\tComment\r\nNorth\t120\tsaid \"good\"\r\nS\x81"
              "d\t#N/A\ta, b\r\n");
    const TranslateRequest rtf_to_text{fid::kRtf, fid::kText, 0, Side::Mac, Side::Pc};
    EXPECT_EQ(translate(rtf_to_text, file("Documents/Report.rtf")),
              "Quarterly report\r\nCaf\x82, na\x8Bve and EUR100.\r\nItem\tAmount\r\n"
              "Braces { and } and a backslash \\.\r\n");
}

TEST(SampleVolume, FaultyDescriptionsNameTheLine) {
    TempDir dir;
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"folder A\nbogus\n", "line 2: expected folder or file"},
        {"file a.txt\ncodes TEX ttxt\ntext\nx\n@end\n", "line 2: \"TEX\" is not a four-character code"},
        {"file a.txt\ntext\nno end\n", "line 3: the text has no @end line"},
        {"file a.txt\nhex\n0g\n@end\n", "line 3: \"0g\" is not a hex byte"},
        {"file ../out.txt\nbytes 1\n", "line 2: \"../out.txt\" leaves the volume"},
        {"file a.txt\ntext\n\xE4\xB8\x80\n@end\n", "line 3: a character of the text has no Mac Roman form"},
    };
    for (const Case& k : cases) {
        const std::string desc = dir.file("description.txt");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // it is read. Each case overwrites the previous description.
        std::ofstream(desc) << k.text;
        try {
            write_sample_volume(desc, dir.file("volume"));
            ADD_FAILURE() << "accepted: " << k.text;
        } catch (const DescriptionError& e) {
            // The expected side is a std::string, so this compares the text and not two pointers.
            EXPECT_EQ(e.what(), k.error);
        }
    }
}
