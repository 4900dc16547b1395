// Legible terminal colours, judged on the standard VGA values of the PC's
// colours: the terminal's own palette is unknown, and this is the one the
// colour sets were chosen for.
#include "platform/ui/readable.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvan::ui {

namespace {

constexpr std::array<uint32_t, 16> kVgaRgb = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
constexpr double kReadable = 3.0;
constexpr int kBlackIndex = 0, kWhiteIndex = 15;

double channel(uint32_t rgb, int shift) {
    const double c = static_cast<double>((rgb >> shift) & 0xFF) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(int colour) {
    const uint32_t rgb = kVgaRgb[static_cast<size_t>(colour & 15)];
    return 0.2126 * channel(rgb, 16) + 0.7152 * channel(rgb, 8) + 0.0722 * channel(rgb, 0);
}

}  // namespace

double pc_contrast(int a, int b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

uint8_t readable_attribute(uint8_t attr) {
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    if (fg == bg || pc_contrast(fg, bg) >= kReadable) return attr;
    int shown = fg ^ 0x08;
    if (pc_contrast(shown, bg) < kReadable)
        shown = pc_contrast(kWhiteIndex, bg) >= pc_contrast(kBlackIndex, bg) ? kWhiteIndex : kBlackIndex;
    return static_cast<uint8_t>((attr & 0xF0) | shown);
}

}  // namespace korvan::ui
