#include "wasm/boundary.hpp"

#include <array>
#include <cmath>
#include <map>
#include <stdexcept>

#include "measures/metrics.hpp"
#include "measures/safety.hpp"
#include "optimizer/packsheet.hpp"
#include "optimizer/pool.hpp"
#include "optimizer/trials.hpp"
#include "sawplan/sawplan.hpp"
#include "sawplan/stageplan.hpp"
#include "units/fit.hpp"
#include "units/text.hpp"
#include "units/units.hpp"
#include "wasm/readers.hpp"
#include "wasm/result_text.hpp"
#include "wasm/units_json.hpp"

namespace plankora {

using json = nlohmann::json;

namespace {

// Bounds on what one job may expand to, so that a typo in a quantity gives an error instead of
// exhausting memory.
constexpr double MAX_SLABS = 10000;

const json& field(const json& v, const char* key) {
  static const json kNull;
  if (!v.is_object()) return kNull;
  auto it = v.find(key);
  return it == v.end() ? kNull : *it;
}

std::string str(const json& v) { return v.is_null() ? std::string() : jsString(v); }

const json& list(const json& v, const std::string& what) {
  if (!v.is_array()) throw std::invalid_argument(what + " must be a list");
  return v;
}

const json& object(const json& v, const std::string& what) {
  if (!v.is_object()) throw std::invalid_argument(what + " must be a record");
  return v;
}

double numOf(const json& v, const char* key) { return num(field(v, key)); }
bool truthyOf(const json& v, const char* key) { return truthy(field(v, key)); }

// Whole numbers travel as integers, so the text reads as the page writes it; infinity as null.
json jnum(double v) {
  if (!std::isfinite(v)) return nullptr;
  if (v == std::floor(v) && std::fabs(v) < 9007199254740992.0) return static_cast<long long>(v);
  return v;
}

Defect readDefect(const json& v) { return Defect{numOf(v, "x"), numOf(v, "y"), numOf(v, "w"), numOf(v, "h")}; }

FreeRect readFree(const json& v) {
  FreeRect f{numOf(v, "x"), numOf(v, "y"), numOf(v, "w"), numOf(v, "h"), std::nullopt};
  const json& pk = field(v, "pk");
  if (pk.is_object()) f.pk = PocketTag{str(field(pk, "o")) == "L" ? 'L' : 'R'};
  return f;
}

CutSegment readCut(const json& v) { return CutSegment{numOf(v, "x1"), numOf(v, "y1"), numOf(v, "x2"), numOf(v, "y2")}; }

json planCutJson(const PlanCut& c) {
  json stage = c.stage == PlanCut::TRIM_STAGE ? json("t") : json(c.stage);
  return json{{"no", c.no}, {"stage", stage}, {"v", c.v}, {"at", jnum(c.at)}, {"a", jnum(c.a)}, {"b", jnum(c.b)}};
}

json errorJson(const std::string& msg) { return json{{"error", msg}}; }

// JSON text of a value; bytes that are no UTF-8 (a parse error quotes what it read) become
// U+FFFD instead of failing the dump.
std::string dumpOf(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string errorText(const std::string& msg) { return dumpOf(errorJson(msg)); }

// Deepest nesting of lists and records a text may have. The parser keeps no limit of its own,
// and writing or copying a value goes as deep as the value: 100,000 levels exhaust the stack.
constexpr int MAX_DEPTH = 256;

// Refuses `text`, naming `what`, when it nests too deep; checked before the text is parsed.
void checkDepth(const std::string& text, const std::string& what, const char* is) {
  // Most characters are no bracket, quote or backslash: a table passes over them.
  enum : unsigned char { OTHER, QUOTE, ESCAPE, OPEN, CLOSE };
  static constexpr std::array<unsigned char, 256> kind = [] {
    std::array<unsigned char, 256> k{};
    k['"'] = QUOTE;
    k['\\'] = ESCAPE;
    k['['] = k['{'] = OPEN;
    k[']'] = k['}'] = CLOSE;
    return k;
  }();
  const char* const t = text.data();
  const std::size_t n = text.size();
  int depth = 0;
  for (std::size_t i = 0; i < n;) {
    switch (kind[static_cast<unsigned char>(t[i++])]) {
      case OPEN:
        if (++depth > MAX_DEPTH)
          throw std::invalid_argument(what + " " + is + " nested deeper than " + std::to_string(MAX_DEPTH) + " levels");
        break;
      case CLOSE:
        --depth;
        break;
      case QUOTE:
        // A text runs to the next quote that no backslash escapes.
        while (i < n) {
          const unsigned char c = kind[static_cast<unsigned char>(t[i++])];
          if (c == QUOTE) break;
          if (c == ESCAPE) ++i;
        }
        break;
      default:
        break;
    }
  }
}

// Parses `text`, refusing it with a message naming `what` when it is no JSON or nests too deep.
json parseText(const std::string& text, const std::string& what, const char* is = "is") {
  checkDepth(text, what, is);
  try {
    return json::parse(text);
  } catch (const json::parse_error& e) {
    throw std::invalid_argument(what + " " + is + " not valid JSON: " + e.what());
  }
}

// The same, handing the parser's events to `sax`, refused as parseText refuses.
template <class Sax>
void parseInto(const std::string& text, Sax& sax, const std::string& what, const char* is = "is") {
  checkDepth(text, what, is);
  try {
    json::sax_parse(text, &sax);
  } catch (const json::parse_error& e) {
    throw std::invalid_argument(what + " " + is + " not valid JSON: " + e.what());
  }
}

// A job's text read as a document, but for the list of part rows under its "pieces", whose rows
// go straight to a PartRowsReader: they are most of a job, and a document of them costs more to
// build, read and free than the rows themselves. A "pieces" that is no list stays in the
// document, where the rows' reader refuses it; the list's own place holds null.
class JobReader {
 public:
  explicit JobReader(json& job) : dom_(job) {}
  // The rows, when the job's (last) "pieces" is a list.
  PartRowsReader* rows() { return listed_ ? &*rows_ : nullptr; }

  bool null() { return inRows() ? rows_->null() : (value(), dom_.null()); }
  bool boolean(bool v) { return inRows() ? rows_->boolean(v) : (value(), dom_.boolean(v)); }
  bool number_integer(json::number_integer_t v) {
    return inRows() ? rows_->number_integer(v) : (value(), dom_.number_integer(v));
  }
  bool number_unsigned(json::number_unsigned_t v) {
    return inRows() ? rows_->number_unsigned(v) : (value(), dom_.number_unsigned(v));
  }
  bool number_float(json::number_float_t v, const std::string& s) {
    return inRows() ? rows_->number_float(v, s) : (value(), dom_.number_float(v, s));
  }
  bool string(std::string& v) { return inRows() ? rows_->string(v) : (value(), dom_.string(v)); }
  bool binary(json::binary_t& v) { return inRows() ? rows_->binary(v) : (value(), dom_.binary(v)); }
  bool start_object(std::size_t n) {
    if (inRows()) return rows_->start_object(n);
    value();
    ++depth_;
    return dom_.start_object(n);
  }
  bool key(std::string& k) {
    if (inRows()) return rows_->key(k);
    pieces_ = depth_ == 1 && k == "pieces";
    return dom_.key(k);
  }
  bool end_object() {
    if (inRows()) return rows_->end_object();
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    if (inRows()) return rows_->start_array(n);
    if (pieces_) {
      pieces_ = false;
      listed_ = true;
      rows_.emplace();
      rows_->start_array(n);
      return dom_.null();
    }
    ++depth_;
    return dom_.start_array(n);
  }
  bool end_array() {
    if (inRows()) return rows_->end_array();
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

 private:
  bool inRows() const { return rows_ && rows_->reading(); }
  // A value other than a list comes: a "pieces" it is given to is no list.
  void value() {
    if (pieces_) listed_ = false;
    pieces_ = false;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::optional<PartRowsReader> rows_;
  int depth_ = 0;        // of the document's lists and records
  bool pieces_ = false;  // the next value is the job's "pieces"
  bool listed_ = false;  // the job's "pieces" is a list, read by rows_
};

const json& arg(const json& args, size_t i) {
  static const json kNull;
  return i < args.size() ? args[i] : kNull;
}

// A length the engine can work with: a finite number no larger than MAX_LENGTH either way.
bool sane(double v) { return std::isfinite(v) && std::fabs(v) <= MAX_LENGTH; }

// The kerf and trim every entry point works with, checked as a run checks them.
void checkGaps(double kerf, double trim) {
  // A negative saw gap would let parts overlap.
  if (kerf < 0) throw std::invalid_argument("the kerf must not be negative");
  if (trim < 0) throw std::invalid_argument("the trim must not be negative");
  if (!sane(kerf) || !sane(trim))
    throw std::invalid_argument("the kerf and the trim must be at most " + jsNumber(MAX_LENGTH));
}

// One slab (a type of the stock, or a slab of the pool): its size and its defects.
template <class D>
void checkSlab(const std::string& name, double w, double h, const std::vector<D>& defects) {
  if (!std::isfinite(w) || !std::isfinite(h))
    throw std::invalid_argument("slab type \"" + name + "\": length and width must be numbers");
  if (!sane(w) || !sane(h))
    throw std::invalid_argument("slab type \"" + name + "\": length and width must be at most " + jsNumber(MAX_LENGTH));
  for (const D& d : defects) {
    // A defect of negative size would block the space around it without a word.
    if (d.w < 0 || d.h < 0)
      throw std::invalid_argument("slab type \"" + name + "\": a defect's length and width must not be negative");
    if (!sane(d.x) || !sane(d.y) || !sane(d.w) || !sane(d.h))
      throw std::invalid_argument("slab type \"" + name + "\": a defect's position and size must be at most " +
                                  jsNumber(MAX_LENGTH));
  }
}

void checkSettings(const RunSettings& st) { checkGaps(st.kerf, st.trim); }

// The checks a run's inputs must pass before anything is built from them.
// (Part rows are checked by piecesFromJson: sizes, notches, ids and the number of copies.)
void checkJob(const std::vector<SheetDef>& sheets, const RunSettings& st) {
  checkSettings(st);
  double slabs = 0;
  for (const SheetDef& s : sheets) {
    checkSlab(s.label.empty() ? s.id : s.label, s.w, s.h, s.defects);
    if (s.enabled) slabs += s.qty >= 1 ? s.qty : 1;
  }
  if (slabs > MAX_SLABS)
    throw std::invalid_argument("too many slabs: " + jsNumber(slabs) + " (at most " + jsNumber(MAX_SLABS) + ")");
}

// A unit handed in as a record: the sizes a run's units have, and units of one typeKey alike,
// for interchangeable units are told apart by their typeKey alone.
void checkUnits(const std::vector<UnitRef>& units) {
  std::map<std::string, const Unit*> byKey;
  auto bad = [](const Unit& u) {
    return std::invalid_argument("unit \"" + u.id + "\": length and width must be numbers above 0 and at most " +
                                 jsNumber(MAX_LENGTH));
  };
  auto size = [](double w, double h) { return w > 0 && h > 0 && w <= MAX_LENGTH && h <= MAX_LENGTH; };
  for (const UnitRef& u : units) {
    if (!size(u->w, u->h)) throw bad(*u);
    for (const Orientation& o : u->orients)
      if (!size(o.w, o.h)) throw bad(*u);
    for (const UnitMember& m : u->members)
      if (!size(m.w, m.h) || !sane(m.ox) || !sane(m.oy)) throw bad(*u);
    auto [it, fresh] = byKey.try_emplace(u->typeKey, u.get());
    const Unit& a = *it->second;
    if (!fresh && (a.w != u->w || a.h != u->h || a.orients.size() != u->orients.size() ||
                   a.members.size() != u->members.size()))
      throw std::invalid_argument("units \"" + a.id + "\" and \"" + u->id + "\" share the type key \"" + u->typeKey +
                                  "\" but differ");
  }
}

// A slab layout handed in: its slab, and parts of a run's sizes.
void checkLayout(const SlabLayout& L) {
  checkSlab(L.sheet->label.empty() ? L.sheet->id : L.sheet->label, L.sheet->w, L.sheet->h, L.sheet->defects);
  for (const Placement& p : L.placements)
    if (!sane(p.x) || !sane(p.y) || !(p.w > 0) || !(p.h > 0) || !sane(p.w) || !sane(p.h))
      throw std::invalid_argument("a placement's position and size must be numbers, sizes above 0, at most " +
                                  jsNumber(MAX_LENGTH));
}

json reportJson(const json& trial, const json& settings) {
  const RunSettings st = settingsFromJson(object(settings, "settings"));
  checkSettings(st);
  const std::vector<SlabLayout> layouts = readLayouts(field(object(trial, "the trial result"), "layouts"));
  for (const SlabLayout& L : layouts) checkLayout(L);
  json out;
  out["layouts"] = field(trial, "layouts");
  out["unplaced"] = field(trial, "unplaced");
  out["oversize"] = field(trial, "oversize");
  out["st"] = settings;
  out["m"] = toJson(metricsOf(layouts, st));
  json issues = json::array();
  for (const std::string& s : validateAll(layouts)) issues.push_back(s);
  out["issues"] = std::move(issues);
  return out;
}

// True when reading the layouts back from their text gives them unchanged: every number is finite
// and no zero is negative (the text has no infinity, and reads -0 as 0), every placement has
// its unit and every member its shape (the reader fills in a missing one).
bool readsBackAsIs(const std::vector<SlabLayout>& layouts) {
  auto plain = [](double v) { return std::isfinite(v) && !(v == 0 && std::signbit(v)); };
  auto all = [&](std::initializer_list<double> vs) {
    for (double v : vs)
      if (!plain(v)) return false;
    return true;
  };
  for (const SlabLayout& L : layouts) {
    if (!L.sheet) return false;
    const PoolSlab& s = *L.sheet;
    if (!all({s.w, s.h, s.cost, L.cfg.kerf, L.cfg.trim})) return false;
    for (const Defect& d : s.defects)
      if (!all({d.x, d.y, d.w, d.h})) return false;
    for (const FreeRect& f : L.free)
      if (!all({f.x, f.y, f.w, f.h})) return false;
    for (const CutSegment& c : L.cuts)
      if (!all({c.x1, c.y1, c.x2, c.y2})) return false;
    for (const Placement& p : L.placements) {
      if (!p.unit || !all({p.x, p.y, p.w, p.h, p.unit->w, p.unit->h})) return false;
      for (const Orientation& o : p.unit->orients)
        if (!all({o.w, o.h})) return false;
      if (p.unit->orients.empty()) return false;
      for (const UnitMember& m : p.unit->members) {
        if (m.shape.empty() || m.idx < 0 || !all({m.w, m.h, m.notchW, m.notchH, m.ox, m.oy})) return false;
        for (const HoleSpec& h : m.holes)
          if (!all({h.d, h.w, h.h, h.fromLeft, h.fromBack})) return false;
      }
    }
  }
  return true;
}

// The report as runReport gives it for the finalised text, written straight from the record, so
// the result is neither written as text nor read back first.
std::string reportText(const TrialResult& trial, const json& settings, const RunSettings& st) {
  std::vector<SlabLayout> readBack;
  const std::vector<SlabLayout>* laid = &trial.layouts;
  if (!readsBackAsIs(trial.layouts)) {
    std::string text;
    appendLayouts(text, trial.layouts);
    readBack = readLayouts(parseText(text, "the layouts", "are"));
    laid = &readBack;
  }
  for (const SlabLayout& L : *laid) checkLayout(L);
  json issues = json::array();
  for (const std::string& s : validateAll(*laid)) issues.push_back(s);
  // One buffer for the whole answer: a large result is not copied.
  std::string out = "{\"issues\":" + dumpOf(issues) + ",\"layouts\":";
  appendLayouts(out, trial.layouts);
  out += ",\"m\":";
  appendMetrics(out, metricsOf(*laid, st));
  out += ",\"oversize\":";
  appendUnits(out, trial.oversize);
  out += ",\"st\":" + dumpOf(settings) + ",\"unplaced\":";
  appendUnits(out, trial.unplaced);
  out += '}';
  return out;
}

json dispatch(const std::string& name, const json& args) {
  if (name == "buildUnits") {
    const std::vector<PieceDef> rows = piecesFromJson(arg(args, 0));
    const RunSettings st = settingsFromJson(arg(args, 1));
    checkSettings(st);
    return toJson(buildUnits(rows, st));
  }
  if (name == "hasPocketL") {
    // The page may ask about rows as stored, half-typed ones included: read each row, refuse none.
    std::vector<PieceDef> rows;
    for (const json& r : list(arg(args, 0), "the parts")) rows.push_back(pieceFromJson(r));
    return hasPocketL(rows);
  }
  if (name == "buildPool") {
    json out = json::array();
    const std::vector<SheetDef> sheets = readSheets(arg(args, 0));
    const RunSettings st = settingsFromJson(arg(args, 1));
    checkJob(sheets, st);
    for (const SlabRef& s : buildPool(sheets, st)) out.push_back(toJson(*s));
    return out;
  }
  if (name == "metricsOf") {
    const std::vector<SlabLayout> layouts = readLayouts(field(object(arg(args, 0), "the result"), "layouts"));
    const RunSettings st = settingsFromJson(arg(args, 1));
    checkSettings(st);
    for (const SlabLayout& L : layouts) checkLayout(L);
    return toJson(metricsOf(layouts, st));
  }
  if (name == "validateAll") {
    json out = json::array();
    for (const std::string& s : validateAll(readLayouts(arg(args, 0)))) out.push_back(s);
    return out;
  }
  if (name == "stagePlan" || name == "cutPlan") {
    const SlabLayout L = readLayout(arg(args, 0));
    const double k = num(arg(args, 1)), t = num(arg(args, 2));
    checkGaps(k, t);
    checkLayout(L);
    return toJson(name == "stagePlan" ? stagePlan(*L.sheet, L.placements, k, t) : cutPlan(*L.sheet, L.placements, k, t));
  }
  if (name == "realCuts") return toJson(realCuts(readLayout(arg(args, 0))));
  if (name == "placedArea") return jnum(placedArea(readPlacement(arg(args, 0))));
  if (name == "notchGeom") return toJson(notchGeom(readPlacement(arg(args, 0))));
  if (name == "packSheet") {
    const PoolSlab slab = readSlab(arg(args, 0));
    std::vector<UnitRef> units;
    for (const json& u : list(arg(args, 1), "units")) units.push_back(unitFromJson(u));
    const PackConfig cfg = readConfig(arg(args, 2));
    checkSlab(slab.label.empty() ? slab.id : slab.label, slab.w, slab.h, slab.defects);
    checkGaps(cfg.kerf, cfg.trim);
    checkUnits(units);
    const SheetPack pack = packSheet(slab, units, cfg);
    json out;
    json ps = json::array(), fs = json::array(), cs = json::array();
    for (const Placement& p : pack.placements) ps.push_back(toJson(p));
    for (const FreeRect& f : pack.free) fs.push_back(toJson(f));
    for (const CutSegment& c : pack.cuts) cs.push_back(toJson(c));
    out["placements"] = std::move(ps);
    out["free"] = std::move(fs);
    out["cuts"] = std::move(cs);
    out["left"] = toJson(units);
    return out;
  }
  if (name == "runReport") return reportJson(arg(args, 0), arg(args, 1));
  throw std::invalid_argument("unknown function: " + name);
}

}  // namespace

// ---------------------------------------------------------------- readers

std::vector<SheetDef> readSheets(const json& v) {
  std::vector<SheetDef> out;
  for (const json& r : list(v, "sheets")) {
    object(r, "a slab type");
    SheetDef s;
    s.id = str(field(r, "id"));
    s.label = str(field(r, "label"));
    s.w = numOf(r, "w");
    s.h = numOf(r, "h");
    s.qty = whole(field(r, "qty")).value_or(0);
    s.cost = numOf(r, "cost");
    s.enabled = truthyOf(r, "enabled");
    const json& ds = field(r, "defects");
    if (ds.is_array())
      for (const json& d : ds) {
        SheetDefect sd;
        const double n = whole(field(d, "slabNo")).value_or(1);
        sd.slabNo = n < 1 ? 1 : (n > 1e9 ? 1000000000 : static_cast<int>(n));
        sd.x = numOf(d, "x");
        sd.y = numOf(d, "y");
        sd.w = numOf(d, "w");
        sd.h = numOf(d, "h");
        s.defects.push_back(sd);
      }
    out.push_back(std::move(s));
  }
  return out;
}

PoolSlab readSlab(const json& v) {
  object(v, "a slab");
  PoolSlab s;
  s.id = str(field(v, "id"));
  s.typeId = str(field(v, "typeId"));
  s.no = static_cast<int>(whole(field(v, "no")).value_or(1));
  s.label = str(field(v, "label"));
  s.w = numOf(v, "w");
  s.h = numOf(v, "h");
  s.cost = numOf(v, "cost");
  const json& ds = field(v, "defects");
  if (ds.is_array())
    for (const json& d : ds) s.defects.push_back(readDefect(d));
  return s;
}

Placement readPlacement(const json& v) {
  object(v, "a placement");
  Placement p;
  p.unit = unitFromJson(field(v, "unit"));
  p.x = numOf(v, "x");
  p.y = numOf(v, "y");
  p.w = numOf(v, "w");
  p.h = numOf(v, "h");
  p.rot = truthyOf(v, "rot");
  return p;
}

PackConfig readConfig(const json& v, const PackConfig& base) {
  PackConfig c = base;
  if (!v.is_object()) return c;
  auto text = [&](const char* k) { return str(field(v, k)); };
  if (v.contains("sort")) c.sort = enumOf<SortRule>(text("sort"), SORT_NAMES);
  if (v.contains("placement")) c.placement = enumOf<PlacementRule>(text("placement"), PLACEMENT_NAMES);
  if (v.contains("splitRule")) c.splitRule = enumOf<SplitRule>(text("splitRule"), SPLIT_NAMES);
  if (v.contains("defectSplit")) c.defectSplit = enumOf<DefectSplit>(text("defectSplit"), DEFECT_SPLIT_NAMES);
  if (v.contains("defectPlan")) c.defectPlan = enumOf<DefectPlan>(text("defectPlan"), DEFECT_PLAN_NAMES);
  if (v.contains("holeAnchor")) c.holeAnchor = enumOf<HoleAnchor>(text("holeAnchor"), HOLE_ANCHOR_NAMES);
  if (v.contains("kerf")) c.kerf = numOf(v, "kerf");
  if (v.contains("trim")) c.trim = numOf(v, "trim");
  if (v.contains("holesFirst")) {
    const json& hf = field(v, "holesFirst");
    c.holesFirst = hf == json("rev") ? HolesFirst::rev : truthy(hf) ? HolesFirst::on : HolesFirst::off;
  }
  if (v.contains("pocket")) c.pocket = !exactlyFalse(field(v, "pocket"));
  if (v.contains("strips")) c.strips = enumOf<Strips>(text("strips"), STRIPS_NAMES);
  return c;
}

SlabLayout readLayout(const json& v) {
  object(v, "a slab layout");
  SlabLayout L;
  L.sheet = std::make_shared<const PoolSlab>(readSlab(field(v, "sheet")));
  const json& ps = field(v, "placements");
  if (!ps.is_null())
    for (const json& p : list(ps, "placements")) L.placements.push_back(readPlacement(p));
  const json& fs = field(v, "free");
  if (fs.is_array())
    for (const json& f : fs) L.free.push_back(readFree(f));
  const json& cs = field(v, "cuts");
  if (cs.is_array())
    for (const json& c : cs) L.cuts.push_back(readCut(c));
  L.cfg = readConfig(field(v, "cfg"));
  return L;
}

std::vector<SlabLayout> readLayouts(const json& v) {
  std::vector<SlabLayout> out;
  if (v.is_null()) return out;
  for (const json& L : list(v, "layouts")) out.push_back(readLayout(L));
  return out;
}

// ---------------------------------------------------------------- writers

json toJson(const PoolSlab& s) {
  json ds = json::array();
  for (const Defect& d : s.defects) ds.push_back(json{{"x", jnum(d.x)}, {"y", jnum(d.y)}, {"w", jnum(d.w)}, {"h", jnum(d.h)}});
  return json{{"id", s.id}, {"typeId", s.typeId}, {"no", s.no},        {"label", s.label},
               {"w", jnum(s.w)}, {"h", jnum(s.h)}, {"cost", jnum(s.cost)}, {"defects", std::move(ds)}};
}

json toJson(const Placement& p) {
  return json{{"unit", p.unit ? toJson(*p.unit) : json(nullptr)},
               {"x", jnum(p.x)}, {"y", jnum(p.y)}, {"w", jnum(p.w)}, {"h", jnum(p.h)}, {"rot", p.rot}};
}

json toJson(const FreeRect& f) {
  json o{{"x", jnum(f.x)}, {"y", jnum(f.y)}, {"w", jnum(f.w)}, {"h", jnum(f.h)}};
  if (f.pk) o["pk"] = json{{"o", std::string(1, f.pk->o)}};
  return o;
}

json toJson(const CutSegment& c) {
  return json{{"x1", jnum(c.x1)}, {"y1", jnum(c.y1)}, {"x2", jnum(c.x2)}, {"y2", jnum(c.y2)}};
}

json toJson(const PackConfig& c) {
  json hf = c.holesFirst == HolesFirst::rev ? json("rev") : json(c.holesFirst == HolesFirst::on);
  json o{{"sort", nameOf(c.sort, SORT_NAMES)},
          {"placement", nameOf(c.placement, PLACEMENT_NAMES)},
          {"splitRule", nameOf(c.splitRule, SPLIT_NAMES)},
          {"defectSplit", nameOf(c.defectSplit, DEFECT_SPLIT_NAMES)},
          {"defectPlan", nameOf(c.defectPlan, DEFECT_PLAN_NAMES)},
          {"holeAnchor", nameOf(c.holeAnchor, HOLE_ANCHOR_NAMES)},
          {"kerf", jnum(c.kerf)},
          {"trim", jnum(c.trim)},
          {"holesFirst", std::move(hf)},
          {"pocket", c.pocket}};
  if (c.strips != Strips::none) o["strips"] = nameOf(c.strips, STRIPS_NAMES);
  return o;
}

json toJson(const SlabLayout& L) {
  json ps = json::array(), fs = json::array(), cs = json::array();
  for (const Placement& p : L.placements) ps.push_back(toJson(p));
  for (const FreeRect& f : L.free) fs.push_back(toJson(f));
  for (const CutSegment& c : L.cuts) cs.push_back(toJson(c));
  return json{{"sheet", L.sheet ? toJson(*L.sheet) : json(nullptr)},
               {"placements", std::move(ps)},
               {"free", std::move(fs)},
               {"cuts", std::move(cs)},
               {"cfg", toJson(L.cfg)}};
}

json toJson(const TrialResult& r) {
  json ls = json::array();
  for (const SlabLayout& L : r.layouts) ls.push_back(toJson(L));
  return json{{"layouts", std::move(ls)}, {"unplaced", toJson(r.unplaced)}, {"oversize", toJson(r.oversize)}};
}

json toJson(const StepReport& r) {
  return json{{"done", r.done}, {"progress", jnum(r.progress)}, {"sheets", jnum(r.sheets)}};
}

json toJson(const SawPlan& p) {
  json cs = json::array();
  for (const PlanCut& c : p.cuts) cs.push_back(planCutJson(c));
  json o{{"stages", jnum(p.stages)}, {"feasible", p.feasible}};
  if (p.kerfClash) o["kerfClash"] = true;
  o["cuts"] = std::move(cs);
  if (!p.order.empty()) o["order"] = p.order;
  return o;
}

json toJson(const RunMetrics& m) {
  json offs = json::array();
  for (const OffcutEntry& e : m.offcuts)
    offs.push_back(json{{"sheet", e.sheet}, {"no", e.no}, {"w", jnum(e.w)}, {"h", jnum(e.h)}});
  return json{{"sheets", jnum(m.sheets)}, {"cleanSheets", jnum(m.cleanSheets)}, {"defSheets", jnum(m.defSheets)},
               {"used", jnum(m.used)},     {"total", jnum(m.total)},             {"usable", jnum(m.usable)},
               {"usableCount", jnum(m.usableCount)}, {"offcuts", std::move(offs)}, {"util", jnum(m.util)},
               {"dead", jnum(m.dead)},     {"wasteRatio", jnum(m.wasteRatio)},   {"perimeter", jnum(m.perimeter)}};
}

json toJson(const NotchGeom& g) { return json{{"nw", jnum(g.nw)}, {"nh", jnum(g.nh)}, {"left", g.left}}; }

json toJson(const CutSegmentTotals& t) { return json{{"count", jnum(t.count)}, {"length", jnum(t.length)}}; }

// ---------------------------------------------------------------- entry points

std::string callJson(const std::string& name, const std::string& argsJson) {
  try {
    const json args = parseText(argsJson, "the arguments", "are");
    if (!args.is_array()) throw std::invalid_argument("arguments must be a list");
    return dumpOf(dispatch(name, args));
  } catch (const std::exception& e) {
    return errorText(e.what());
  }
}

JsonOptimizer::JsonOptimizer(const std::string& piecesJson, const std::string& sheetsJson,
                             const std::string& settingsJson) {
  try {
    // Each text is read as the one before it is taken, so the first fault is the one named.
    PartRowsReader rows;
    parseInto(piecesJson, rows, "the parts", "are");
    auto pieces = rows.rows();
    auto sheets = readSheets(parseText(sheetsJson, "the slab types", "are"));
    start(std::move(pieces), std::move(sheets), parseText(settingsJson, "the settings"));
  } catch (const std::exception& e) {
    error_ = e.what();
  }
}

JsonOptimizer::JsonOptimizer(const json& pieces, const json& sheets, const json& settings) {
  try {
    auto rows = piecesFromJson(pieces);
    start(std::move(rows), readSheets(sheets), settings);
  } catch (const std::exception& e) {
    error_ = e.what();
  }
}

JsonOptimizer::JsonOptimizer(PartRowsReader& pieces, const json& sheets, const json& settings) {
  try {
    auto rows = pieces.rows();
    start(std::move(rows), readSheets(sheets), settings);
  } catch (const std::exception& e) {
    error_ = e.what();
  }
}

void JsonOptimizer::start(std::vector<PieceDef> pieces, std::vector<SheetDef> sheets, const json& stv) {
  object(stv, "settings");
  const RunSettings st = settingsFromJson(stv);
  checkJob(sheets, st);
  opt_ = createOptimizer(pieces, sheets, st);
}

JsonOptimizer::~JsonOptimizer() = default;

std::string JsonOptimizer::step(double ms) {
  const std::optional<StepReport> r = stepRecord(ms);
  return r ? dumpOf(toJson(*r)) : errorText(error_);
}

std::optional<StepReport> JsonOptimizer::stepRecord(double ms) {
  if (!error_.empty()) return std::nullopt;
  try {
    return opt_->step(std::isfinite(ms) ? ms : 0);
  } catch (const std::exception& e) {
    error_ = e.what();
    return std::nullopt;
  }
}

std::optional<TrialResult> JsonOptimizer::finalizeRecord() {
  if (!error_.empty()) return std::nullopt;
  if (finalized_) {
    error_ = "the optimizer was already finalised";
    return std::nullopt;
  }
  try {
    finalized_ = true;
    return opt_->finalize();
  } catch (const std::exception& e) {
    error_ = e.what();
    return std::nullopt;
  }
}

std::string JsonOptimizer::finalize() {
  if (!error_.empty()) return errorText(error_);
  if (finalized_) return errorText("the optimizer was already finalised");
  std::optional<TrialResult> r = finalizeRecord();
  if (!r) return errorText(error_);
  try {
    return trialText(*r);
  } catch (const std::exception& e) {
    error_ = e.what();
    return errorText(error_);
  }
}

std::string JsonOptimizer::report(const std::string& settingsJson) {
  if (!error_.empty()) return errorText(error_);
  if (finalized_) return errorText("the optimizer was already finalised");
  json settings;
  try {
    settings = parseText(settingsJson, "the settings");
  } catch (const std::exception& e) {
    return errorText(e.what());
  }
  return reportOf(settings);
}

std::string JsonOptimizer::reportOf(const json& settings) {
  if (!error_.empty()) return errorText(error_);
  if (finalized_) return errorText("the optimizer was already finalised");
  RunSettings st;
  try {
    // Settings are read before the run is finalised, so bad ones lose nothing.
    st = settingsFromJson(object(settings, "settings"));
    checkSettings(st);
  } catch (const std::exception& e) {
    return errorText(e.what());
  }
  std::optional<TrialResult> r = finalizeRecord();
  if (!r) return errorText(error_);
  try {
    return reportText(*r, settings, st);
  } catch (const std::exception& e) {
    return errorText(e.what());
  }
}

std::string runJob(const std::string& jobJson, double stepMs) {
  json job;
  JobReader reader(job);
  try {
    // A step of no time lays out nothing, so the job would never end.
    if (!(stepMs > 0)) throw std::invalid_argument("the step must last more than 0 ms");
    parseInto(jobJson, reader, "the job");
    if (!job.is_object()) throw std::invalid_argument("a job must be a record with pieces, sheets and settings");
    for (const char* k : {"pieces", "sheets", "settings"})
      if (!job.contains(k)) throw std::invalid_argument(std::string("the job has no ") + k);
  } catch (const std::exception& e) {
    return errorText(e.what());
  }
  // The parts are taken as read: their texts would read back the same (the parser refuses a
  // number beyond the doubles, so none is written as null).
  PartRowsReader* rows = reader.rows();
  std::optional<JsonOptimizer> made;
  if (rows)
    made.emplace(*rows, job["sheets"], job["settings"]);
  else
    made.emplace(job["pieces"], job["sheets"], job["settings"]);
  JsonOptimizer& opt = *made;
  if (!opt.error().empty()) return errorText(opt.error());
  for (;;) {
    const std::optional<StepReport> r = opt.stepRecord(stepMs);
    if (!r) return errorText(opt.error());
    if (r->done) break;
  }
  return opt.reportOf(job["settings"]);
}

}  // namespace plankora
