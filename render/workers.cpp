#include "render/workers.hpp"

#include <algorithm>
#include <cassert>
#include <chrono>

namespace flyover::render {

#ifdef FLYOVER_NO_THREADS

Workers::~Workers() = default;
void Workers::Start(int) { threads_ = 1; }
void Workers::RunTasks(Task task, const void* round, int tasks, int) {
  for (int k = 0; k < tasks; ++k) task(round, k);
}
void Workers::LookFor(std::chrono::nanoseconds) {}
void Workers::Rouse() {}
int Workers::sleeping() const { return 0; }
uint32_t Workers::woken() const { return 0; }
uint32_t Workers::wakings() const { return 0; }

#else

namespace {

constexpr uint64_t Ticket(uint64_t generation, int homed, int bands, int next) {
  return generation << 32 | static_cast<uint64_t>(homed) << 24 | static_cast<uint64_t>(bands) << 12 |
         static_cast<uint64_t>(next);
}
// Bands of one round at most, in the ticket's 12 bits.
[[maybe_unused]] constexpr int kMaxBands = 0xFFF;

}  // namespace

Workers::~Workers() {
  if (threads_ <= 1) return;
  stop_.store(true, std::memory_order_release);
  wake_.fetch_add(1, std::memory_order_release);
  wake_.notify_all();
  for (int w = 0; w < threads_ - 1; ++w) workers_[static_cast<std::size_t>(w)].join();
}

void Workers::Start(int threads) {
  if (threads_ > 1) return;  // made once
  threads_ = std::clamp(threads, 1, kMaxThreads);
  // A worker waits for the round after the one current now, even if it only
  // starts running when that round (or the end) has come.
  const uint32_t now = wake_.load(std::memory_order_relaxed);
  for (int w = 0; w < threads_ - 1; ++w)
    workers_[static_cast<std::size_t>(w)] = std::thread([this, w, now] { Work(w + 1, now); });
}

bool Workers::TakeAndRun(uint64_t& ticket) {
  ticket = ticket_.load(std::memory_order_acquire);
  for (;;) {
    const auto bands = static_cast<int>(ticket >> 12 & 0xFFF), next = static_cast<int>(ticket & 0xFFF);
    if (next >= bands) return false;
    // Taking the band is what makes this round's task visible to this thread.
    if (ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      task_(round_, next);
      done_.fetch_add(1, std::memory_order_release);
      done_.notify_one();  // the caller, if it sleeps waiting for the last task
      return true;
    }
  }
}

void Workers::Drain(int self) {
  uint64_t ticket = 0;
  while (TakeAndRun(ticket)) {}
  // Every band taken in order is taken: the homed ones of the round read.
  const auto generation = static_cast<uint32_t>(ticket >> 32);
  const auto homed = static_cast<int>(ticket >> 24 & 0xFF), first = static_cast<int>(ticket >> 12 & 0xFFF);
  const auto take = [&](int k) {
    uint32_t waiting = generation - 1;
    if (homed_[static_cast<std::size_t>(k)].load(std::memory_order_relaxed) != waiting) return;
    if (!homed_[static_cast<std::size_t>(k)].compare_exchange_strong(waiting, generation, std::memory_order_acq_rel))
      return;
    task_(round_, first + k);
    done_.fetch_add(1, std::memory_order_release);
    done_.notify_one();
  };
  for (int k = self; k < homed; k += threads_) take(k);
  for (int k = 0; k < homed; ++k) take(k);
}

void Workers::LookFor(std::chrono::nanoseconds look) {
  look_ns_.store(std::clamp<int64_t>(look.count(), 0, std::chrono::nanoseconds(kLongestLook).count()),
                 std::memory_order_relaxed);
}

void Workers::Rouse() {
  if (threads_ <= 1) return;
  wake_.fetch_add(1, std::memory_order_release);
  wake_.notify_all();
}

int Workers::sleeping() const { return sleeping_.load(std::memory_order_acquire); }
uint32_t Workers::woken() const { return woken_.load(std::memory_order_acquire); }
uint32_t Workers::wakings() const { return wake_.load(std::memory_order_acquire); }

void Workers::Work(int self, uint32_t seen) {
  for (;;) {
    // Looking, the processor is told the thread waits (a sibling hardware
    // thread runs on at full speed), and now and then the thread offers its
    // core to any other thread ready to run there: a worker drawing its band
    // on the same core (when there are more threads than free cores) would
    // otherwise wait until this one sleeps. Then asleep until the word
    // changes.
    const auto since = std::chrono::steady_clock::now();
    const std::chrono::nanoseconds look{look_ns_.load(std::memory_order_relaxed)};
    for (int looks = 0; wake_.load(std::memory_order_acquire) == seen; ++looks) {
      if (looks % 64 != 63) {
        PauseToWait();
      } else if (std::chrono::steady_clock::now() - since < look) {
        std::this_thread::yield();
      } else {
        sleeping_.fetch_add(1, std::memory_order_acq_rel);
        wake_.wait(seen, std::memory_order_acquire);
        sleeping_.fetch_sub(1, std::memory_order_acq_rel);
        woken_.fetch_add(1, std::memory_order_acq_rel);
      }
    }
    seen = wake_.load(std::memory_order_acquire);
    if (stop_.load(std::memory_order_acquire)) return;
    Drain(self);
  }
}

void Workers::RunTasks(Task task, const void* round, int bands, int homed) {
  if (threads_ <= 1 || bands <= 1) {
    for (int b = 0; b < bands; ++b) task(round, b);
    return;
  }
  assert(bands <= kMaxBands);
  homed = std::clamp(homed, 0, std::min(bands, kMaxThreads));
  task_ = task;
  round_ = round;
  done_.store(0, std::memory_order_relaxed);
  const uint64_t generation = (ticket_.load(std::memory_order_relaxed) >> 32) + 1;
  for (int k = 0; k < homed; ++k)
    homed_[static_cast<std::size_t>(k)].store(static_cast<uint32_t>(generation - 1), std::memory_order_relaxed);
  ticket_.store(Ticket(generation, homed, bands - homed, 0), std::memory_order_release);
  wake_.fetch_add(1, std::memory_order_release);
  wake_.notify_all();
  // The caller draws too, and waits only for bands already being drawn.
  Drain(0);
  for (int done = 0; (done = done_.load(std::memory_order_acquire)) < bands;)
    AwaitChange(done_, done, kLookWithinRound);
}

#endif

}  // namespace flyover::render
