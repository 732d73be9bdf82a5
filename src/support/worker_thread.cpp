/*
 * Hands a callable to a detached thread that nothing can join, so whatever it captures must
 * outlive it.
 */
#include "support/worker_thread.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace varnel {

void spawn_worker(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

}  // namespace varnel
