// job_clock: the native half of the wasm bench (jobs-wasm.mjs). Runs one job exactly as the runner
// does (runJob, stepped in the run driver's 70 ms slices), once untimed to settle the heap and the
// caches, then once more for every line it reads, and times each run by the clocks the wasm side
// reads: the steady clock (performance.now() there) and the process's CPU time from getrusage
// (process.cpuUsage() there). Timing in-process leaves the process start out; running on request
// lets the bench put each native run right beside a wasm run, so both meet the same machine.
//   job_clock job.json
// Prints "ready" after the untimed run, then one line "WALL_MS CPU_MS" per run; at the end of its
// input, the last run's result text.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "wasm/boundary.hpp"

namespace {
double cpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}
}  // namespace

int main(int argc, char** argv) {
  std::ifstream in(argc == 2 ? argv[1] : "");
  if (!in) {
    std::cerr << "usage: job_clock job.json (then one line on the input per timed run)\n";
    return 2;
  }
  const std::string job((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string out = plankora::runJob(job, 70);
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    const double c0 = cpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    out = plankora::runJob(job, 70);
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.3f %.3f\n", wall, cpuMs() - c0);
    std::fflush(stdout);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::printf("\n");
  return 0;
}
