// A fixed set of worker threads, made once at start-up, that run the bands of
// a frame together with the calling thread. Every thread, the caller
// included, takes the next band nobody has taken yet, so a worker that is
// slow to wake or shares its core with another process only takes fewer
// bands; the caller never waits for a band that nobody has started. Homed
// bands, taken after all the others, go first to their own thread, and to
// another one only once it has run its own.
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
  // are done; what the bands wrote is then visible to the caller. The last
  // `homed` of them are taken only once every other one has been: band
  // bands - homed + k first by thread k % threads() (the caller is thread 0),
  // so that round after round the same thread runs it and finds the lines it
  // wrote in its own cache, then by any thread that has run its own and
  // finds it still waiting.
  void Run(Task task, void* context, int bands, int homed = 0);

 private:
  void Work(int self, uint32_t seen);
  bool TakeAndRun(uint64_t& ticket);
  void Drain(int self);

  int threads_ = 1;
#ifndef FLYOVER_NO_THREADS
  std::array<std::thread, kMaxThreads> workers_{};
  // One word names the round and its next band: generation (32 bits), homed
  // bands (8), bands taken in order (12), next band (12). A worker can only
  // take a band of the round it read.
  std::atomic<uint64_t> ticket_{0};
  // Homed band k is taken by moving its word from the round's generation
  // less one to the generation: only a thread that read this round's ticket
  // can.
  std::array<std::atomic<uint32_t>, kMaxThreads> homed_{};
  std::atomic<uint32_t> wake_{0};  // bumped for every round, waited on when idle
  std::atomic<int> done_{0};
  std::atomic<bool> stop_{false};
  Task task_ = nullptr;
  void* context_ = nullptr;
#endif
};

}  // namespace flyover::render
