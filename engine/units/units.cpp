#include "units/units.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "units/text.hpp"
#include "units/tolerances.hpp"

namespace plankora {

namespace {

const std::string& orDefault(const std::string& v, const std::string& fallback) {
  return v.empty() ? fallback : v;
}

UnitMember makeMember(const PieceDef& row, int i) {
  static const std::string RECT = "rect", AUTO = "auto", W = "w", START = "start";
  UnitMember m;
  m.uid = row.id + "#" + std::to_string(i);
  m.srcId = row.id;
  m.label = row.label.empty() ? jsNumber(row.w) + "\u00D7" + jsNumber(row.h) : row.label;
  m.w = row.w;
  m.h = row.h;
  m.shape = orDefault(row.shape, RECT);
  m.notchW = finiteOr0(row.notchW);
  m.notchH = finiteOr0(row.notchH);
  for (const HoleSpec& hs : row.holes) {
    bool sized = hs.shape == "circle" ? hs.d > 0 : (hs.w > 0 && hs.h > 0);
    if (sized) m.holes.push_back(hs);
  }
  m.orient = orDefault(row.orient, AUTO);
  m.group = jsTrim(row.group);
  m.veinEdge = orDefault(row.veinEdge, W);
  m.veinAlign = orDefault(row.veinAlign, START);
  m.idx = i;
  return m;
}

double alignOffset(const std::string& align, double span, double size) {
  if (align == "center") return (span - size) / 2;
  if (align == "end") return span - size;
  return 0;  // "start" and anything else
}

// Blocks of one group name made of different rows must not share a key. The row ids are
// appended, and a closing run of lengths makes the key readable back in one way only, even when
// names or ids contain the separator.
std::string blockTypeKey(const std::string& name, const std::vector<UnitMember>& members) {
  std::string key = "G:" + name;
  std::string lengths = std::to_string(name.size());
  for (const UnitMember& m : members) {
    key += "|" + m.srcId;
    lengths += "." + std::to_string(m.srcId.size());
  }
  return key + "|" + lengths;
}

UnitRef mkBlock(std::vector<UnitMember> members, const std::string& name, int copy, const RunSettings& st) {
  assert(members.size() >= 2);
  const double kerf = finiteOr0(st.kerf);
  const std::string edge = members.front().veinEdge == "w" ? "w" : "h";
  const std::string align = members.front().veinAlign;
  double span = 0;
  for (const UnitMember& m : members) span = std::max(span, edge == "w" ? m.w : m.h);
  double run = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    UnitMember& m = members[i];
    const bool last = i + 1 == members.size();
    if (edge == "w") {
      m.ox = alignOffset(align, span, m.w);
      m.oy = run;
      run += m.h + (last ? 0 : kerf);
    } else {
      m.ox = run;
      m.oy = alignOffset(align, span, m.h);
      run += m.w + (last ? 0 : kerf);
    }
  }
  auto u = std::make_shared<Unit>();
  u->id = "G:" + name + "#" + std::to_string(copy);
  u->typeKey = blockTypeKey(name, members);
  u->kind = "group";
  u->groupName = name;
  u->veinEdge = edge;
  u->veinAlign = align;
  u->w = edge == "w" ? span : run;
  u->h = edge == "w" ? run : span;
  // A block turns only as a whole, so its veins stay parallel; only an explicit false holds it.
  u->orients.push_back({u->w, u->h, false});
  if (!st.allowRotation.exactlyFalse && u->w != u->h) u->orients.push_back({u->h, u->w, true});
  u->members = std::move(members);
  return u;
}

}  // namespace

std::vector<Orientation> orientsFor(double w, double h, const std::string& orient, Switch allowRotation) {
  if (!allowRotation.truthy || orient == "h") return {{w, h, false}};
  if (orient == "v") return {{h, w, true}};
  if (std::fabs(w - h) < EPS) return {{w, h, false}};
  return {{w, h, false}, {h, w, true}};
}

UnitRef mkSingle(const UnitMember& member, Switch allowRotation) {
  auto u = std::make_shared<Unit>();
  u->id = member.uid;
  u->typeKey = member.srcId;
  u->kind = "single";
  u->w = member.w;
  u->h = member.h;
  u->orients = orientsFor(member.w, member.h, member.orient, allowRotation);
  u->members.push_back(member);
  u->members.back().ox = 0;
  u->members.back().oy = 0;
  return u;
}

double copiesOf(const PieceDef& row) {
  // Missing, zero or unreadable quantities still give the part once; fractions are cut off.
  return row.qty >= 1 ? std::floor(row.qty) : 1;
}

std::vector<UnitRef> buildUnits(const std::vector<PieceDef>& rows, const RunSettings& st) {
  std::vector<UnitRef> singles;
  struct Key {
    std::string group;
    int copy;
    std::vector<UnitMember> members;
  };
  std::vector<Key> keys;  // in the order first met
  std::map<std::pair<std::string, int>, std::size_t> keyIndex;  // lookup only; order is keys'
  // A row's id names its copies as interchangeable (their typeKey); two rows under one id would
  // pass for one another, and a part could be laid at the other's size.
  std::set<std::string> ids;
  for (const PieceDef& row : rows)
    if (!ids.insert(row.id).second)
      throw std::invalid_argument("two part rows share the id \u201C" + row.id + "\u201D: every row needs an id of its own");
  for (const PieceDef& row : rows) {
    const double n = copiesOf(row);
    for (int i = 0; i < n; ++i) {
      UnitMember m = makeMember(row, i);
      if (m.group.empty()) {
        singles.push_back(mkSingle(m, st.allowRotation));
        continue;
      }
      auto [it, fresh] = keyIndex.try_emplace({m.group, i}, keys.size());
      if (fresh) keys.push_back({m.group, i, {}});
      keys[it->second].members.push_back(std::move(m));
    }
  }
  for (Key& k : keys) {
    if (k.members.size() == 1)
      singles.push_back(mkSingle(k.members.front(), st.allowRotation));
    else
      singles.push_back(mkBlock(std::move(k.members), k.group, k.copy, st));
  }
  return singles;
}

bool hasPocketL(const std::vector<PieceDef>& rows) {
  for (const PieceDef& r : rows) {
    // A missing or zero quantity still gives one copy; only a negative one gives none.
    if (r.shape == "L" && r.notchW > 0 && r.notchH > 0 && !(r.qty < 0)) return true;
  }
  return false;
}

MemberBox memberBox(const Placement& p, const UnitMember& m) {
  if (!p.rot) return {p.x + m.ox, p.y + m.oy, m.w, m.h};
  return {p.x + (p.unit->h - m.oy - m.h), p.y + m.ox, m.h, m.w};
}

}  // namespace plankora
