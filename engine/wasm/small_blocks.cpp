// The module's operator new and delete: freed small blocks wait in lists by size and go to the
// next request of their size, in front of the module's malloc. A packing makes and drops many
// small lists and records, and wasm's malloc (dlmalloc, without the per-size cache glibc keeps)
// sorts every such block into its bins and merges it with its neighbours; a run of the kitchen
// order spent a tenth of its time there. Built into the module only: the module runs on one
// thread, so the lists need no lock.
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kStep = 16;      // sizes by 16 bytes
constexpr std::size_t kClasses = 512;  // up to 8 KB
constexpr std::size_t kMostHeld = std::size_t{4} << 20;  // freed bytes kept at most, the rest to malloc

struct Free {
  Free* next;
};
Free* lists[kClasses + 1];
std::size_t held = 0;

// A block for n bytes, or null when malloc has none.
void* take(std::size_t n) noexcept {
  // Class c holds blocks of at least c * kStep usable bytes, so any of them serves n.
  const std::size_t c = (n + kStep - 1) / kStep;
  if (c > kClasses) return std::malloc(n);
  if (Free* f = lists[c]) {
    lists[c] = f->next;
    held -= c * kStep;
    return f;
  }
  // Asked for as the class's whole size, so the block serves every later request of it.
  return std::malloc(c == 0 ? kStep : c * kStep);
}

// A block goes to class c, which it fills, while the lists hold less than kMostHeld.
void keep(void* p, std::size_t c) noexcept {
  if (c == 0 || c > kClasses || held + c * kStep > kMostHeld) return std::free(p);
  Free* f = static_cast<Free*>(p);
  f->next = lists[c];
  lists[c] = f;
  held += c * kStep;
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = take(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
// A block of known size goes back to the class it was taken from; one of unknown size to the
// class its usable size fills, which is at least what that class promises.
void operator delete(void* p, std::size_t n) noexcept {
  if (p) keep(p, (n + kStep - 1) / kStep);
}
void operator delete[](void* p, std::size_t n) noexcept { operator delete(p, n); }
void operator delete(void* p) noexcept {
  if (p) keep(p, malloc_usable_size(p) / kStep);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
