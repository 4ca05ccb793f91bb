/*
 * Checks how buildPool turns sheet definitions and run settings into an ordered slab list: the
 * consumption order under each pair of switches, per-slab defects and counts, and loose values
 * read through the JSON boundary. Slabs are compared by id, which is the type id, '#', and the
 * slab number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "optimizer/pool.hpp"
#include "wasm/boundary.hpp"

#include "records.hpp"

using namespace plankora;
using plankora::testing::row;
using plankora::testing::type;

namespace {

// Only the two ordering switches are set; every other field keeps its default.
RunSettings opts(bool remnantsFirst, bool defectsFirst) {
  RunSettings st;
  st.remnantsFirst = remnantsFirst;
  st.defectsFirst = defectsFirst;
  return st;
}

// Reduces a pool to its slab ids so a whole order is checked in one assertion.
std::vector<std::string> ids(const std::vector<SlabRef>& pool) {
  std::vector<std::string> out;
  for (const SlabRef& s : pool) out.push_back(s->id);
  return out;
}

}  // namespace

// A has a defect on slab 2, and B is smaller (45000 against 52800 area). With both switches on,
// A#2 leads for its defect, then B#1 before A#1 by size. With both off, the larger A slabs come
// first in number order. In the last case, cheap's cost of 0.02 takes the place of its area
// figure.
TEST(BuildPool, ConsumptionOrder) {
  const SheetDef A = type("A", 330, 160, 2, {{2, 10, 10, 5, 5}});
  const SheetDef B = type("B", 300, 150, 1);
  struct Case {
    const char* name;
    std::vector<SheetDef> defs;
    RunSettings st;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {"defective first, then small first", {A, B}, opts(true, true), {"A#2", "B#1", "A#1"}},
      {"both off: area descending, defective not moved", {A, B}, opts(false, false), {"A#1", "A#2", "B#1"}},
      {"equal keys fall back to number, then making order",
       {type("A", 330, 160, 2), type("B", 330, 160, 2)}, opts(true, true), {"A#1", "B#1", "A#2", "B#2"}},
      {"same, large first", {type("A", 330, 160, 2), type("B", 330, 160, 2)}, opts(false, true),
       {"A#1", "B#1", "A#2", "B#2"}},
      // 0.018 (300 x 60 area / 1e6) < cost 0.02 < 0.0528 (330 x 160 area / 1e6)
      {"cost against area figure",
       {type("big", 330, 160, 1), type("cheap", 500, 500, 1, {}, 0.02), type("small", 300, 60, 1)}, opts(true, true),
       {"small#1", "cheap#1", "big#1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(buildPool(c.defs, c.st)), c.order) << c.name;
}

// The disabled type adds no slabs, and each defect goes only to the slab named by its first field.
TEST(BuildPool, CountsAndDefectsPerSlab) {
  SheetDef off = type("off", 330, 160, 3, {{1, 1, 1, 2, 2}});
  off.enabled = false;
  const auto pool = buildPool({type("T", 330, 160, 3, {{5, 1, 1, 2, 2}, {2, 7, 8, 3, 3}, {2, 1, 2, 4, 4}}), off},
                              opts(false, false));
  ASSERT_EQ(ids(pool), (std::vector<std::string>{"T#1", "T#2", "T#3"}));
  EXPECT_TRUE(pool[0]->defects.empty());  // the defect for slab 5 reaches no slab
  ASSERT_EQ(pool[1]->defects.size(), 2u);
  EXPECT_EQ(pool[1]->defects[0].x, 7);  // list order kept
  EXPECT_EQ(pool[1]->defects[1].x, 1);
  EXPECT_EQ(pool[1]->typeId, "T");
  EXPECT_EQ(pool[1]->no, 2);
}

// Counts and slab numbers as the page stores them, read at the boundary.
TEST(BuildPool, LooseCountsAndSlabNumbers) {
  // Each loose quantity (zero, empty, negative, null, text) still gives one slab. The call takes a
  // JSON array holding the definitions and the settings.
  for (const char* qty : {"0", "\"\"", "-2", "null", "\"abc\""}) {
    const std::string args = std::string(R"([[{"id":"A","w":330,"h":160,"enabled":true,"qty":)") + qty +
                             R"(,"defects":[{"slabNo":0,"x":1,"y":1,"w":2,"h":2},{"slabNo":"","x":3,"y":1,"w":2,"h":2},)"
                             R"({"slabNo":-1,"x":5,"y":1,"w":2,"h":2}]}],{}])";
    const auto out = nlohmann::json::parse(callJson("buildPool", args));
    ASSERT_TRUE(out.is_array()) << out.dump();
    ASSERT_EQ(out.size(), 1u) << qty;
    EXPECT_EQ(out[0]["id"], "A#1");
    EXPECT_EQ(out[0]["defects"].size(), 3u) << "slab numbers 0, empty and -1 all lie on slab 1";
  }
}
