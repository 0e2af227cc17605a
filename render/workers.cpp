#include "render/workers.hpp"

#include <algorithm>
#include <chrono>

namespace flyover::render {

#ifdef FLYOVER_NO_THREADS

Workers::~Workers() = default;
void Workers::Start(int) { threads_ = 1; }
void Workers::Run(Task task, void* context, int bands) {
  for (int b = 0; b < bands; ++b) task(context, b);
}

#else

namespace {

// How long an idle worker keeps looking for the next round before it sleeps:
// about the serial rest of a fast frame, short enough not to hold a core that
// another thread or process could use. While looking it tells the processor
// it is waiting (a sibling hardware thread runs on at full speed).
constexpr auto kLookBeforeSleeping = std::chrono::microseconds(100);

constexpr uint64_t Ticket(uint64_t generation, int bands, int next) {
  return generation << 32 | static_cast<uint64_t>(bands) << 16 | static_cast<uint64_t>(next);
}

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
    workers_[static_cast<std::size_t>(w)] = std::thread([this, now] { Work(now); });
}

bool Workers::TakeAndRun() {
  uint64_t ticket = ticket_.load(std::memory_order_acquire);
  for (;;) {
    const auto bands = static_cast<int>(ticket >> 16 & 0xFFFF), next = static_cast<int>(ticket & 0xFFFF);
    if (next >= bands) return false;
    // Taking the band is what makes this round's task visible to this thread.
    if (ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      task_(context_, next);
      done_.fetch_add(1, std::memory_order_release);
      return true;
    }
  }
}

void Workers::Work(uint32_t seen) {
  for (;;) {
    const auto since = std::chrono::steady_clock::now();
    for (int looks = 0; wake_.load(std::memory_order_acquire) == seen; ++looks) {
      if (looks % 64 == 63 && std::chrono::steady_clock::now() - since > kLookBeforeSleeping) {
        wake_.wait(seen, std::memory_order_acquire);
      } else {
        PauseToWait();
      }
    }
    seen = wake_.load(std::memory_order_acquire);
    if (stop_.load(std::memory_order_acquire)) return;
    while (TakeAndRun()) {}
  }
}

void Workers::Run(Task task, void* context, int bands) {
  if (threads_ <= 1 || bands <= 1) {
    for (int b = 0; b < bands; ++b) task(context, b);
    return;
  }
  task_ = task;
  context_ = context;
  done_.store(0, std::memory_order_relaxed);
  const uint64_t generation = (ticket_.load(std::memory_order_relaxed) >> 32) + 1;
  ticket_.store(Ticket(generation, bands, 0), std::memory_order_release);
  wake_.fetch_add(1, std::memory_order_release);
  wake_.notify_all();
  // The caller draws too, and waits only for bands already being drawn.
  while (TakeAndRun()) {}
  while (done_.load(std::memory_order_acquire) < bands) std::this_thread::yield();
}

#endif

}  // namespace flyover::render
