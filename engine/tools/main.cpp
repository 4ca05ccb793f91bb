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
  // The heap is held up to a page short of a 2 MB boundary: that block is never touched but
  // for its header, and growing the heap writes the heap's own bookkeeping just past it, below
  // the boundary. So from there on the job's blocks lie in whole 2 MB pages that nothing has
  // touched before the advice (a touched page would keep its range to 4 KB pages). The block is
  // held in a volatile, as the compiler drops a malloc whose block nobody reads; being larger
  // than the heap's first reserve, it grows the heap by kReach.
  void* const first = std::malloc(1);
  const auto at = reinterpret_cast<std::uintptr_t>(first);
  const std::uintptr_t lo = (at + (size_t{1} << 20) + kHuge - 1) & ~(kHuge - 1);
  [[maybe_unused]] static void* volatile held = nullptr;
  held = std::malloc(lo - at - 4096);
  std::free(first);
  const std::uintptr_t hi = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kHuge - 1);
  if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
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
