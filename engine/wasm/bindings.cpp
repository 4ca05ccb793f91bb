// Glue only: the wasm module's exports over the JSON boundary.
#include <emscripten/bind.h>

#include "wasm/boundary.hpp"

EMSCRIPTEN_BINDINGS(plankora) {
  emscripten::function("callJson", &plankora::callJson);
}
