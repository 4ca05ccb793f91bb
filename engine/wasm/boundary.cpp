// TEAM NOTE (the lead removes this line): before writing code, read /work/notes/rules.md and /work/notes/contract.md; both are binding.
#include "wasm/boundary.hpp"

#include <nlohmann/json.hpp>

namespace plankora {

std::string callJson(const std::string& name, const std::string& argsJson) {
  try {
    auto args = nlohmann::json::parse(argsJson);
    (void)args;
    return nlohmann::json{{"error", "unknown function: " + name}}.dump();
  } catch (const std::exception& e) {
    return nlohmann::json{{"error", e.what()}}.dump();
  }
}

}  // namespace plankora
