// A fixed set of worker threads, made once at start-up, that run the tasks of
// a round together with the calling thread. Every thread, the caller
// included, takes the next task nobody has taken yet, so a worker that is
// slow to wake or shares its core with another process only takes fewer
// tasks; the caller never waits for a task that nobody has started. Homed
// tasks, taken after all the others, go first to their own thread, and to
// another one only once it has run its own. An idle worker looks for the
// next round for as long as it is told (about what a frame takes), then
// sleeps on an atomic until a round, or the caller, wakes it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define FLYOVER_NO_THREADS 1
#endif

namespace flyover::render {

inline constexpr int kMaxThreads = 16;

// Tells the processor that this thread is waiting for another one (a hint
// instruction, never a call to the system).
inline void PauseToWait() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  __asm__ __volatile__("yield");
#endif
}

// Within a round, how long a thread looks for what another one is finishing
// before it sleeps: about what a band takes.
inline constexpr std::chrono::microseconds kLookWithinRound{50};

// Waits while `word` holds `value`: looking for `look`, then asleep on the
// word until its writer notifies. Never yields its core to another process
// while looking: on a busy machine a yield can give it away for a whole
// time slice.
template <class T>
void AwaitChange(const std::atomic<T>& word, T value, std::chrono::nanoseconds look) {
#ifdef FLYOVER_NO_THREADS
  (void)look;  // one thread runs the tasks in order: nothing is ever awaited
  while (word.load(std::memory_order_acquire) == value) PauseToWait();
#else
  const auto since = std::chrono::steady_clock::now();
  for (int looks = 0; word.load(std::memory_order_acquire) == value; ++looks) {
    if (looks % 64 == 63 && std::chrono::steady_clock::now() - since >= look) {
      word.wait(value, std::memory_order_acquire);
    } else {
      PauseToWait();
    }
  }
#endif
}

class Workers {
 public:
  // The longest an idle worker may be told to look for the next round.
  static constexpr std::chrono::microseconds kLongestLook{2000};

  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers();

  // Start-up only: `threads` drawing threads in all, the caller counted, so
  // threads - 1 workers are made; 1 (or less) makes none. Built without
  // thread support, every band runs on the caller.
  void Start(int threads);
  int threads() const { return threads_; }

  // Runs kTask(round, k) for every task k = 0..tasks-1 and returns when all
  // are done; what the tasks wrote is then visible to the caller. The last
  // `homed` of them are taken only once every other one has been: task
  // tasks - homed + k first by thread k % threads() (the caller is thread 0),
  // so that round after round the same thread runs it and finds the lines it
  // wrote in its own cache, then by any thread that has run its own and
  // finds it still waiting.
  template <class Round, void (*kTask)(const Round&, int)>
  void Run(const Round& round, int tasks, int homed = 0) {
    RunTasks(&RunTask<Round, kTask>, &round, tasks, homed);
  }

  // How long an idle worker looks for the next round before it sleeps, from
  // the end of its last task or the last Rouse(): at most kLongestLook.
  void LookFor(std::chrono::nanoseconds look);
  // Wakes the sleeping workers, and has every idle one look for the next
  // round afresh: a round is coming.
  void Rouse();
  // For tests: how many workers are asleep now, how many times a sleeping
  // worker has woken, and how many times the workers have been called (a
  // round or a rousing), since start-up.
  int sleeping() const;
  uint32_t woken() const;
  uint32_t wakings() const;

 private:
  using Task = void (*)(const void* round, int task);
  template <class Round, void (*kTask)(const Round&, int)>
  static void RunTask(const void* round, int task) {
    kTask(*static_cast<const Round*>(round), task);
  }
  void RunTasks(Task task, const void* round, int tasks, int homed);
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
  std::atomic<uint32_t> wake_{0};  // bumped for every round and every Rouse(), waited on when idle
  std::atomic<int> done_{0};
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> look_ns_{100'000};
  std::atomic<int> sleeping_{0};
  std::atomic<uint32_t> woken_{0};
  Task task_ = nullptr;
  const void* round_ = nullptr;
#endif
};

}  // namespace flyover::render
