#pragma once
// Text as the page writes and trims it: number formatting and white space the way JavaScript has them,
// so that labels and readings agree with the page byte for byte.
#include <cstddef>
#include <string>
#include <string_view>

namespace plankora {

// A number written in its shortest decimal form, as JavaScript's String(n) writes it
// (62.5, 120, 1e+21, 1e-7, NaN, Infinity).
std::string jsNumber(double v);

// Byte length of the JavaScript white-space or line-terminator character that starts at s[i]
// (UTF-8), or 0 when none starts there.
std::size_t jsSpaceAt(std::string_view s, std::size_t i);

// The text without leading and trailing JavaScript white space (String.prototype.trim).
std::string jsTrim(std::string_view s);

}  // namespace plankora
