/*
 * Replaces the global operator new and delete so that heap allocations are tallied while at least
 * one AllocationCount is alive. Every form of new ends in Allocate or AllocateAligned, which add
 * to one total for the whole process, whatever the thread. An AllocationCount remembers the total
 * at its start and reports how far it has risen since.
 */
#include "support/allocations.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

// Every form of operator new and delete is replaced, so that memory from one
// form is never given back through another.

namespace {

// How many AllocationCounts are alive: a number and not a flag, so that the end of an inner count
// does not stop an outer one.
std::atomic<int> counting{0};
std::atomic<long long> allocated{0};

void* Allocate(std::size_t size) {
  if (counting.load(std::memory_order_relaxed) > 0) allocated.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure here, so an empty request takes one
  // byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  if (counting.load(std::memory_order_relaxed) > 0) allocated.fetch_add(1, std::memory_order_relaxed);
  const auto a = static_cast<std::size_t>(align);
  // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become (100 + 63) / 64 * 64 =
  // 128. Size 0 stays 0 and then takes one full alignment unit.
  const std::size_t rounded = (size + a - 1) / a * a;
  if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
// The exception must be caught inside: leaving a noexcept function, it would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(size, align);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(size, align);
  } catch (...) {
    return nullptr;
  }
}
// free() takes back memory from both malloc and aligned_alloc, so the size and alignment arguments
// of the other forms are not needed.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace flyover::testing {

AllocationCount::AllocationCount() : start_(allocated.load()) { counting.fetch_add(1); }
AllocationCount::~AllocationCount() { counting.fetch_sub(1); }
// The total is never reset; a start of 40 and a total of 43 give 3.
long long AllocationCount::allocations() const { return allocated.load() - start_; }

}  // namespace flyover::testing
