#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "units/units.hpp"

#include "records.hpp"

using namespace plankora;
using plankora::testing::row;
using plankora::testing::type;

namespace {

RunSettings kerf(double k) {
  RunSettings st;
  st.kerf = k;
  return st;
}

std::vector<std::string> ids(const std::vector<UnitRef>& us) {
  std::vector<std::string> out;
  for (const auto& u : us) out.push_back(u->id);
  return out;
}

}  // namespace

TEST(OrientsFor, FirstMatchingRuleWins) {
  struct Case {
    double w, h;
    const char* orient;
    Switch rot;
    std::vector<Orientation> want;
  };
  const std::vector<Case> cases = {
      {60, 61, "auto", Switch::on(), {{60, 61, false}, {61, 60, true}}},
      {60, 60, "auto", Switch::on(), {{60, 60, false}}},
      {60, 60 + 5e-10, "auto", Switch::on(), {{60, 60 + 5e-10, false}}},
      {100, 60, "v", Switch::on(), {{60, 100, true}}},
      {60, 60, "v", Switch::on(), {{60, 60, true}}},  // turned even when square
      {100, 60, "h", Switch::on(), {{100, 60, false}}},
      {100, 60, "v", Switch::off(), {{100, 60, false}}},
      {100, 60, "auto", Switch::absent(), {{100, 60, false}}},  // a missing switch turns no single part
  };
  for (const auto& c : cases) {
    auto got = orientsFor(c.w, c.h, c.orient, c.rot);
    ASSERT_EQ(got.size(), c.want.size()) << c.w << "x" << c.h << " " << c.orient;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].w, c.want[i].w);
      EXPECT_EQ(got[i].h, c.want[i].h);
      EXPECT_EQ(got[i].rot, c.want[i].rot);
    }
  }
}

TEST(BuildUnits, CopiesLabelsAndIds) {
  auto a = row("p1", 62.5, 60, 2.7);
  auto b = row("p2", 120, 60, 0);  // no readable quantity still gives one copy
  b.label = "Top";
  auto us = buildUnits({a, b}, kerf(0.5));
  EXPECT_EQ(ids(us), (std::vector<std::string>{"p1#0", "p1#1", "p2#0"}));
  EXPECT_EQ(us[0]->members[0].label, "62.5\u00D760");
  EXPECT_EQ(us[2]->members[0].label, "Top");
  EXPECT_EQ(us[1]->typeKey, "p1");
  EXPECT_EQ(us[1]->members[0].idx, 1);
  EXPECT_EQ(us[0]->kind, "single");
  EXPECT_EQ(us[0]->members[0].shape, "rect");
  EXPECT_EQ(us[0]->members[0].orient, "auto");
  EXPECT_EQ(us[0]->members[0].veinEdge, "w");
  EXPECT_EQ(us[0]->members[0].veinAlign, "start");
}

TEST(BuildUnits, KeepsOnlySizedHoles) {
  auto p = row("p", 100, 60);
  HoleSpec circle{"circle", 10, 0, 0, false, 5, 5};
  HoleSpec flat{"circle", 0, 30, 30, false, 0, 0};  // a circle without diameter
  HoleSpec rect{"rect", 0, 20, 30, false, 10, 5};
  HoleSpec thin{"", 0, 20, 0, false, 0, 0};
  p.holes = {circle, flat, rect, thin};
  auto m = buildUnits({p}, kerf(0))[0]->members[0];
  ASSERT_EQ(m.holes.size(), 2u);
  EXPECT_EQ(m.holes[0].d, 10);
  EXPECT_EQ(m.holes[1].w, 20);
}

TEST(BuildUnits, VeinBlockLayout) {
  struct Case {
    const char* edge;
    const char* align;
    double bh;  // B's width
    double W, H, bx, by;
  };
  const std::vector<Case> cases = {
      {"w", "center", 60, 100, 120.5, 10, 60.5},
      {"w", "end", 60, 100, 120.5, 20, 60.5},
      {"w", "start", 60, 100, 120.5, 0, 60.5},
      {"w", "middle", 60, 100, 120.5, 0, 60.5},  // unknown alignment lines up as start
      {"h", "start", 60, 180.5, 60, 100.5, 0},
      {"h", "end", 40, 180.5, 60, 100.5, 20},
      {"h", "center", 40, 180.5, 60, 100.5, 10},
  };
  for (const auto& c : cases) {
    auto a = row("A", 100, 60, 1, "g");
    auto b = row("B", 80, c.bh, 1, "g");
    a.veinEdge = c.edge;
    a.veinAlign = c.align;
    b.veinEdge = "w";  // only the first member's edge and alignment count
    b.veinAlign = "end";
    auto us = buildUnits({a, b}, kerf(0.5));
    ASSERT_EQ(us.size(), 1u);
    const Unit& u = *us[0];
    SCOPED_TRACE(std::string(c.edge) + " " + c.align);
    EXPECT_EQ(u.kind, "group");
    EXPECT_EQ(u.id, "G:g#0");
    EXPECT_EQ(u.veinEdge, c.edge);
    EXPECT_EQ(u.veinAlign, c.align);
    EXPECT_EQ(u.w, c.W);
    EXPECT_EQ(u.h, c.H);
    EXPECT_EQ(u.members[0].ox, 0);
    EXPECT_EQ(u.members[1].ox, c.bx);
    EXPECT_EQ(u.members[1].oy, c.by);
  }
}

TEST(BuildUnits, BlockMembersAreNeverTurnedAndDoNotOverlap) {
  auto a = row("A", 100, 60, 1, "g");
  auto b = row("B", 80, 60, 1, "g");
  auto c = row("C", 90, 30, 1, "g");
  a.orient = "v";
  b.orient = "v";
  auto us = buildUnits({a, b, c}, kerf(0.5));
  const Unit& u = *us[0];
  ASSERT_EQ(u.members.size(), 3u);
  for (std::size_t i = 0; i + 1 < u.members.size(); ++i) {
    const auto& m = u.members[i];
    const auto& n = u.members[i + 1];
    EXPECT_EQ(m.w, i == 0 ? 100 : 80);               // sizes as entered
    EXPECT_DOUBLE_EQ(n.oy - (m.oy + m.h), 0.5);      // one kerf apart
    EXPECT_LE(n.ox + n.w, u.w);
  }
  EXPECT_EQ(u.h, 60 + 0.5 + 60 + 0.5 + 30);
}

TEST(BuildUnits, GroupsByCopyAndOrdersAfterSingles) {
  auto a = row("A", 100, 60, 2, "g");
  a.orient = "h";
  auto b = row("B", 80, 60, 1, " g ");  // same group once trimmed
  auto s = row("S", 50, 40, 1);
  auto us = buildUnits({a, b, s}, kerf(0.5));
  EXPECT_EQ(ids(us), (std::vector<std::string>{"S#0", "G:g#0", "A#1"}));
  EXPECT_EQ(us[1]->members.size(), 2u);
  // The lone second copy of A is a single unit with A's own orientation rule.
  EXPECT_EQ(us[2]->kind, "single");
  EXPECT_EQ(us[2]->typeKey, "A");
  EXPECT_EQ(us[2]->orients.size(), 1u);
  EXPECT_EQ(us[2]->members[0].group, "g");
}

TEST(BuildUnits, BlockTypeKeysFollowTheirRows) {
  auto a = row("A", 100, 60, 2, "g");
  auto b = row("B", 80, 60, 2, "g");
  auto c = row("C", 70, 60, 1, "g");
  auto us = buildUnits({a, b, c}, kerf(0.5));
  ASSERT_EQ(us.size(), 2u);
  EXPECT_EQ(us[0]->members.size(), 3u);
  EXPECT_EQ(us[1]->members.size(), 2u);
  EXPECT_NE(us[0]->typeKey, us[1]->typeKey);
  EXPECT_EQ(us[0]->typeKey.rfind("G:g", 0), 0u);

  // Two blocks of the same rows share the key.
  auto same = buildUnits({row("A", 100, 60, 2, "g"), row("B", 80, 60, 2, "g")}, kerf(0.5));
  EXPECT_EQ(same[0]->typeKey, same[1]->typeKey);

  // A separator inside names or ids cannot make different rows collide.
  auto k1 = buildUnits({row("x|y", 10, 10, 1, "g"), row("z", 10, 10, 1, "g")}, kerf(0))[0]->typeKey;
  auto k2 = buildUnits({row("x", 10, 10, 1, "g"), row("y|z", 10, 10, 1, "g")}, kerf(0))[0]->typeKey;
  auto k3 = buildUnits({row("x|y", 10, 10, 1, "g"), row("z", 10, 10, 1, "g|x")}, kerf(0));
  EXPECT_NE(k1, k2);
  for (const auto& u : k3) EXPECT_NE(u->typeKey, k1);
}

TEST(BuildUnits, BlockRotationReadsTheSwitchAsExactlyFalse) {
  struct Case {
    Switch rot;
    double aw;
    std::size_t orients;
  };
  const std::vector<Case> cases = {
      {Switch::on(), 100, 2},
      {Switch::absent(), 100, 2},  // absent still turns blocks
      {Switch::off(), 100, 1},
      {Switch::on(), 120.5, 1},    // the block comes out exactly square
  };
  for (const auto& c : cases) {
    RunSettings st = kerf(0.5);
    st.allowRotation = c.rot;
    auto us = buildUnits({row("A", c.aw, 60, 1, "g"), row("B", 80, 60, 1, "g")}, st);
    EXPECT_EQ(us[0]->orients.size(), c.orients) << c.aw;
    EXPECT_FALSE(us[0]->orients[0].rot);
    if (c.orients == 2) {
      EXPECT_EQ(us[0]->orients[1].w, us[0]->h);
      EXPECT_TRUE(us[0]->orients[1].rot);
    }
  }
  // The same missing switch keeps a single part as entered.
  RunSettings st;
  st.allowRotation = Switch::absent();
  EXPECT_EQ(buildUnits({row("S", 100, 60)}, st)[0]->orients.size(), 1u);
}

TEST(BuildUnits, DoesNotChangeTheRows) {
  // Each unit member carries its row as entered: id, label, size, shape, notch, orientation and
  // vein settings; only the group name loses its surrounding spaces, so " g " and "g" join.
  PieceDef a = row("A", 100, 60, 2, " g ");
  a.label = " Top  left ";
  a.orient = "v";
  a.veinEdge = "h";
  a.veinAlign = "end";
  PieceDef b = row("B", 90, 70, 1);
  b.label = "L";
  b.shape = "L";
  b.notchW = 30;
  b.notchH = 20;
  const auto units = buildUnits({a, b, row("C", 80, 60, 2, "g")}, kerf(0.5));
  std::map<std::string, std::vector<const UnitMember*>> bySrc;
  for (const UnitRef& u : units)
    for (const UnitMember& m : u->members) bySrc[m.srcId].push_back(&m);
  ASSERT_EQ(bySrc["A"].size(), 2u);
  ASSERT_EQ(bySrc["B"].size(), 1u);
  ASSERT_EQ(bySrc["C"].size(), 2u);
  for (const UnitMember* m : bySrc["A"]) {
    EXPECT_EQ(m->label, " Top  left ");
    EXPECT_EQ(m->w, 100);
    EXPECT_EQ(m->h, 60);
    EXPECT_EQ(m->orient, "v");
    EXPECT_EQ(m->veinEdge, "h");
    EXPECT_EQ(m->veinAlign, "end");
    EXPECT_EQ(m->group, "g");
  }
  const UnitMember& l = *bySrc["B"][0];
  EXPECT_EQ(l.label, "L");
  EXPECT_EQ(l.shape, "L");
  EXPECT_EQ(l.w, 90);
  EXPECT_EQ(l.h, 70);
  EXPECT_EQ(l.notchW, 30);
  EXPECT_EQ(l.notchH, 20);
  EXPECT_EQ(l.group, "");
  size_t groups = 0;
  for (const UnitRef& u : units) groups += u->isGroup();
  EXPECT_EQ(groups, 2u) << "A and C join two blocks of group g";
}

// A turned block is a clockwise quarter turn of the whole block: the member at the block's top
// goes to its right, and the vein still runs across the joint. Not a mirror.
TEST(MemberBox, TurnedBlockIsAQuarterTurn) {
  auto a = row("A", 100, 60, 1, "g");
  auto b = row("B", 80, 40, 1, "g");
  a.veinAlign = "end";
  auto u = buildUnits({a, b}, kerf(0.5))[0];  // 100 x 100.5; B at (20, 60.5)
  Placement flat{u, 10, 20, u->w, u->h, false};
  Placement turned{u, 10, 20, u->h, u->w, true};
  auto fa = memberBox(flat, u->members[0]);
  auto fb = memberBox(flat, u->members[1]);
  EXPECT_EQ(fb.x, 30);
  EXPECT_EQ(fb.y, 80.5);
  auto ta = memberBox(turned, u->members[0]);
  auto tb = memberBox(turned, u->members[1]);
  // A (top of the block) lands on the right, B (bottom, flush right) on the left and at the top.
  EXPECT_EQ(ta.x, 10 + 100.5 - 0 - 60);
  EXPECT_EQ(ta.y, 20);
  EXPECT_EQ(ta.w, 60);
  EXPECT_EQ(ta.h, 100);
  EXPECT_EQ(tb.x, 10);
  EXPECT_EQ(tb.y, 20 + 20);
  EXPECT_EQ(tb.w, 40);
  EXPECT_EQ(tb.h, 80);
  // Turned members stay inside the turned box.
  for (const auto& m : {ta, tb}) {
    EXPECT_GE(m.x, turned.x);
    EXPECT_LE(m.x + m.w, turned.x + turned.w);
    EXPECT_LE(m.y + m.h, turned.y + turned.h);
  }
  (void)fa;
}

TEST(HasPocketL, NeedsARealNotchAndACopy) {
  auto l = row("L", 200, 100, 1);
  l.shape = "L";
  l.notchW = 80;
  l.notchH = 40;
  EXPECT_TRUE(hasPocketL({l}));
  auto zero = l;
  zero.qty = 0;  // no readable quantity still means one copy
  EXPECT_TRUE(hasPocketL({zero}));
  auto neg = l;
  neg.qty = -1;
  EXPECT_FALSE(hasPocketL({neg}));
  auto flat = l;
  flat.notchH = 0;
  EXPECT_FALSE(hasPocketL({flat}));
  auto rect = l;
  rect.shape = "";
  EXPECT_FALSE(hasPocketL({rect}));
}

// Two rows under one id would pass for copies of each other, and a
// part could be laid at the other's size; such rows are refused, naming the id.
TEST(BuildUnits, RefusesRowsThatShareAnId) {
  RunSettings st;
  try {
    buildUnits({row("x", 200, 150, 2), row("x", 50, 50, 2)}, st);
    FAIL() << "rows sharing an id were accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("\u201Cx\u201D"), std::string::npos) << e.what();
  }
  EXPECT_EQ(buildUnits({row("x", 200, 150, 2), row("y", 50, 50, 2)}, st).size(), 4u);
}
