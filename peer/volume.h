// Macintosh volumes served from host folders: listings with Macintosh names,
// type and creator codes and folder ids, and the host paths behind them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appledouble.h"

namespace korvan::peer {

// The kinds a listed entry can be; the numbers are those the listings carry.
enum class EntryKind : uint16_t { File = 1, Folder = 2, Volume = 4 };

constexpr size_t kMaxMacNameChars = 31;       // file and folder names
constexpr size_t kMaxVolumeNameChars = 27;    // volume names
constexpr uint32_t kFirstFolderId = 2;        // the first volume's root, as on the Macintosh
constexpr uint32_t kFirstOtherFolderId = 16;  // every other folder, volumes' roots included

// One volume, folder or file as the peer shows it.
struct MacEntry {
    EntryKind kind = EntryKind::File;
    uint16_t volume = 0;  // number of the volume that holds it, 1 for the first
    // Volumes: the id of the root folder; folders: their own id; files: the
    // id of the folder that holds them.
    uint32_t id = 0;
    // Files: bytes in the data fork; volumes: free bytes; folders: 0. Whole:
    // each listing encoding saturates it at what its field holds.
    uint64_t size = 0;
    FinderCodes codes;  // files only; four zero bytes each for the others
    std::string name;   // the Macintosh name, in Mac Roman
};

class VolumeError : public std::runtime_error {
public:
    enum class Reason { NoSuchVolume, NoSuchFolder, NoSuchFile, BadName, HostFailure };
    VolumeError(Reason reason, const std::string& text) : std::runtime_error(text), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// Codes for a file without an AppleDouble file, from its name's extension;
// "????" "????" when the extension is not in the table.
FinderCodes codes_for_extension(std::string_view host_name);

// Whether a Macintosh name may name a file or folder here: 1 to 31
// characters, no ":", and nothing the host folder cannot hold or would take
// for something else ("/", NUL, "." and "..", a leading "._").
bool is_valid_mac_name(std::string_view mac_name);

// The Macintosh name a host directory entry is listed under, or nothing when
// it is not listed (not representable in Mac Roman, too long, with ":", or an
// AppleDouble file).
std::optional<std::string> listed_mac_name(std::string_view host_name);

// The volumes of one peer. Folder ids are given on first sight and kept for
// the life of the set, so a folder keeps its id however often it is listed.
// Every use of a folder walks down to it again from the volume's root and
// refuses a component that is no longer a real folder (a symbolic link put in
// its place, say), so that no request reaches outside the volume.
class VolumeSet {
public:
    // Serves the host folder `dir` as a volume named `name` (UTF-8, at most
    // 27 Macintosh characters, no ":"); returns its number.
    uint16_t add(const std::string& name, const std::string& dir);

    size_t count() const { return volumes_.size(); }
    // The volume entries, in the order they were added.
    std::vector<MacEntry> volumes() const;
    MacEntry volume_entry(uint16_t number) const;
    // The id of the volume's root folder; known without touching the host
    // folder, so it is there even when the folder has gone.
    uint32_t root_id(uint16_t number) const;
    uint64_t free_bytes(uint16_t number) const;

    // The volume entry, then one entry per folder from the root down to the
    // folder with that id.
    std::vector<MacEntry> path_to(uint32_t folder_id);
    // The folders and files in the folder, ordered by name without regard to
    // the case of ASCII letters.
    std::vector<MacEntry> list(uint32_t folder_id);
    // The file or folder of that name in the folder, if it is listed there.
    std::optional<MacEntry> find(uint32_t folder_id, std::string_view mac_name);
    // Which volume holds the folder.
    uint16_t volume_of(uint32_t folder_id) const;

    // The host path of a listed file.
    std::string file_path(uint32_t folder_id, std::string_view mac_name);
    // The host path for a file the peer is about to write in the folder.
    std::string new_file_path(uint32_t folder_id, std::string_view mac_name) const;
    // Gives a file the peer wrote its type and creator (in its AppleDouble file).
    void set_codes(uint32_t folder_id, std::string_view mac_name, const FinderCodes& codes);

private:
    struct Volume {
        std::string name;  // Macintosh name
        std::string root;  // host folder
        uint32_t root_id;
    };
    struct Folder {
        uint16_t volume;
        std::string rel;  // host path below the root, "" for the root itself
    };

    const Folder& folder(uint32_t id) const;
    // The host path of the folder, after walking down to it from the root
    // without following links; NoSuchFolder when a component is missing or
    // not a folder.
    std::string host_dir(const Folder& f) const;
    uint32_t id_for(uint16_t volume, const std::string& rel);
    const Volume& vol(uint16_t number) const;

    std::vector<Volume> volumes_;
    std::vector<Folder> folders_;  // in the order their ids were given
    std::map<std::pair<uint16_t, std::string>, uint32_t> ids_;
};

}  // namespace korvan::peer
