#pragma once
// The engine's JSON boundary, shared by the wasm module and the native runner.
#include <string>

namespace plankora {

// Calls the engine function `name` with the JSON array `argsJson` of its arguments.
// Always returns JSON text; a failure comes back as {"error": "..."}.
std::string callJson(const std::string& name, const std::string& argsJson);

}  // namespace plankora
