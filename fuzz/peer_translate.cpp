// Fuzzes the peer's document readers (RTF, SYLK, DIF) through the
// translation entry: any input must give a result or a TranslateError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "translate.h"

using namespace korvan::peer;
namespace fid = korvan::peer::format_id;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the pair and the sides; the rest is the document.
    struct Pair {
        uint16_t from, to;
    };
    constexpr Pair kPairs[] = {
        {fid::kRtf, fid::kText}, {fid::kSylk, fid::kCsv},      {fid::kSylk, fid::kTabText},
        {fid::kDif, fid::kCsv},  {fid::kDif, fid::kTabValues}, {fid::kText, fid::kRtf},
    };
    const Pair pair = kPairs[(data[0] & 0x7F) % std::size(kPairs)];
    const Side source = (data[0] & 0x80) ? Side::Pc : Side::Mac;
    const TranslateRequest request{pair.from, pair.to, kPcKindText, source, source == Side::Pc ? Side::Mac : Side::Pc};
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        translate(
            request, input, [](const Progress&) { return true; }, 64);
    } catch (const TranslateError&) {
    }
    return 0;
}
