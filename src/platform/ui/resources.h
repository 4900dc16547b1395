// The resource file KORVAN.frl: string resources by number, and blocks
// (dialogs, menus, ...) kept as numbered lines for the toolkit to parse.
// The format is described at the top of res/KORVAN.frl.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvan {

constexpr long kMaxResourceId = 65535;

// One line of a block with its line number in the file.
struct ResourceLine {
    int line;
    std::string text;
};

// A block `KEYWORD ID REST...` ... `end`.
struct ResourceBlock {
    std::string keyword;
    int id = 0;
    int line = 0;        // of the header
    std::string header;  // REST: what follows the id on the header line, trimmed
    std::vector<ResourceLine> body;
};

class ResourceFile {
public:
    // Parses a resource text; `name` heads error messages. On a malformed
    // text, `error` receives "NAME line N: what is wrong" and the result
    // holds nothing.
    static ResourceFile parse(std::string_view text, std::string_view name, std::string& error);

    std::optional<std::string> string(int id) const;
    const ResourceBlock* block(std::string_view keyword, int id) const;
    // Every block of one keyword, in the order of their ids.
    std::vector<const ResourceBlock*> blocks(std::string_view keyword) const;
    size_t string_count() const { return strings_.size(); }
    size_t block_count() const { return blocks_.size(); }

private:
    std::map<int, std::string> strings_;
    std::map<std::pair<std::string, int>, ResourceBlock, std::less<>> blocks_;
};

// The resources of the program: a KORVAN.frl in `override_dir` when there
// is one, else the copy built into the program. A malformed override, or
// one that holds no strings and no blocks, is passed over for the built-in
// copy; the returned text then says what was wrong with it (empty when all
// went well).
std::string resources_load_from(const std::string& override_dir);
// The same with the directory of the running executable.
std::string resources_load();
// Replaces the resources with a text, for tests; returns the error as parse.
std::string resources_load_text(std::string_view text, std::string_view name = "KORVAN.frl");
// The loaded resources (loaded from the executable's directory on first use).
const ResourceFile& resources();
// What the load of the resources in use reported ("" when all went well),
// loading them first if need be: the program shows it once it has a screen.
std::string resources_problem();

// The help file text: KORVAN.hlp beside the executable, else the built-in
// copy; nothing when neither exists.
std::optional<std::string> help_file_text();

// The directory of the running executable ("" when it cannot be found).
std::string executable_dir();

}  // namespace korvan
