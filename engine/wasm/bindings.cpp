// Glue only: the wasm module's exports over the JSON boundary.
#include <emscripten/bind.h>

#include <string>

#include "wasm/boundary.hpp"

namespace {
// The page owns the object and frees it with delete().
plankora::JsonOptimizer* createOptimizer(const std::string& pieces, const std::string& sheets,
                                         const std::string& settings) {
  return new plankora::JsonOptimizer(pieces, sheets, settings);
}

// Empty when the optimizer was made; else why the job was refused.
std::string errorOf(plankora::JsonOptimizer& o) { return o.error(); }
}  // namespace

EMSCRIPTEN_BINDINGS(plankora) {
  emscripten::function("callJson", &plankora::callJson);
  emscripten::class_<plankora::JsonOptimizer>("Optimizer")
      .function("step", &plankora::JsonOptimizer::step)
      .function("finalize", &plankora::JsonOptimizer::finalize)
      .function("report", &plankora::JsonOptimizer::report)
      .function("error", &errorOf);
  emscripten::function("createOptimizer", &createOptimizer, emscripten::allow_raw_pointers());
}
