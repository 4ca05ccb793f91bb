// plankora-engine: the engine's JSON boundary on the command line.
//   plankora-engine run [--step-ms N] < job.json > result.json
//   plankora-engine <function> < args.json     (one boundary call; answers JSON, errors included)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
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

// The runner lives for one job, and the kernel's first touch of each 4 KB page of the heap is
// dear: on a virtual machine a kitchen order's 750 or so such faults cost twice its packing.
// So the heap is grown once, up front, over a wide range that the kernel is asked to back with
// 2 MB pages, and glibc keeps what is freed for the blocks that follow. Untouched, the range is
// address space only. Where the kernel gives no such pages, the advice is void and the heap
// works as before; no result depends on it.
void hugePageHeap() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  constexpr size_t kHuge = size_t{2} << 20, kReach = size_t{256} << 20;
  mallopt(M_TOP_PAD, static_cast<int>(kReach));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kReach));
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // glibc's largest: bigger blocks are mapped apart
  // The heap up to the next 2 MB boundary is held, unused and so never touched, so that the
  // job's blocks all lie in whole 2 MB pages. The blocks are kept in volatiles, as the compiler
  // drops a malloc whose block nobody reads.
  void* const first = std::malloc(1);
  const auto at = reinterpret_cast<std::uintptr_t>(first);
  const std::uintptr_t lo = (at + kHuge - 1) & ~(kHuge - 1);
  [[maybe_unused]] static void* volatile held = nullptr;
  if (lo - at > 4096) held = std::malloc(lo - at - 64);
  void* volatile grow = std::malloc(size_t{1} << 20);  // grows the heap by kReach
  std::free(grow);
  std::free(first);
  const std::uintptr_t hi = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kHuge - 1);
  if (hi <= lo) return;
  madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
  // Growing wrote the heap's own bookkeeping into the first 2 MB before the advice, which leaves
  // that range to 4 KB pages; collapsing it (a kernel of 6.1 or later) makes it one page too.
  constexpr int kCollapse = 25;  // MADV_COLLAPSE, missing from older headers
  madvise(reinterpret_cast<void*>(lo), 2 * kHuge, kCollapse);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  hugePageHeap();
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
