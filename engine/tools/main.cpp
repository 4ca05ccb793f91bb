// plankora-engine: the engine's JSON boundary on the command line.
//   plankora-engine run [--step-ms N] < job.json > result.json
//   plankora-engine <function> < args.json     (one boundary call; answers JSON, errors included)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "wasm/boundary.hpp"

namespace {

int usage() {
  std::cerr << "usage: plankora-engine run [--step-ms N] < job.json > result.json\n"
               "       plankora-engine <function> < args.json\n";
  return 2;
}

// Prints the answer; an {"error": ...} answer also goes to the error stream and fails the command.
int answer(const std::string& out) {
  std::cout << out << "\n";
  // Answers are written compact, so an error answer opens with its only key; a result, often
  // large, is not read again.
  if (out.rfind("{\"error\":", 0) != 0) return 0;
  const auto j = nlohmann::json::parse(out, nullptr, false);
  if (j.is_object() && j.size() == 1 && j.contains("error")) {
    std::cerr << "plankora-engine: " << j["error"].get<std::string>() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  // Read in blocks: a stream read by the character costs a small job more than its parsing.
  std::string in;
  for (char buf[1 << 16];;) {
    const size_t got = std::fread(buf, 1, sizeof buf, stdin);
    in.append(buf, got);
    if (got < sizeof buf) break;
  }
  if (cmd == "run") {
    double stepMs = 70;  // the run driver's tick
    for (int i = 2; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--step-ms" && i + 1 < argc) {
        char* end = nullptr;
        stepMs = std::strtod(argv[++i], &end);
        if (*end != '\0' || !std::isfinite(stepMs) || stepMs <= 0) {
          std::cerr << "plankora-engine: --step-ms takes a number of milliseconds\n";
          return 2;
        }
      } else {
        return usage();
      }
    }
    return answer(plankora::runJob(in, stepMs));
  }
  if (argc != 2) return usage();
  std::cout << plankora::callJson(cmd, in) << "\n";
  return 0;
}
