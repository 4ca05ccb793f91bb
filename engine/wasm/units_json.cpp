/*
 * Turns the page's JSON into part rows, run settings and units, and turns units back into JSON.
 * Part rows come two ways: pieceFromJson over a built document, or PartRowsReader fed a parser's
 * events one at a time. Both fill a PieceDef through the same rowField and setField, and both end
 * in RowCheck, so the two paths accept the same rows and name the same first fault. The reader
 * tracks its place with depth_ (list or row), skip_ (inside a value it ignores) and sub_ (a
 * builder for a row field whose value is a list or record). rows() is called once the list has
 * closed.
 */
#include "wasm/units_json.hpp"

#include <climits>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "units/text.hpp"
#include "units/units.hpp"
#include "wasm/readers.hpp"

namespace plankora {

using nlohmann::json;

namespace {

// The shared null stands for a missing key and for a parent that is no record, so a hole or member
// that is no record reads as all defaults instead of throwing.
const json& field(const json& j, const char* key) {
  static const json none;
  if (!j.is_object()) return none;
  auto it = j.find(key);
  return it == j.end() ? none : *it;
}

std::string text(const json& j, const char* key) {
  const json& v = field(j, key);
  return v.is_null() ? std::string() : jsString(v);
}

double wholeOr0(const json& v) {
  auto n = whole(v);
  return n ? *n : 0;
}

HoleSpec holeFromJson(const json& j) {
  HoleSpec h;
  h.shape = text(j, "shape");
  h.d = num(field(j, "d"));
  h.w = num(field(j, "w"));
  h.h = num(field(j, "h"));
  h.center = truthy(field(j, "center"));
  h.fromLeft = num(field(j, "fromLeft"));
  h.fromBack = num(field(j, "fromBack"));
  return h;
}

// The fields of a part row, in the order of ROW_FIELDS.
enum RowField { F_ID, F_LABEL, F_W, F_H, F_QTY, F_ORIENT, F_SHAPE, F_NOTCH_W, F_NOTCH_H, F_GROUP, F_VEIN_EDGE,
                // ROW_FIELDS must list the names in the enum's order: rowField's index is used as
                // a RowField, so swapping two names would fill the wrong member.
                F_VEIN_ALIGN, F_OFF, F_HOLES, ROW_FIELD_COUNT };
constexpr std::string_view ROW_FIELDS[ROW_FIELD_COUNT] = {
    "id", "label", "w", "h", "qty", "orient", "shape", "notchW", "notchH", "group", "veinEdge", "veinAlign", "off", "holes"};

}  // namespace

namespace {

// A linear search over the names; a key no row field has gives -1, which both readers then ignore.
int rowField(std::string_view k) {
  for (int i = 0; i < ROW_FIELD_COUNT; ++i)
    if (ROW_FIELDS[i] == k) return i;
  return -1;
}

// The row's text field `i`, or none for a field of another kind.
std::string* textField(PieceDef& p, int i) {
  switch (i) {
    case F_ID: return &p.id;
    case F_LABEL: return &p.label;
    case F_ORIENT: return &p.orient;
    case F_SHAPE: return &p.shape;
    case F_GROUP: return &p.group;
    case F_VEIN_EDGE: return &p.veinEdge;
    case F_VEIN_ALIGN: return &p.veinAlign;
    default: return nullptr;
  }
}

// Sets field `i` of a part row from its value.
void setField(PieceDef& p, int i, const json& v) {
  // Text fields take null as the empty string; every other field kind falls through to the switch.
  if (std::string* text = textField(p, i)) {
    *text = v.is_null() ? std::string() : jsString(v);
    return;
  }
  switch (i) {
    case F_W: p.w = num(v); break;
    case F_H: p.h = num(v); break;
    // The quantity goes through wholeOr0, so a value whole() rejects gives 0.
    case F_QTY: p.qty = wholeOr0(v); break;
    case F_NOTCH_W: p.notchW = num(v); break;
    case F_NOTCH_H: p.notchH = num(v); break;
    // Only a JSON true turns a row off; the text "true" or the number 1 leave it on.
    case F_OFF: p.off = v.is_boolean() && v.get<bool>(); break;
    // A holes value that is no list leaves the row with no holes.
    case F_HOLES:
      p.holes.clear();
      if (v.is_array())
        for (const json& h : v) p.holes.push_back(holeFromJson(h));
      break;
  }
}

// The same for a text value, most of a row's: a text field takes it as it is, without a value
// made of it first.
void setField(PieceDef& p, int i, std::string& s) {
  // The string is moved from, so the caller must not read it afterwards.
  if (std::string* text = textField(p, i))
    *text = std::move(s);
  else
    setField(p, i, json(std::move(s)));
}

// The checks of a run's rows, made row by row in their order.
class RowCheck {
 public:
  void operator()(const PieceDef& p) {
    // Written as a negated test so that NaN sizes fail too.
    if (!(p.w > 0 && p.h > 0))
      throw std::invalid_argument("part " + (p.label.empty() ? p.id : p.label) +
                                  ": length and width must be numbers above 0");
    if (p.w > MAX_LENGTH || p.h > MAX_LENGTH)
      throw std::invalid_argument("part " + (p.label.empty() ? p.id : p.label) + ": length and width must be at most " +
                                  jsNumber(MAX_LENGTH));
    // Copies of one row are interchangeable by their row id; two rows under one id are not.
    if (!ids_.insert(p.id).second)
      throw std::invalid_argument("two part rows share the id \u201C" + p.id + "\u201D: every row needs an id of its own");
    const bool notchEmpty = p.notchW == 0 && p.notchH == 0;
    const bool notchValid = p.notchW > 0 && p.notchW < p.w && p.notchH > 0 && p.notchH < p.h;
    // Example: a 600×400 L with a 200×0 notch is neither empty nor valid and throws, while a 0×0
    // notch is accepted.
    if (p.shape == "L" && !notchEmpty && !notchValid)
      throw std::invalid_argument("L piece \u201C" + (p.label.empty() ? jsNumber(p.w) + "\u00D7" + jsNumber(p.h) : p.label) +
                                  "\u201D: the notch must be larger than zero and smaller than the piece in both directions.");
    // copies_ sums over all rows, so the limit holds for the whole run and the row that crosses it
    // is the one named.
    copies_ += copiesOf(p);
    if (copies_ > MAX_PART_COPIES)
      throw std::invalid_argument("too many parts: at most " + std::to_string(static_cast<long>(MAX_PART_COPIES)) +
                                  " copies in one run");
  }

 private:
  // Empty ids count too, so two rows without an id collide.
  std::unordered_set<std::string> ids_;
  double copies_ = 0;
};

}  // namespace

PieceDef pieceFromJson(const json& j) {
  if (!j.is_object()) throw std::invalid_argument("a part row must be a record");
  // One walk over the row's fields instead of a search for each; a field it lacks keeps the
  // value a null gives it.
  PieceDef p;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const int i = rowField(it.key());
    if (i >= 0) setField(p, i, *it);
  }
  return p;
}

std::vector<PieceDef> piecesFromJson(const json& j) {
  if (!j.is_array()) throw std::invalid_argument("the parts must be a list");
  std::vector<PieceDef> rows;
  RowCheck check;
  // Each row is read and then checked before the next, so the fault named is the first in list
  // order.
  for (const json& r : j) {
    rows.push_back(pieceFromJson(r));
    check(rows.back());
  }
  return rows;
}

// ---------------------------------------------------------------- rows read from a parser's events

static_assert(PartRowsReader::FIELDS == ROW_FIELD_COUNT);

std::vector<PieceDef> PartRowsReader::rows() {
  // Checked in the order piecesFromJson meets faults: a text that is no list, then the rows kept
  // before the first non-record, then that non-record.
  if (notList_) throw std::invalid_argument("the parts must be a list");
  RowCheck check;
  // Rows are kept only up to the first that is no record.
  for (const PieceDef& p : rows_) check(p);
  if (bad_) throw std::invalid_argument("a part row must be a record");
  return std::move(rows_);
}

bool PartRowsReader::wants() {
  // Scalars inside a skipped value are ignored.
  if (skip_ > 0) return false;
  // A scalar as the whole text means the text is no list.
  if (depth_ == 0) {
    notList_ = true;
    return false;
  }
  // A scalar where a row should be is a row that is no record.
  if (depth_ == 1) {
    notRecord();
    return false;
  }
  // Within a row, only a value under a known key is kept.
  return field_ >= 0;
}

bool PartRowsReader::null() {
  if (sub_) return sub_->null();
  // Scalars are wrapped in a json so they take the same setField path a document's values take in
  // pieceFromJson.
  if (wants()) setField(row_, field_, json());
  return true;
}

bool PartRowsReader::boolean(bool v) {
  if (sub_) return sub_->boolean(v);
  if (wants()) setField(row_, field_, json(v));
  return true;
}

bool PartRowsReader::number_integer(json::number_integer_t v) {
  if (sub_) return sub_->number_integer(v);
  if (wants()) setField(row_, field_, json(v));
  return true;
}

bool PartRowsReader::number_unsigned(json::number_unsigned_t v) {
  if (sub_) return sub_->number_unsigned(v);
  if (wants()) setField(row_, field_, json(v));
  return true;
}

bool PartRowsReader::number_float(json::number_float_t v, const std::string& s) {
  if (sub_) return sub_->number_float(v, s);
  if (wants()) setField(row_, field_, json(v));
  return true;
}

bool PartRowsReader::string(std::string& v) {
  if (sub_) return sub_->string(v);
  // Strings go to the overload that moves the text into a text field without building a value.
  if (wants()) setField(row_, field_, v);
  return true;
}

bool PartRowsReader::binary(json::binary_t& v) {
  if (sub_) return sub_->binary(v);
  if (wants()) setField(row_, field_, json::binary(std::move(v)));
  return true;
}

bool PartRowsReader::opens(bool list) {
  // Inside a skipped value, each opening only deepens the skip.
  if (skip_ > 0) {
    ++skip_;
    return false;
  }
  // The outer list opens here; a record in its place is no list and is skipped whole, so its keys
  // are never read as row fields.
  if (depth_ == 0) {
    if (list) depth_ = 1;
    else {
      notList_ = true;
      skip_ = 1;
    }
    return false;
  }
  if (depth_ == 1) {
    // A list where a row should be is marked through notRecord and skipped.
    if (list) {
      notRecord();
      skip_ = 1;
    } else {
      // Each row starts from a default PieceDef, so fields it lacks keep that default, as in
      // pieceFromJson.
      depth_ = 2;
      field_ = -1;
      row_ = PieceDef{};
    }
    return false;
  }
  // A list or record under an unknown key is skipped.
  if (field_ < 0) {
    skip_ = 1;
    return false;
  }
  // A known field's list or record is built into value_; returning true tells the caller to pass
  // this opening event to the builder.
  value_ = nullptr;
  sub_.emplace(value_);
  return true;
}

bool PartRowsReader::start_object(std::size_t n) {
  // sub_ is tested first, so opens runs only outside a value being built; subDepth_ counts the
  // builder's open levels.
  if (sub_ || opens(false)) {
    ++subDepth_;
    return sub_->start_object(n);
  }
  return true;
}

bool PartRowsReader::start_array(std::size_t n) {
  if (sub_ || opens(true)) {
    ++subDepth_;
    return sub_->start_array(n);
  }
  return true;
}

bool PartRowsReader::subEnded(bool ok) {
  // When the outermost built value closes, the builder is dropped and the value goes to the field;
  // value_ is reset so its document is freed before the next row.
  if (--subDepth_ == 0) {
    sub_.reset();
    setField(row_, field_, value_);
    value_ = nullptr;
  }
  return ok;
}

bool PartRowsReader::closes() {
  // True when the closing belongs to a skipped value, so end_object and end_array stop there.
  if (skip_ > 0) {
    --skip_;
    return true;
  }
  return false;
}

bool PartRowsReader::key(std::string& k) {
  if (sub_) return sub_->key(k);
  // Keys inside a skipped value are not tracked; otherwise the key picks the field, -1 for an
  // unknown one.
  if (skip_ == 0) field_ = rowField(k);
  return true;
}

bool PartRowsReader::end_object() {
  if (sub_) return subEnded(sub_->end_object());
  if (closes()) return true;
  // A row ends; rows past one that is no record are not kept, as the first fault is the one named.
  depth_ = 1;
  if (!bad_) rows_.push_back(std::move(row_));
  return true;
}

// Once the list closes, reading() turns false, which tells a caller feeding a list within a larger
// text to stop.
bool PartRowsReader::end_array() {
  if (sub_) return subEnded(sub_->end_array());
  if (closes()) return true;
  depth_ = 0;  // the list ends
  return true;
}

RunSettings settingsFromJson(const json& j) {
  // A null settings value is accepted and reads as a record without keys, since field returns null
  // for every key of a non-record.
  if (!j.is_null() && !j.is_object()) throw std::invalid_argument("the settings must be a record");
  RunSettings st;
  st.unit = text(j, "unit");
  st.mode = text(j, "mode");
  st.kerf = num(field(j, "kerf"));
  st.trim = num(field(j, "trim"));
  st.allowRotation = readSwitch(field(j, "allowRotation"));
  st.cutDir = text(j, "cutDir");
  st.minOffcutL = num(field(j, "minOffcutL"));
  st.minOffcutW = num(field(j, "minOffcutW"));
  st.remnantsFirst = truthy(field(j, "remnantsFirst"));
  // defectsFirst and pocket are read through a negated exactlyFalse, the other switches through
  // truthy or readSwitch, so their readings of a missing key can differ.
  st.defectsFirst = !exactlyFalse(field(j, "defectsFirst"));
  double lim = wholeOr0(field(j, "maxStages"));
  // Example: 3 gives 3, 1e12 is capped at INT_MAX, and 0, negatives and values whole() rejects
  // give 0.
  st.maxStages = lim > 0 ? static_cast<int>(std::fmin(lim, INT_MAX)) : 0;
  const json& hf = field(j, "holesFirst");
  // The text "rev" is tested before truthy, so it picks rev rather than on.
  st.holesFirst = hf == json("rev") ? HolesFirst::rev : truthy(hf) ? HolesFirst::on : HolesFirst::off;
  st.pocket = !exactlyFalse(field(j, "pocket"));
  st.raw = truthy(field(j, "__raw"));
  return st;
}

json toJson(const HoleSpec& h) {
  return json{{"shape", h.shape}, {"d", h.d}, {"w", h.w}, {"h", h.h},
              {"center", h.center}, {"fromLeft", h.fromLeft}, {"fromBack", h.fromBack}};
}

json toJson(const Orientation& o) { return json{{"w", o.w}, {"h", o.h}, {"rot", o.rot}}; }

json toJson(const UnitMember& m) {
  json holes = json::array();
  for (const HoleSpec& h : m.holes) holes.push_back(toJson(h));
  return json{{"uid", m.uid},       {"srcId", m.srcId},       {"label", m.label},
              {"w", m.w},           {"h", m.h},               {"shape", m.shape},
              {"notchW", m.notchW}, {"notchH", m.notchH},     {"holes", holes},
              {"orient", m.orient}, {"group", m.group},       {"veinEdge", m.veinEdge},
              {"veinAlign", m.veinAlign}, {"idx", m.idx},     {"ox", m.ox}, {"oy", m.oy}};
}

json toJson(const Unit& u) {
  json orients = json::array(), members = json::array();
  for (const Orientation& o : u.orients) orients.push_back(toJson(o));
  for (const UnitMember& m : u.members) members.push_back(toJson(m));
  json j{{"id", u.id}, {"typeKey", u.typeKey}, {"kind", u.kind}};
  // The group's name and vein fields are written only for group units; this json keeps object keys
  // sorted, so the order of assignments does not change the dumped text.
  if (u.isGroup()) {
    j["groupName"] = u.groupName;
    j["veinEdge"] = u.veinEdge;
    j["veinAlign"] = u.veinAlign;
  }
  j["w"] = u.w;
  j["h"] = u.h;
  j["orients"] = orients;
  j["members"] = members;
  return j;
}

json toJson(const std::vector<UnitRef>& units) {
  json out = json::array();
  for (const UnitRef& u : units) out.push_back(toJson(*u));
  return out;
}

UnitRef unitFromJson(const json& j) {
  if (!j.is_object()) throw std::invalid_argument("a unit must be a record");
  auto u = std::make_shared<Unit>();
  u->id = text(j, "id");
  u->typeKey = text(j, "typeKey");
  u->kind = text(j, "kind");
  u->groupName = text(j, "groupName");
  u->veinEdge = text(j, "veinEdge");
  u->veinAlign = text(j, "veinAlign");
  u->w = num(field(j, "w"));
  u->h = num(field(j, "h"));
  const json& orients = field(j, "orients");
  if (orients.is_array())
    for (const json& o : orients) u->orients.push_back({num(field(o, "w")), num(field(o, "h")), truthy(field(o, "rot"))});
  // A unit with no usable orients gets one, its own size unrotated, so every unit read back has at
  // least one.
  if (u->orients.empty()) u->orients.push_back({u->w, u->h, false});
  const json& members = field(j, "members");
  if (members.is_array()) {
    for (const json& mj : members) {
      UnitMember m;
      m.uid = text(mj, "uid");
      m.srcId = text(mj, "srcId");
      m.label = text(mj, "label");
      m.w = num(field(mj, "w"));
      m.h = num(field(mj, "h"));
      std::string shape = text(mj, "shape");
      // An empty or missing shape reads as rect.
      m.shape = shape.empty() ? "rect" : shape;
      m.notchW = num(field(mj, "notchW"));
      m.notchH = num(field(mj, "notchH"));
      const json& holes = field(mj, "holes");
      if (holes.is_array())
        for (const json& h : holes) m.holes.push_back(holeFromJson(h));
      m.orient = text(mj, "orient");
      m.group = text(mj, "group");
      m.veinEdge = text(mj, "veinEdge");
      m.veinAlign = text(mj, "veinAlign");
      // idx is clamped to the range 0 to INT_MAX before the cast: -3 gives 0, 2 gives 2, and a
      // value whole() rejects gives 0.
      m.idx = static_cast<int>(std::fmax(0, std::fmin(wholeOr0(field(mj, "idx")), INT_MAX)));
      m.ox = num(field(mj, "ox"));
      m.oy = num(field(mj, "oy"));
      u->members.push_back(std::move(m));
    }
  }
  return u;
}

}  // namespace plankora
