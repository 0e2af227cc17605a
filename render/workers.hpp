// A fixed set of worker threads, made once at start-up, that run the bands of
// a frame together with the calling thread. Every thread, the caller
// included, takes the next band nobody has taken yet, so a worker that is
// slow to wake or shares its core with another process only takes fewer
// bands; the caller never waits for a band that nobody has started.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define FLYOVER_NO_THREADS 1
#endif

namespace flyover::render {

inline constexpr int kMaxThreads = 16;

// Tells the processor that this thread is waiting for another one.
inline void PauseToWait() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

class Workers {
 public:
  using Task = void (*)(void* context, int band);

  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers();

  // Start-up only: `threads` drawing threads in all, the caller counted, so
  // threads - 1 workers are made; 1 (or less) makes none. Built without
  // thread support, every band runs on the caller.
  void Start(int threads);
  int threads() const { return threads_; }

  // Runs task(context, band) for every band 0..bands-1 and returns when all
  // are done; what the bands wrote is then visible to the caller.
  void Run(Task task, void* context, int bands);

 private:
  void Work(uint32_t seen);
  bool TakeAndRun();

  int threads_ = 1;
#ifndef FLYOVER_NO_THREADS
  std::array<std::thread, kMaxThreads> workers_{};
  // One word names the round and its next band: generation (32 bits), bands
  // (16), next band (16). A worker can only take a band of the round it read.
  std::atomic<uint64_t> ticket_{0};
  std::atomic<uint32_t> wake_{0};  // bumped for every round, waited on when idle
  std::atomic<int> done_{0};
  std::atomic<bool> stop_{false};
  Task task_ = nullptr;
  void* context_ = nullptr;
#endif
};

}  // namespace flyover::render
