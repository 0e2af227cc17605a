// The test data copied into tests/data: golden outputs and the tour script.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "input/script.hpp"

namespace flyover::testing {

inline constexpr int32_t kNoonAndAHalf = ((12 * 60 + 0) * 60 + 0) * 100 + 50;  // 12:00:00.50, the golden runs' clock

// The whole file, bytes as they are; empty when it is missing.
std::string ReadTestData(std::string_view name);

// The scripted tour's events in file order; empty when the file is missing or bad.
std::vector<input::ScriptEvent> TourEvents();

}  // namespace flyover::testing
