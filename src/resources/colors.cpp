// Colour sets and display schemes: the colour table searched by window id,
// the scheme words, and the menu-bar colour records of the schemes.
#include "resources/colors.h"

namespace korvan {

namespace {

// The scheme words of the run.
struct Schemes {
    uint16_t current = kSchemeOwnColors;  // 0: each window its own colour set
    uint16_t mono = kSchemeDarkOnLight;   // the scheme of a monochrome display
    void reset() { *this = Schemes{}; }
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
Schemes schemes;

struct ColorRow {
    int id;
    int alias;
    Color background, text, control_text, highlight;  // 0: the default row's colour
};

// Searched from the first row, which is also the default row; ended by id 0.
constexpr ColorRow kColorTable[] = {
    {-999, 0, kBlue, kBlack, kBlack, kBlack},
    {kSchemeDarkOnLight, 0, kWhite, kBlack, kBlack, kBlack},
    {kSchemeLightOnDark, 0, kBlack, kWhite, kWhite, kWhite},
    {kColorsNote, 0, kRed, 0, 0, 0},
    {kColorsError, 0, kRed, kYellow, kYellow, kYellow},
    {13, kSchemeLightOnDark, 0, 0, 0, 0},
    {kColorsHelp, 0, kBlack, kBlue, kBlue, kBlue},
    {261, 0, kBlue, kYellow, kYellow, 0},
    {272, 0, kBlue, kYellow, kYellow, 0},
    {262, 0, kBlack, kRed, kRed, kRed},
    {273, 0, kBlack, kBlue, kBlue, kBlue},
    {275, kSchemeDarkOnLight, 0, 0, 0, 0},
    {277, kColorsNote, 0, 0, 0, 0},
    {284, kColorsNote, 0, 0, 0, 0},
    {278, kColorsError, 0, 0, 0, 0},
    {264, 261, 0, 0, 0, 0},
    {274, 0, kBlack, kWhite, kWhite, kWhite},
    {281, 0, kBlue, 0, 0, 0},
    {280, kSchemeLightOnDark, 0, 0, 0, 0},
    {271, kSchemeLightOnDark, 0, 0, 0, 0},
    {283, kSchemeLightOnDark, 0, 0, 0, 0},
    {285, kSchemeDarkOnLight, 0, 0, 0, 0},
    {270, kSchemeLightOnDark, 0, 0, 0, 0},
    {263, 0, kBlack, kRed, kRed, kRed},
    {0, 0, 0, 0, 0, 0},
};
constexpr const ColorRow& kDefaultRow = kColorTable[0];

// The first row with that id, or the end row.
const ColorRow& find_row(int id) {
    const ColorRow* row = kColorTable;
    while (row->id != 0 && row->id != id) ++row;
    return *row;
}

struct MenuRow {
    int code;
    MenuColors colors;
};
constexpr MenuRow kMenuSchemes[] = {
    {kSchemeDarkOnLight, {1, 0x70, 0x0F, 0x07, 0x07, 0x70}},
    {kSchemeLightOnDark, {1, 0x07, 0x0F, 0x70, 0x70, 0x07}},
};
constexpr MenuColors kStandardMenu = {0, 0x17, 0x71, 0x71, 0x17, 0x14};

}  // namespace

ColorSet colors_for(int id) {
    if (!display_has_color()) schemes.current = schemes.mono;
    if (schemes.current != kSchemeOwnColors) id = schemes.current;
    const ColorRow* row = &find_row(id);
    if (row->alias != 0) row = &find_row(row->alias);
    auto pick = [](Color own, Color fallback) { return own != 0 ? own : fallback; };
    return ColorSet{pick(row->background, kDefaultRow.background), pick(row->text, kDefaultRow.text),
                    pick(row->control_text, kDefaultRow.control_text), pick(row->highlight, kDefaultRow.highlight)};
}

void select_colors(int id) { set_next_colors(colors_for(id)); }

MenuColors menu_colors_for(int code) {
    for (const auto& row : kMenuSchemes)
        if (row.code == code) return row.colors;
    return kStandardMenu;
}

void apply_menu_colors(int code) {
    // The copy is taken first, so that a bar that cannot be fetched keeps
    // its old colours.
    std::unique_ptr<MenuTree> copy = get_menu_bar();
    if (!copy) {
        show_error("Can't Fetch Menu Bar");
        return;
    }
    set_menu_colors(menu_colors_for(code));
    set_menu_bar(*copy);
    free_menu_tree(std::move(copy));
}

void set_display_scheme(int code) {
    if (code == kSchemeMixed) {
        schemes.current = kSchemeDarkOnLight;
        schemes.mono = kSchemeDarkOnLight;
        apply_menu_colors(kSchemeLightOnDark);
    } else {
        if (code == kSchemeStandard) code = kSchemeOwnColors;
        schemes.current = static_cast<uint16_t>(code);
        schemes.mono = kSchemeDarkOnLight;
        if (code == kSchemeDarkOnLight || code == kSchemeLightOnDark) schemes.mono = static_cast<uint16_t>(code);
        apply_menu_colors(code);
    }
    select_colors(schemes.current);
}

uint16_t current_scheme() { return schemes.current; }

void colors_reset_run() { schemes.reset(); }

}  // namespace korvan
