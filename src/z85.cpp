/*
 * Builds random invoke keys: sixteen bytes from getrandom are Z85-encoded into a 20-character
 * string, and makeInvokeKey chains the two steps.
 */
#include "z85.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace plankora::host {

static constexpr char kAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

std::string z85Encode(const std::array<std::uint8_t, 16>& b) {
  std::string out;
  out.reserve(20);
  for (int g = 0; g < 4; ++g) {
    std::uint32_t v = (std::uint32_t(b[4 * g]) << 24) | (std::uint32_t(b[4 * g + 1]) << 16) |
                      (std::uint32_t(b[4 * g + 2]) << 8) | std::uint32_t(b[4 * g + 3]);
    char digits[5];
    // Digits fill from the right, so the most significant base-85 digit comes first; for example
    // v=86 (1*85+1) gives "00011".
    for (int i = 4; i >= 0; --i) {
      digits[i] = kAlphabet[v % 85];
      v /= 85;
    }
    out.append(digits, 5);
  }
  return out;
}

std::array<std::uint8_t, 16> randomBytes16() {
  std::array<std::uint8_t, 16> b{};
  std::size_t got = 0;
  while (got < b.size()) {
    // A short read resumes at the offset, EINTR retries, and any other error throws.
    ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("getrandom: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  return b;
}

std::string makeInvokeKey() { return z85Encode(randomBytes16()); }

}  // namespace plankora::host
