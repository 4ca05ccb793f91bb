#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace plankora::host {

// Z85 (ZeroMQ RFC 32) of 16 bytes: four big-endian 32-bit groups, five digits each.
std::string z85Encode(const std::array<std::uint8_t, 16>& bytes);

// 16 bytes from the system's random source; throws when it cannot deliver them.
std::array<std::uint8_t, 16> randomBytes16();

// A fresh invoke key for this run: 20 characters of the Z85 alphabet.
std::string makeInvokeKey();

}  // namespace plankora::host
