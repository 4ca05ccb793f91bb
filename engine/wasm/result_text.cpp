#include "wasm/result_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include <string_view>

namespace plankora {

namespace {

using json = nlohmann::json;

// Keys are written in the order a json object (a sorted map) keeps them; scalars go through the
// library's own serializer, so numbers and escapes come out as a dump writes them.
// The text is gathered in a small buffer and appended to the output a block at a time: a result
// writes tens of short pieces per part, each of which would otherwise be an append of its own.
class Text {
 public:
  explicit Text(std::string& out)
      : out_(out), ser_(nlohmann::detail::output_adapter<char, std::string>(out_), ' ', json::error_handler_t::replace) {}
  ~Text() { flush(); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  template <std::size_t N>
  Text& raw(const char (&s)[N]) {
    put(s, N - 1);
    return *this;
  }
  // `sep` is "{" before an object's first key, "," before the others.
  template <std::size_t N>
  Text& key(const char* sep, const char (&k)[N]) {
    // The separator, the quotes and the colon; N counts the closing NUL.
    if (n_ + N + 3 > sizeof buf_) flush();
    char* at = buf_ + n_;
    at[0] = *sep;
    at[1] = '"';
    std::memcpy(at + 2, k, N - 1);
    at[N + 1] = '"';
    at[N + 2] = ':';
    n_ += N + 3;
    return *this;
  }
  // Zero comes out of the serializer as "0.0" or "-0.0", and a whole double below 10^15 as its
  // integer digits and ".0": its shortest digits are its own (no other number of as few digits
  // lies within half an ulp, which is at most 1/2 below 2^53), and the serializer writes a decimal
  // point at most 15 places in as plain digits. Written here straight, most numbers of a result
  // skip the shortest-digits search.
  void number(double v) {
    if (v == 0) {
      if (std::signbit(v))
        raw("-0.0");
      else
        raw("0.0");
    } else if (v == std::floor(v) && std::fabs(v) < 1e15) {
      integer(static_cast<long long>(v));
      raw(".0");
    } else {
      dump(json(v));
    }
  }
  void integer(long long v) {
    if (n_ + 24 > sizeof buf_) flush();
    n_ = static_cast<std::size_t>(std::to_chars(buf_ + n_, buf_ + n_ + 24, v).ptr - buf_);
  }
  // Whole numbers as integers, infinity as null, as the boundary writes lengths.
  void length(double v) {
    if (!std::isfinite(v))
      raw("null");
    else if (v == std::floor(v) && std::fabs(v) < 9007199254740992.0)
      integer(static_cast<long long>(v));
    else
      number(v);
  }
  void boolean(bool b) {
    if (b)
      raw("true");
    else
      raw("false");
  }
  // A text is copied as it is checked when the serializer would copy it too: plain characters
  // and well-formed UTF-8 sequences, which it writes unescaped. Any other (a quote, a backslash,
  // a control character, a byte that is no UTF-8) goes to the serializer.
  void str(std::string_view s) {
    if (n_ + s.size() + 2 > sizeof buf_) flush();
    if (s.size() + 2 > sizeof buf_) return strOf(s);
    char* at = buf_ + n_;
    *at++ = '"';
    for (std::size_t i = 0; i < s.size();) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
        *at++ = s[i++];
        continue;
      }
      const std::size_t n = utf8Sequence(s, i);
      if (n == 0) return dump(json(std::string(s)));
      for (std::size_t j = 0; j < n; ++j) *at++ = s[i + j];
      i += n;
    }
    *at++ = '"';
    n_ = static_cast<std::size_t>(at - buf_);
  }
  // The length of the well-formed UTF-8 sequence of two bytes or more at s[i], or 0: no overlong
  // form, no surrogate, nothing past U+10FFFF, as the serializer's decoder takes them.
  static std::size_t utf8Sequence(std::string_view s, std::size_t i) {
    auto in = [&](std::size_t j, unsigned char lo, unsigned char hi) {
      if (j >= s.size()) return false;
      const unsigned char b = static_cast<unsigned char>(s[j]);
      return b >= lo && b <= hi;
    };
    auto tail = [&](std::size_t j) { return in(j, 0x80, 0xBF); };
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0xC2 && c <= 0xDF) return tail(i + 1) ? 2 : 0;
    if (c == 0xE0) return in(i + 1, 0xA0, 0xBF) && tail(i + 2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return tail(i + 1) && tail(i + 2) ? 3 : 0;
    if (c == 0xED) return in(i + 1, 0x80, 0x9F) && tail(i + 2) ? 3 : 0;
    if (c == 0xF0) return in(i + 1, 0x90, 0xBF) && tail(i + 2) && tail(i + 3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return tail(i + 1) && tail(i + 2) && tail(i + 3) ? 4 : 0;
    if (c == 0xF4) return in(i + 1, 0x80, 0x8F) && tail(i + 2) && tail(i + 3) ? 4 : 0;
    return 0;
  }
  template <class T, class F>
  void list(const std::vector<T>& v, F&& each) {
    put('[');
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) put(',');
      each(v[i]);
    }
    put(']');
  }

 private:
  void put(char c) {
    if (n_ == sizeof buf_) flush();
    buf_[n_++] = c;
  }
  void put(const char* s, std::size_t n) {
    if (n_ + n > sizeof buf_) {
      flush();
      if (n > sizeof buf_) {
        out_.append(s, n);
        return;
      }
    }
    std::memcpy(buf_ + n_, s, n);
    n_ += n;
  }
  void flush() {
    out_.append(buf_, n_);
    n_ = 0;
  }
  // A text longer than the buffer, as str writes it.
  void strOf(std::string_view s) {
    for (unsigned char c : s)
      if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return dump(json(std::string(s)));
    put('"');
    put(s.data(), s.size());
    put('"');
  }
  // The serializer writes to the output itself, so what is gathered goes first.
  void dump(const json& v) {
    flush();
    ser_.dump(v, false, false, 0);
  }
  std::string& out_;
  nlohmann::detail::serializer<json> ser_;
  char buf_[2048];
  std::size_t n_ = 0;
};

void hole(Text& t, const HoleSpec& h) {
  t.key("{", "center").boolean(h.center);
  t.key(",", "d").number(h.d);
  t.key(",", "fromBack").number(h.fromBack);
  t.key(",", "fromLeft").number(h.fromLeft);
  t.key(",", "h").number(h.h);
  t.key(",", "shape").str(h.shape);
  t.key(",", "w").number(h.w);
  t.raw("}");
}

void member(Text& t, const UnitMember& m) {
  t.key("{", "group").str(m.group);
  t.key(",", "h").number(m.h);
  t.key(",", "holes").list(m.holes, [&](const HoleSpec& h) { hole(t, h); });
  t.key(",", "idx").integer(m.idx);
  t.key(",", "label").str(m.label);
  t.key(",", "notchH").number(m.notchH);
  t.key(",", "notchW").number(m.notchW);
  t.key(",", "orient").str(m.orient);
  t.key(",", "ox").number(m.ox);
  t.key(",", "oy").number(m.oy);
  t.key(",", "shape").str(m.shape);
  t.key(",", "srcId").str(m.srcId);
  t.key(",", "uid").str(m.uid);
  t.key(",", "veinAlign").str(m.veinAlign);
  t.key(",", "veinEdge").str(m.veinEdge);
  t.key(",", "w").number(m.w);
  t.raw("}");
}

void unit(Text& t, const Unit& u) {
  const char* sep = "{";
  if (u.isGroup()) {
    t.key(sep, "groupName").str(u.groupName);
    sep = ",";
  }
  t.key(sep, "h").number(u.h);
  t.key(",", "id").str(u.id);
  t.key(",", "kind").str(u.kind);
  t.key(",", "members").list(u.members, [&](const UnitMember& m) { member(t, m); });
  t.key(",", "orients").list(u.orients, [&](const Orientation& o) {
    t.key("{", "h").number(o.h);
    t.key(",", "rot").boolean(o.rot);
    t.key(",", "w").number(o.w);
    t.raw("}");
  });
  t.key(",", "typeKey").str(u.typeKey);
  if (u.isGroup()) {
    t.key(",", "veinAlign").str(u.veinAlign);
    t.key(",", "veinEdge").str(u.veinEdge);
  }
  t.key(",", "w").number(u.w);
  t.raw("}");
}

void units(Text& t, const std::vector<UnitRef>& v) {
  t.list(v, [&](const UnitRef& u) { unit(t, *u); });
}

void slab(Text& t, const PoolSlab& s) {
  t.key("{", "cost").length(s.cost);
  t.key(",", "defects").list(s.defects, [&](const Defect& d) {
    t.key("{", "h").length(d.h);
    t.key(",", "w").length(d.w);
    t.key(",", "x").length(d.x);
    t.key(",", "y").length(d.y);
    t.raw("}");
  });
  t.key(",", "h").length(s.h);
  t.key(",", "id").str(s.id);
  t.key(",", "label").str(s.label);
  t.key(",", "no").integer(s.no);
  t.key(",", "typeId").str(s.typeId);
  t.key(",", "w").length(s.w);
  t.raw("}");
}

void config(Text& t, const PackConfig& c) {
  t.key("{", "defectPlan").str(nameOf(c.defectPlan, DEFECT_PLAN_NAMES));
  t.key(",", "defectSplit").str(nameOf(c.defectSplit, DEFECT_SPLIT_NAMES));
  t.key(",", "holeAnchor").str(nameOf(c.holeAnchor, HOLE_ANCHOR_NAMES));
  t.key(",", "holesFirst");
  if (c.holesFirst == HolesFirst::rev)
    t.raw("\"rev\"");
  else
    t.boolean(c.holesFirst == HolesFirst::on);
  t.key(",", "kerf").length(c.kerf);
  t.key(",", "placement").str(nameOf(c.placement, PLACEMENT_NAMES));
  t.key(",", "pocket").boolean(c.pocket);
  t.key(",", "sort").str(nameOf(c.sort, SORT_NAMES));
  t.key(",", "splitRule").str(nameOf(c.splitRule, SPLIT_NAMES));
  if (c.strips != Strips::none) t.key(",", "strips").str(nameOf(c.strips, STRIPS_NAMES));
  t.key(",", "trim").length(c.trim);
  t.raw("}");
}

void layout(Text& t, const SlabLayout& L) {
  t.key("{", "cfg");
  config(t, L.cfg);
  t.key(",", "cuts").list(L.cuts, [&](const CutSegment& c) {
    t.key("{", "x1").length(c.x1);
    t.key(",", "x2").length(c.x2);
    t.key(",", "y1").length(c.y1);
    t.key(",", "y2").length(c.y2);
    t.raw("}");
  });
  t.key(",", "free").list(L.free, [&](const FreeRect& f) {
    t.key("{", "h").length(f.h);
    if (f.pk) {
      t.key(",", "pk").key("{", "o").str(std::string_view(&f.pk->o, 1));
      t.raw("}");
    }
    t.key(",", "w").length(f.w);
    t.key(",", "x").length(f.x);
    t.key(",", "y").length(f.y);
    t.raw("}");
  });
  t.key(",", "placements").list(L.placements, [&](const Placement& p) {
    t.key("{", "h").length(p.h);
    t.key(",", "rot").boolean(p.rot);
    t.key(",", "unit");
    if (p.unit)
      unit(t, *p.unit);
    else
      t.raw("null");
    t.key(",", "w").length(p.w);
    t.key(",", "x").length(p.x);
    t.key(",", "y").length(p.y);
    t.raw("}");
  });
  t.key(",", "sheet");
  if (L.sheet)
    slab(t, *L.sheet);
  else
    t.raw("null");
  t.raw("}");
}

}  // namespace

void appendMetrics(std::string& out, const RunMetrics& m) {
  Text t(out);
  t.key("{", "cleanSheets").length(m.cleanSheets);
  t.key(",", "dead").length(m.dead);
  t.key(",", "defSheets").length(m.defSheets);
  t.key(",", "offcuts").list(m.offcuts, [&](const OffcutEntry& e) {
    t.key("{", "h").length(e.h);
    t.key(",", "no").integer(e.no);
    t.key(",", "sheet").str(e.sheet);
    t.key(",", "w").length(e.w);
    t.raw("}");
  });
  t.key(",", "perimeter").length(m.perimeter);
  t.key(",", "sheets").length(m.sheets);
  t.key(",", "total").length(m.total);
  t.key(",", "usable").length(m.usable);
  t.key(",", "usableCount").length(m.usableCount);
  t.key(",", "used").length(m.used);
  t.key(",", "util").length(m.util);
  t.key(",", "wasteRatio").length(m.wasteRatio);
  t.raw("}");
}

void appendUnits(std::string& out, const std::vector<UnitRef>& v) {
  Text t(out);
  units(t, v);
}

void appendLayouts(std::string& out, const std::vector<SlabLayout>& v) {
  Text t(out);
  t.list(v, [&](const SlabLayout& L) { layout(t, L); });
}

std::string trialText(const TrialResult& r) {
  std::string out = "{\"layouts\":";
  appendLayouts(out, r.layouts);
  out += ",\"oversize\":";
  appendUnits(out, r.oversize);
  out += ",\"unplaced\":";
  appendUnits(out, r.unplaced);
  out += '}';
  return out;
}

}  // namespace plankora
