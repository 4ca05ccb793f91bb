#pragma once
// JSON forms of the run's part rows, run settings and units, in the records' own field names.
// Readers throw std::invalid_argument with a message meant for the user.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "units/types.hpp"

namespace plankora {

// Most part copies one call accepts; an order needs far fewer, and a typo such as a quantity
// of 1e9 must come back as an error instead of exhausting memory.
inline constexpr double MAX_PART_COPIES = 100000;
// Longest length (part, slab, defect, kerf or trim) a run accepts, in the project's unit; far
// beyond any stone, and far below where the cut-order search's keys would overflow.
inline constexpr double MAX_LENGTH = 1e9;

PieceDef pieceFromJson(const nlohmann::json& j);
// The rows of a run: a list of part rows with sizes above 0 and at most MAX_LENGTH, each with
// an id of its own, at most MAX_PART_COPIES copies.
std::vector<PieceDef> piecesFromJson(const nlohmann::json& j);

// The same rows read straight from a parser's events (json::sax_parse), so a job's many rows are
// never held as a document of records. Handed a whole text, it reads the list the text is; handed
// the events of a list within a larger text, from its opening bracket to its closing one, it reads
// that list (reading() says whether the list is still open). rows() then answers what
// piecesFromJson answers for the same value, and throws what it throws.
class PartRowsReader {
 public:
  using json = nlohmann::json;
  static constexpr int FIELDS = 14;

  bool reading() const { return depth_ > 0; }
  std::vector<PieceDef> rows();

  bool null();
  bool boolean(bool v);
  bool number_integer(json::number_integer_t v);
  bool number_unsigned(json::number_unsigned_t v);
  bool number_float(json::number_float_t v, const std::string& s);
  bool string(std::string& v);
  bool binary(json::binary_t& v);
  bool start_object(std::size_t n);
  bool key(std::string& k);
  bool end_object();
  bool start_array(std::size_t n);
  bool end_array();
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

 private:
  bool wants();            // a scalar is for the row field being read
  bool opens(bool list);   // a list or record begins; true when it is a row field's, to be built
  bool closes();           // a list or record not read ends
  bool subEnded(bool ok);  // a list or record within a row field's value ends (`ok`: the builder's answer)
  void notRecord() {
    if (!bad_) bad_ = rows_.size();
  }

  int depth_ = 0;   // 1 in the list, 2 in a row
  int skip_ = 0;    // depth within a value not read
  int field_ = -1;  // the row field the next value is for
  bool notList_ = false;
  std::optional<std::size_t> bad_;  // the first row that is no record
  PieceDef row_;  // the row being read
  std::vector<PieceDef> rows_;
  // A row field's list or record is built as a document (holes, or a stray value read as text).
  json value_;
  std::optional<nlohmann::detail::json_sax_dom_parser<json>> sub_;
  int subDepth_ = 0;
};
// Settings as stored or as the run driver copied them; a missing key reads as the engine reads
// a missing key (so an absent allowRotation turns no single part).
RunSettings settingsFromJson(const nlohmann::json& j);

nlohmann::json toJson(const HoleSpec& h);
nlohmann::json toJson(const Orientation& o);
nlohmann::json toJson(const UnitMember& m);
nlohmann::json toJson(const Unit& u);
nlohmann::json toJson(const std::vector<UnitRef>& units);

// A unit as toJson writes it (for records the page hands back).
UnitRef unitFromJson(const nlohmann::json& j);

}  // namespace plankora
