// The program's number parsing: any text gives a number, never a fault.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.hpp"
#include "platform/machine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const double value = flyover::platform::ParseNumber(flyover::fuzz::Text(data, size));
  flyover::fuzz::Expect(!std::isnan(value), "a number that is not a number");
  return 0;
}
