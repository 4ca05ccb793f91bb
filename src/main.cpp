// Plankora desktop host: one window with the embedded page and a few host services.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "host.hpp"
#include "z85.hpp"

using namespace plankora::host;

namespace {

struct BuildJob {
  std::string key;
  std::optional<AppContext> ctx;
  std::string error;
};

void* buildContext(void* p) {
  auto* job = static_cast<BuildJob*>(p);
  try {
    job->ctx = build_app_context(job->key);
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit makes a write fail (and the page is told) instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  BuildJob job;
  try {
    job.key = makeInvokeKey();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plankora: %s\n", e.what());
    return 1;
  }

  // The configuration is built on its own thread with a large stack; the main thread waits.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
  pthread_t thread;
  if (int rc = pthread_create(&thread, &attr, buildContext, &job); rc != 0) {
    std::fprintf(stderr, "plankora: unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    return 1;
  }
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  if (!job.ctx) {
    std::fprintf(stderr, "plankora: building the application context failed: %s\n", job.error.c_str());
    return 101;
  }

  try {
    return runApplication(std::move(*job.ctx), argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plankora: تعذّر تشغيل التطبيق: %s\n", e.what());
    return 1;
  }
}
