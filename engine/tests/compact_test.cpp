/*
 * Tests compactSlab, which slides the parts of a packed slab together, gathers the freed area into
 * free rectangles and rewrites the recorded cuts; when it returns false the slab must be left
 * exactly as given. Each refusal case takes a Snapshot of placements, free rectangles and cuts
 * before the call and compares it after. withRecords plants free and cut records of its own, so a
 * refusal that rewrote them would show. The cases cover closing gaps, a stage limit, cases it must
 * leave alone, a kerf clash and a seeded property run over generated layouts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "measures/freespace.hpp"
#include "measures/safety.hpp"
#include "sawplan/compact.hpp"
#include "sawplan/sawplan.hpp"
#include "slab_fixture.hpp"
#include "units/fit.hpp"

namespace plankora {
namespace {

using namespace fixture;

// Keeps only x, y, w and h, so vector equality compares where parts lie and how big they are, not
// their units.
std::vector<std::vector<double>> boxes(const std::vector<Placement>& ps) {
  std::vector<std::vector<double>> out;
  for (const Placement& p : ps) out.push_back({p.x, p.y, p.w, p.h});
  return out;
}

// Everything compaction may replace, to prove a refusal changed nothing.
struct Snapshot {
  std::vector<std::vector<double>> placements, free, cuts;
  explicit Snapshot(const SlabLayout& L) : placements(boxes(L.placements)) {
    for (const FreeRect& r : L.free) free.push_back({r.x, r.y, r.w, r.h});
    for (const CutSegment& c : L.cuts) cuts.push_back({c.x1, c.y1, c.x2, c.y2});
  }
  // The defaulted equality compares all three lists, so one changed free rectangle or cut fails
  // the check.
  bool operator==(const Snapshot&) const = default;
};

// Puts in one free rectangle and one cut of its own, so a Snapshot can show whether a refusal left
// these records as they were.
SlabLayout withRecords(SlabLayout L) {
  L.free = {{1, 2, 3, 4, {}}};
  L.cuts = {{0, 5, 9, 5}};
  return L;
}

SlabLayout lowerStrip() {
  return layout(330, 160, {rectAt(0, 0, 330, 100), rectAt(0, 100, 25, 60), rectAt(45, 100, 25, 60),
                           rectAt(97, 100, 233, 60)});
}

TEST(Compact, PullsTheLowerStripTogether) {
  SlabLayout L = lowerStrip();
  const auto before = sawOrder(L, 0, 0);
  ASSERT_TRUE(before);
  EXPECT_EQ(cutTexts(before->cuts), (std::vector<std::string>{"1 H 100 0-330", "2 V 25 100-160", "2 V 45 100-160",
                                                              "2 V 70 100-160", "2 V 97 100-160"}));
  // Limit 0 means no stage limit. The upper parts slide left, 45 to 25 and 97 to 50, so the 47
  // freed width gathers at the right as 283..330.
  ASSERT_TRUE(compactSlab(L, 0, 0, 0));
  EXPECT_EQ(boxes(L.placements), (std::vector<std::vector<double>>{
                                     {0, 0, 330, 100}, {0, 100, 25, 60}, {25, 100, 25, 60}, {50, 100, 233, 60}}));
  ASSERT_EQ(L.free.size(), 1u);
  EXPECT_EQ((std::vector<double>{L.free[0].x, L.free[0].y, L.free[0].w, L.free[0].h}),
            (std::vector<double>{283, 100, 47, 60}));
  const auto after = sawOrder(L, 0, 0);
  ASSERT_TRUE(after);
  // With the gaps closed, no part edge needs two cuts, so only three verticals remain, at 25, 50
  // and 283.
  EXPECT_EQ(cutTexts(after->cuts), (std::vector<std::string>{"1 H 100 0-330", "2 V 25 100-160",
                                                             "2 V 50 100-160", "2 V 283 100-160"}));
  // The recorded cuts are the new stage plan's.
  EXPECT_EQ(L.cuts.size(), stagePlan(L, 0, 0).cuts.size());
}

TEST(Compact, StageLimitKeepsTheSlab) {
  // Built afresh each time, because compactSlab edits the layout it is given.
  const auto make = [] {
    return withRecords(layout(200, 100, {rectAt(80, 20, 20, 50), rectAt(140, 0, 50, 20),
                                         rectAt(100, 30, 60, 20), rectAt(30, 10, 50, 50)}));
  };
  ASSERT_EQ(stagesOf(make(), 0, 0), 2);
  SlabLayout limited = make();
  const Snapshot kept(limited);
  // The compacted slab needs 3 stages, one more than the limit of 2, so the move is refused.
  EXPECT_FALSE(compactSlab(limited, 0, 0, 2));
  EXPECT_EQ(Snapshot(limited), kept);

  for (int lim : {3, 0}) {
    SlabLayout L = make();
    ASSERT_TRUE(compactSlab(L, 0, 0, lim)) << lim;
    // The 50 x 50 part moves by the sum of two moves: up in its row, left in its column.
    EXPECT_EQ(boxes(L.placements), (std::vector<std::vector<double>>{
                                       {80, 20, 20, 50}, {80, 0, 50, 20}, {100, 20, 60, 20}, {0, 0, 50, 50}}));
    // Compaction may add a stage, here 2 to 3, as long as the limit (3, or none) allows it.
    EXPECT_EQ(stagesOf(L, 0, 0), 3);
  }
}

TEST(Compact, LeavesAloneWhatItMustNotTouch) {
  struct Case { const char* name; SlabLayout L; double kerf, trim; };
  std::vector<Placement> many;
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 12; ++i) many.push_back(rectAt(1 + i * 26.5 + (i > 5 ? 3 : 0), 1 + j * 25.5, 26, 25));
  SlabLayout defective = lowerStrip();
  // The only change from lowerStrip, which does compact, is one 2 x 2 defect.
  defective.sheet = slab(330, 160, {Defect{300, 5, 2, 2}});
  for (Case c : {Case{"defect", defective, 0, 0},
                 Case{"already pulled", layout(330, 160, {rectAt(0, 0, 100, 160), rectAt(100, 0, 50, 80)}), 0, 0},
                 Case{"over the budget", layout(330, 160, many), 0.5, 1}}) {
    SlabLayout L = withRecords(c.L);
    const Snapshot kept(L);
    EXPECT_FALSE(compactSlab(L, c.kerf, c.trim, 0)) << c.name;
    EXPECT_EQ(Snapshot(L), kept) << c.name;
  }
}

// Rows of parts with random gaps, and entered L notches: whatever compaction does, it keeps a
// sound slab sound.
TEST(Compact, PropertyGeneratedRowsStaySound) {
  std::mt19937 rng(20261215);
  int compacted = 0;
  for (int n = 0; n < 300; ++n) {
    // Kerf 0 on every third trial, otherwise 0.5; trim 1 on odd trials.
    const double k = n % 3 == 0 ? 0 : 0.5, t = n % 2 ? 1 : 0;
    const double W = 330, H = 160;
    const std::vector<Placement> ps = n % 5 == 4 ? notchLayout(rng, k) : rowLayout(rng, W, H, k, t);
    SlabLayout L = layout(W, H, ps);
    if (!validateAll({L}).empty()) continue;  // only sound slabs are compacted
    double area = 0;
    for (const Placement& p : L.placements) area += placedArea(p);
    // The limit cycles 0 to 3, where 0 means no limit.
    const int lim = n % 4;  // 0: no limit
    const Snapshot kept(L);
    if (!compactSlab(L, k, t, lim)) {
      EXPECT_EQ(Snapshot(L), kept) << n;
      continue;
    }
    ++compacted;
    EXPECT_TRUE(validateAll({L}).empty()) << n;
    // The trimmed slab: with trim 1 it is {1, 1, 328, 158}.
    const Box box{t, t, W - 2 * t, H - 2 * t};
    for (const Placement& p : L.placements) EXPECT_TRUE(within(p, box)) << n;
    for (const FreeRect& r : L.free) {
      EXPECT_TRUE(within(r, box)) << n;
      for (const Placement& p : L.placements) EXPECT_FALSE(ovl(r, p)) << n;
    }
    double after = 0;
    for (const Placement& p : L.placements) after += placedArea(p);
    // Compaction moves parts but never resizes them, so the placed area must match exactly.
    EXPECT_EQ(after, area) << n;
    if (lim > 0) {
      EXPECT_LE(stagesOf(L, k, t), lim) << n;
    }
  }
  // At least 50 of the 300 trials must compact, so the checks above are really exercised.
  EXPECT_GT(compacted, 50);
}

// With no stage limit, a move whose stage plan is a kerf clash is refused; the
// slab keeps its 4 stages.
TEST(Compact, NoLimitStillKeepsACuttableSlabCuttable) {
  SlabLayout L = layout(330, 160, {rectAt(1, 1, 60.3, 30), rectAt(62.3, 1, 40, 29.6), rectAt(103.3, 1, 225.7, 29.6),
                                   rectAt(62.3, 31.6, 60.3, 59.7), rectAt(123.6, 31.6, 99.8, 60),
                                   rectAt(224.4, 31.6, 40, 59.7), rectAt(123.6, 92.6, 25, 60.3),
                                   rectAt(149.6, 92.6, 179.4, 29.6), rectAt(149.6, 123.2, 179.4, 25)});
  // At kerf 1 and trim 1 this layout needs 4 stages.
  ASSERT_EQ(stagesOf(L, 1, 1), 4);
  L = withRecords(L);
  const Snapshot before(L);
  EXPECT_FALSE(compactSlab(L, 1, 1, 0)) << "the move ends in a kerf clash";
  EXPECT_TRUE(Snapshot(L) == before);
  EXPECT_EQ(stagesOf(L, 1, 1), 4);
}

}  // namespace
}  // namespace plankora
