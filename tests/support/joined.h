// Texts joined piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
// chains that begin "literal" + std::string.
#pragma once

#include <string>
#include <string_view>

namespace korvan::test {

template <typename... Parts>
std::string joined(const Parts&... parts) {
    std::string text;
    (text.append(std::string_view(parts)), ...);
    return text;
}

}  // namespace korvan::test
