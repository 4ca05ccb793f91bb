#pragma once
// Two doubles side by side (a rectangle's width and height, a size front's pair) tested as one:
// the compiler's vector extension, so both lanes take the same IEEE additions and comparisons a
// pair of scalar ones would, with no branch between them (a NaN lane fails, as it does alone).
#include <cstdint>
#include <cstring>

namespace plankora {

typedef double Pair2 __attribute__((vector_size(16)));
typedef std::int64_t PairTest2 __attribute__((vector_size(16)));

// The two doubles from `p` on.
[[gnu::always_inline]] inline Pair2 pairAt(const double* p) {
  Pair2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// Whether a comparison held in both lanes.
[[gnu::always_inline]] inline bool bothHold(PairTest2 t) { return (t[0] & t[1]) != 0; }

}  // namespace plankora
