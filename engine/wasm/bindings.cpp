// Glue only: the wasm module's exports over the JSON boundary.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <string>

#include "wasm/boundary.hpp"

namespace {
using emscripten::val;

// Texts go out through the browser's own UTF-8 decoder, reading the module's memory in place:
// the generic string conversion walks every byte in script, twice, which for a large report
// costs a few percent of the run. The BOM is kept, as that conversion keeps it.
val text(const std::string& s) {
  static const val decoder = [] {
    val options = val::object();
    options.set("ignoreBOM", true);
    return val::global("TextDecoder").new_(std::string("utf-8"), options);
  }();
  return decoder.call<val>("decode",
                           emscripten::typed_memory_view(s.size(), reinterpret_cast<const unsigned char*>(s.data())));
}

// The page owns the object and frees it with delete().
plankora::JsonOptimizer* createOptimizer(const std::string& pieces, const std::string& sheets,
                                         const std::string& settings) {
  return new plankora::JsonOptimizer(pieces, sheets, settings);
}

val callJson(const std::string& name, const std::string& args) { return text(plankora::callJson(name, args)); }
val step(plankora::JsonOptimizer& o, double ms) { return text(o.step(ms)); }
val finalize(plankora::JsonOptimizer& o) { return text(o.finalize()); }
val report(plankora::JsonOptimizer& o, const std::string& settings) { return text(o.report(settings)); }
// Empty when the optimizer was made; else why the job was refused.
val errorOf(plankora::JsonOptimizer& o) { return text(o.error()); }
}  // namespace

EMSCRIPTEN_BINDINGS(plankora) {
  emscripten::function("callJson", &callJson);
  emscripten::class_<plankora::JsonOptimizer>("Optimizer")
      .function("step", &step)
      .function("finalize", &finalize)
      .function("report", &report)
      .function("error", &errorOf);
  emscripten::function("createOptimizer", &createOptimizer, emscripten::allow_raw_pointers());
}
