#pragma once
// Unicode default lower-casing of UTF-8 text (full mapping: U+0130 becomes
// "i" and a combining dot above, a capital sigma that ends a word becomes
// the final sigma). Malformed UTF-8 becomes U+FFFD.

#include <string>
#include <string_view>

namespace unicode {

std::string to_lower(std::string_view text);

}  // namespace unicode
