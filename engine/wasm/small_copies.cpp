// The module's memcpy, memmove and memset. Most of the packer's copies are small (a few free
// rectangles, a placement, a record being cleared), and each memory.copy or memory.fill
// instruction is a call out of wasm into the script engine, about 8 ns whatever the size: more
// than copying a hundred bytes takes. So blocks of up to 128 bytes are copied here by loads and
// stores, and longer ones by the instructions. Everything is loaded before anything is stored,
// so the same code serves memcpy and memmove. This file alone is built with bulk memory, so the
// longer blocks' __builtin_memmove here becomes the instruction while every other file's copies
// call these functions. Built into the module only.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

namespace {

using Byte = unsigned char;
// Unaligned reads and writes of any object's bytes.
typedef std::uint64_t U64 __attribute__((aligned(1), may_alias));
typedef std::uint32_t U32 __attribute__((aligned(1), may_alias));
typedef std::uint16_t U16 __attribute__((aligned(1), may_alias));

constexpr std::size_t kInline = 128;

// n <= kInline bytes from s to d; the first and the last pieces of each size may overlap.
[[gnu::always_inline]] inline void copySmall(Byte* d, const Byte* s, std::size_t n) {
  if (n >= 16) {
    if (n <= 32) {
      const v128_t a = wasm_v128_load(s), b = wasm_v128_load(s + n - 16);
      wasm_v128_store(d, a);
      wasm_v128_store(d + n - 16, b);
    } else if (n <= 64) {
      const v128_t a = wasm_v128_load(s), b = wasm_v128_load(s + 16);
      const v128_t c = wasm_v128_load(s + n - 32), e = wasm_v128_load(s + n - 16);
      wasm_v128_store(d, a);
      wasm_v128_store(d + 16, b);
      wasm_v128_store(d + n - 32, c);
      wasm_v128_store(d + n - 16, e);
    } else {
      const v128_t a = wasm_v128_load(s), b = wasm_v128_load(s + 16), c = wasm_v128_load(s + 32),
                   e = wasm_v128_load(s + 48);
      const v128_t f = wasm_v128_load(s + n - 64), g = wasm_v128_load(s + n - 48), h = wasm_v128_load(s + n - 32),
                   i = wasm_v128_load(s + n - 16);
      wasm_v128_store(d, a);
      wasm_v128_store(d + 16, b);
      wasm_v128_store(d + 32, c);
      wasm_v128_store(d + 48, e);
      wasm_v128_store(d + n - 64, f);
      wasm_v128_store(d + n - 48, g);
      wasm_v128_store(d + n - 32, h);
      wasm_v128_store(d + n - 16, i);
    }
  } else if (n >= 8) {
    const std::uint64_t a = *reinterpret_cast<const U64*>(s), b = *reinterpret_cast<const U64*>(s + n - 8);
    *reinterpret_cast<U64*>(d) = a;
    *reinterpret_cast<U64*>(d + n - 8) = b;
  } else if (n >= 4) {
    const std::uint32_t a = *reinterpret_cast<const U32*>(s), b = *reinterpret_cast<const U32*>(s + n - 4);
    *reinterpret_cast<U32*>(d) = a;
    *reinterpret_cast<U32*>(d + n - 4) = b;
  } else if (n >= 2) {
    const std::uint16_t a = *reinterpret_cast<const U16*>(s), b = *reinterpret_cast<const U16*>(s + n - 2);
    *reinterpret_cast<U16*>(d) = a;
    *reinterpret_cast<U16*>(d + n - 2) = b;
  } else if (n == 1) {
    *d = *s;
  }
}

}  // namespace

extern "C" {

void* memmove(void* d, const void* s, std::size_t n) {
  if (n > kInline) return __builtin_memmove(d, s, n);
  copySmall(static_cast<Byte*>(d), static_cast<const Byte*>(s), n);
  return d;
}

// memory.copy copies as if through a buffer, so blocks that do not overlap take the same path.
void* memcpy(void* __restrict d, const void* __restrict s, std::size_t n) { return memmove(d, s, n); }

void* memset(void* d, int c, std::size_t n) {
  if (n > kInline) return __builtin_memset(d, c, n);
  Byte* p = static_cast<Byte*>(d);
  const Byte b = static_cast<Byte>(c);
  if (n >= 16) {
    const v128_t v = wasm_i8x16_splat(static_cast<std::int8_t>(b));
    for (std::size_t i = 0; i + 16 < n; i += 16) wasm_v128_store(p + i, v);
    wasm_v128_store(p + n - 16, v);
  } else if (n >= 8) {
    const std::uint64_t v = 0x0101010101010101ull * b;
    *reinterpret_cast<U64*>(p) = v;
    *reinterpret_cast<U64*>(p + n - 8) = v;
  } else if (n >= 4) {
    const std::uint32_t v = 0x01010101u * b;
    *reinterpret_cast<U32*>(p) = v;
    *reinterpret_cast<U32*>(p + n - 4) = v;
  } else {
    for (std::size_t i = 0; i < n; ++i) p[i] = b;
  }
  return d;
}

}  // extern "C"
