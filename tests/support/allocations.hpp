// Counts the program's heap allocations: every operator new of the binary that
// links allocations.cpp is counted while an AllocationCount is alive.
#pragma once

namespace flyover::testing {

class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;

  // Allocations since this count began.
  long long allocations() const;

 private:
  long long start_;
};

}  // namespace flyover::testing
