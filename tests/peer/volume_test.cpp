// Volumes over host folders: what a listing shows, codes, folder ids, and
// the paths of files the peer writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "support/testenv.h"
#include "volume.h"

using namespace korvan::peer;
using korvan::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Binary mode writes the bytes as given. The stream is a temporary, so it is flushed and closed at
// the end of the statement, and the file is complete on disk before the next line looks at it.
void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::vector<std::string> names(const std::vector<MacEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

// The pointer leads into the caller's vector, and is null when the name is absent. With a
// temporary, as in named(set.list(id), "One")->id, it holds until the end of that full expression.
// Storing the pointer itself would leave it dangling.
const MacEntry* named(const std::vector<MacEntry>& entries, const std::string& name) {
    for (const auto& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace

TEST(Volume, ListingShowsOnlyMacintoshNames) {
    TempDir dir;
    const std::string n31(31, 'a'), n32(32, 'b');
    // 31 characters is the longest name listed, so the 32 b's drop out. Also left out are the name
    // with a colon, the "._" name, the byte FF, which is not valid UTF-8, and a Chinese character
    // that Mac Roman has no code for.
    for (const std::string& n : {n31, n32, std::string("a:b"), std::string("._Hidden"), std::string("Zo\xC3\xAB"),
                                 std::string("bad\xFF"), std::string("\xE4\xB8\x80"), std::string("plain")})
        write(dir.file(n), "x");
    fs::create_directory(dir.file("Folder"));
    // The link's target is a listed file, so the link's absence from the listing is due to its
    // being a link.
    fs::create_symlink(dir.file("plain"), dir.file("link"));
    VolumeSet set;
    const uint16_t v = set.add("Disk", dir.path());
    const auto list = set.list(set.volume_entry(v).id);
    // The UTF-8 pair C3 AB on the host comes back as the single Mac Roman byte 91. The whole
    // vector is compared, so the order counts too: a host directory gives its entries in no
    // promised order, and the listing has to sort them.
    EXPECT_EQ(names(list), (std::vector<std::string>{n31, "Folder", "plain", "Zo\x91"}));
}

TEST(Volume, OrderIgnoresCaseOfAsciiLetters) {
    TempDir dir;
    for (const char* n : {"beta", "Alpha", "gamma", "Delta"}) write(dir.file(n), "");
    VolumeSet set;
    set.add("Disk", dir.path());
    // Plain byte order would give Alpha, Delta, beta, gamma, because capitals sort before small
    // letters in ASCII.
    EXPECT_EQ(names(set.list(kFirstFolderId)), (std::vector<std::string>{"Alpha", "beta", "Delta", "gamma"}));
}

TEST(Volume, EntriesCarryKindSizeAndCodes) {
    TempDir dir;
    write(dir.file("Sheet.xls"), std::string(1234, 's'));
    write(dir.file("Letter"), "hello");
    // Letter has no extension, so its codes can come only from this companion file; Mystery, with
    // neither, gets question marks.
    write(dir.file(appledouble_name("Letter")), make_appledouble({fourcc("TEXT"), fourcc("MACA")}));
    write(dir.file("Broken.txt"), "text");
    write(dir.file(appledouble_name("Broken.txt")), "damaged");
    write(dir.file("Mystery"), "");
    fs::create_directory(dir.file("Sub"));
    VolumeSet set;
    set.add("Disk", dir.path());
    const auto list = set.list(kFirstFolderId);
    struct Case {
        std::string name;
        EntryKind kind;
        uint32_t size;
        std::string type, creator;
    };
    // The codes of a folder are four zero bytes. They are built by count because a literal of NULs
    // would convert to an empty string and not match the four characters from to_string.
    const Case cases[] = {
        {"Sheet.xls", EntryKind::File, 1234, "XLS ", "XCEL"},
        {"Letter", EntryKind::File, 5, "TEXT", "MACA"},      // from the AppleDouble file
        {"Broken.txt", EntryKind::File, 4, "TEXT", "ttxt"},  // damaged: from the extension
        {"Mystery", EntryKind::File, 0, "????", "????"},
        {"Sub", EntryKind::Folder, 0, std::string(4, '\0'), std::string(4, '\0')},
    };
    for (const Case& k : cases) {
        const MacEntry* e = named(list, k.name);
        // This must stop the test on a missing entry, since the lines below read through the
        // pointer.
        ASSERT_NE(e, nullptr) << k.name;
        EXPECT_EQ(e->kind, k.kind) << k.name;
        EXPECT_EQ(e->size, k.size) << k.name;
        EXPECT_EQ(to_string(e->codes.type), k.type) << k.name;
        EXPECT_EQ(to_string(e->codes.creator), k.creator) << k.name;
        EXPECT_EQ(e->volume, 1) << k.name;
        if (k.kind == EntryKind::File) {
            // The id in a file's entry is that of the folder holding it, here the root. Sub has an
            // id of its own, so it is not held to this.
            EXPECT_EQ(e->id, kFirstFolderId) << k.name;
        }
    }
}

TEST(Volume, FolderIdsStayTheSameForTheRun) {
    // Two volumes are needed to show that folder ids are unique across the whole set and not just
    // within one volume.
    TempDir a, b;
    fs::create_directories(a.file("One/Two"));
    fs::create_directories(b.file("Other"));
    VolumeSet set;
    const uint16_t va = set.add("Alpha", a.path());
    const uint16_t vb = set.add("Beta", b.path());
    const uint32_t root_a = set.volume_entry(va).id, root_b = set.volume_entry(vb).id;
    EXPECT_EQ(root_a, kFirstFolderId);
    EXPECT_NE(root_a, root_b);

    // One has to be found first, because the listing that shows Two is asked for by One's id.
    const uint32_t one = named(set.list(root_a), "One")->id;
    const uint32_t other = named(set.list(root_b), "Other")->id;
    const uint32_t two = named(set.list(one), "Two")->id;
    // A set drops duplicates, so a size of five means that no two of the ids are equal, even on
    // different volumes.
    EXPECT_EQ(std::set<uint32_t>({root_a, root_b, one, two, other}).size(), 5u);
    // Listed again, or reached by a path, a folder keeps its id.
    EXPECT_EQ(named(set.list(root_a), "One")->id, one);
    EXPECT_EQ(named(set.list(one), "Two")->id, two);
    EXPECT_EQ(set.find(one, "Two")->id, two);

    // The path runs from the volume down to the folder itself, both included: Alpha, One, Two
    // makes three entries.
    const auto path = set.path_to(two);
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path[0].kind, EntryKind::Volume);
    EXPECT_EQ(path[0].name, "Alpha");
    EXPECT_EQ(path[0].id, root_a);
    EXPECT_EQ(path[1].name, "One");
    EXPECT_EQ(path[1].id, one);
    EXPECT_EQ(path[2].name, "Two");
    EXPECT_EQ(path[2].id, two);
    EXPECT_EQ(set.volume_of(two), va);
    EXPECT_EQ(set.volume_of(other), vb);
}

TEST(Volume, UnknownAndVanishedFolders) {
    TempDir dir;
    fs::create_directory(dir.file("Gone"));
    VolumeSet set;
    set.add("Disk", dir.path());
    // The id is taken while the folder exists, so the later refusal concerns a known id with
    // nothing behind it, unlike 9999, which was not handed out.
    const uint32_t gone = named(set.list(kFirstFolderId), "Gone")->id;
    fs::remove(dir.file("Gone"));
    // Gives the reason carried by the VolumeError. HostFailure also stands for a call that did not
    // throw; no check below expects it, so such a call fails its comparison.
    auto reason = [&](auto&& f) {
        try {
            f();
        } catch (const VolumeError& e) {
            return e.reason();
        }
        return VolumeError::Reason::HostFailure;
    };
    EXPECT_EQ(reason([&] { set.list(gone); }), VolumeError::Reason::NoSuchFolder);
    EXPECT_EQ(reason([&] { set.list(9999); }), VolumeError::Reason::NoSuchFolder);
    EXPECT_EQ(reason([&] { set.list(0); }), VolumeError::Reason::NoSuchFolder);
    EXPECT_EQ(reason([&] { set.volume_entry(2); }), VolumeError::Reason::NoSuchVolume);
    // The folder is good here and just the file is missing, which has to give a different reason.
    EXPECT_EQ(reason([&] { set.file_path(kFirstFolderId, "absent"); }), VolumeError::Reason::NoSuchFile);
}

// A folder swapped for a link after it was listed is gone, wherever in the
// path the link is and whatever the request.
TEST(Volume, FolderReplacedByLinkIsGone) {
    // The link's target has an Inner and a secret at both levels, so each path used below would
    // resolve to something real through the link. A refusal therefore cannot come from a missing
    // file.
    TempDir outside;
    fs::create_directories(outside.file("Inner"));
    write(outside.file("secret"), "s");
    write(outside.file("Inner/secret"), "s");
    struct Case {
        const char* replaced;  // the component made a link to `outside`
        const char* used;      // the folder then used
    };
    // The second case puts the link in the middle of the path: One leads to outside, and One/Inner
    // would then resolve to outside/Inner.
    const Case cases[] = {{"One", "One"}, {"One", "One/Inner"}, {"One/Inner", "One/Inner"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.replaced) + " -> " + c.used);
        TempDir dir;
        fs::create_directories(dir.file("One/Inner"));
        VolumeSet set;
        set.add("Disk", dir.path());
        // Both ids are taken before the swap, as a client would hold them from an earlier listing.
        const uint32_t one = named(set.list(kFirstFolderId), "One")->id;
        const uint32_t inner = named(set.list(one), "Inner")->id;
        const uint32_t used = std::string(c.used) == "One" ? one : inner;
        const bool top = std::string(c.replaced) == "One";
        fs::remove_all(dir.file(c.replaced));
        // The target matches the depth of the component replaced, so the rest of the path still
        // fits behind the link.
        fs::create_directory_symlink(top ? outside.path() : outside.file("Inner"), dir.file(c.replaced));
        auto reason = [&](auto&& f) {
            try {
                f();
            } catch (const VolumeError& e) {
                return e.reason();
            }
            return VolumeError::Reason::HostFailure;
        };
        EXPECT_EQ(reason([&] { set.list(used); }), VolumeError::Reason::NoSuchFolder);
        EXPECT_EQ(reason([&] { set.find(used, "secret"); }), VolumeError::Reason::NoSuchFolder);
        EXPECT_EQ(reason([&] { set.file_path(used, "secret"); }), VolumeError::Reason::NoSuchFolder);
        EXPECT_EQ(reason([&] { set.new_file_path(used, "planted"); }), VolumeError::Reason::NoSuchFolder);
        EXPECT_EQ(reason([&] { set.set_codes(used, "secret", {}); }), VolumeError::Reason::NoSuchFolder);
        // With One replaced, the root has nothing left to list. With Inner replaced, One is still
        // a real folder and stays listed.
        EXPECT_EQ(set.list(kFirstFolderId).empty(), top) << "a link is not listed";
    }
    EXPECT_FALSE(fs::exists(outside.file("._secret"))) << "no codes written through the link";
}

TEST(Volume, AddingVolumes) {
    TempDir dir;
    write(dir.file("file"), "");
    VolumeSet set;
    EXPECT_THROW(set.add("", dir.path()), VolumeError);
    EXPECT_THROW(set.add("A:B", dir.path()), VolumeError);
    // A volume name may have 27 characters at most, fewer than the 31 of a file: 28 is refused
    // here and 27 accepted below.
    EXPECT_THROW(set.add(std::string(28, 'v'), dir.path()), VolumeError);
    EXPECT_THROW(set.add("Disk", dir.file("file")), VolumeError);
    EXPECT_THROW(set.add("Disk", dir.file("missing")), VolumeError);
    // The number 1 shows that the refused calls before it used up no volume number.
    EXPECT_EQ(set.add(std::string(27, 'v'), dir.path()), 1);
    // The same name a second time is refused, and the count below stays at one.
    EXPECT_THROW(set.add(std::string(27, 'v'), dir.path()), VolumeError);
    EXPECT_EQ(set.count(), 1u);
    EXPECT_GT(set.free_bytes(1), 0u);
    EXPECT_EQ(set.volume_entry(1).kind, EntryKind::Volume);
    EXPECT_GT(set.volume_entry(1).size, 0u);
}

TEST(Volume, FilesThePeerWrites) {
    TempDir dir;
    fs::create_directory(dir.file("In"));
    VolumeSet set;
    set.add("Disk", dir.path());
    const uint32_t in = named(set.list(kFirstFolderId), "In")->id;

    const std::string path = set.new_file_path(in, "Caf\x8E Menu");
    // Byte 8E in Mac Roman is C3 A9 in UTF-8, so the path is in the host's encoding although the
    // request was in the Macintosh's.
    EXPECT_EQ(path, fs::path(dir.path()).lexically_normal().string() + "/In/Caf\xC3\xA9 Menu");
    write(path, "menu");
    // The file has to be written before its codes are set; the last check shows that codes for an
    // absent file are refused.
    set.set_codes(in, "Caf\x8E Menu", {fourcc("TEXT"), fourcc("ttxt")});
    EXPECT_EQ(read_appledouble_file(dir.file("In/._Caf\xC3\xA9 Menu")), (FinderCodes{fourcc("TEXT"), fourcc("ttxt")}));
    const auto list = set.list(in);
    // The folder now holds two host files, but the "._" one with the codes is not listed.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Caf\x8E Menu");
    EXPECT_EQ(to_string(list[0].codes.creator), "ttxt");
    EXPECT_EQ(set.file_path(in, "Caf\x8E Menu"), path);

    // The last name is given its length of 3, since the literal alone would end at the NUL and
    // become the valid name "a". The slash and the dot names would change which host folder the
    // path leads to.
    for (const std::string& bad :
         std::vector<std::string>{"", "a:b", "a/b", "..", ".", "._x", std::string(32, 'n'), std::string("a\0b", 3)})
        EXPECT_THROW(set.new_file_path(in, bad), VolumeError) << bad;
    EXPECT_THROW(set.set_codes(in, "never written", {}), VolumeError);
}
