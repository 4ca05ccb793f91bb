#pragma once
// Readers of loosely typed values as they arrive from the page: numbers or the text typed,
// booleans or anything else. Each mirrors the page's own reader of the same name.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "units/types.hpp"

namespace plankora {

// The value written as text, as JavaScript's String(v) writes it (null as "null").
std::string jsString(const nlohmann::json& v);

// The longest leading decimal number of the value's text; 0 when that is no finite number.
double num(const nlohmann::json& v);
double numText(const std::string& s);  // the same of a text

// The leading whole number of the value's text (a fraction cut off); nothing when none.
std::optional<double> whole(const nlohmann::json& v);
std::optional<double> wholeText(const std::string& s);  // the same of a text

// JavaScript truthiness.
bool truthy(const nlohmann::json& v);

// True only for the boolean false.
bool exactlyFalse(const nlohmann::json& v);

// A switch read both ways.
Switch readSwitch(const nlohmann::json& v);

}  // namespace plankora
