#pragma once
// JSON forms of the run's part rows, run settings and units, in the records' own field names.
// Readers throw std::invalid_argument with a message meant for the user.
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
