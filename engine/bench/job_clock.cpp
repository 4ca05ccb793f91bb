// job_clock: the native half of the wasm bench (jobs-wasm.mjs). Runs one job exactly as the runner
// does (runJob, stepped in the run driver's 70 ms slices) REPEATS times in one process, after one
// untimed run that settles the heap and the caches, and times each run by the clocks the wasm side
// reads: the steady clock (performance.now() there) and the process's CPU time from getrusage
// (process.cpuUsage() there). Timing in-process leaves the process start out without having to
// measure it apart.
//   job_clock REPEATS < job.json
// Prints the runs' wall milliseconds on the first line, their CPU milliseconds on the second, then
// the last run's result text.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

void append(std::string& line, double ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%.3f", line.empty() ? "" : " ", ms);
  line += buf;
}
}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc == 2 ? std::atoi(argv[1]) : 0;
  if (repeats < 1) {
    std::cerr << "usage: job_clock REPEATS < job.json\n";
    return 2;
  }
  const std::string job((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::string out = plankora::runJob(job, 70);
  std::string wall, cpu;
  for (int i = 0; i < repeats; ++i) {
    const double c0 = cpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    out = plankora::runJob(job, 70);
    append(wall, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    append(cpu, cpuMs() - c0);
  }
  std::cout << wall << "\n" << cpu << "\n" << out << "\n";
  return 0;
}
