#include "host/window_settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace flyover::host {
namespace {

using Variables = std::map<std::string, std::string>;

Environment From(const Variables& vars) {
  return [&vars](const char* name) -> const char* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

TEST(WindowSettings, NothingSetGivesThirtyFiveFramesTheHostClockAndTheOldScreensShape) {
  const Variables none;
  WindowSettings s;
  std::string error;
  ASSERT_TRUE(ReadWindowSettings(From(none), s, error));
  EXPECT_EQ(s.fps, 35);
  EXPECT_FALSE(s.clock);
  EXPECT_EQ(s.record_path, "");
  EXPECT_TRUE(s.shape.aspect_correction);
  EXPECT_TRUE(s.shape.integer_scale);
  EXPECT_EQ(s.threads, 1);
}

TEST(WindowSettings, EveryVariableIsRead) {
  const Variables vars = {
      {"FLYOVER_FPS", "0"},    {"FLYOVER_CLOCK", "12:00:00.50"}, {"FLYOVER_RECORD", "my session.txt"},
      {"FLYOVER_ASPECT", "0"}, {"FLYOVER_INTEGER_SCALE", "off"}, {"FLYOVER_THREADS", "8"}};
  WindowSettings s;
  std::string error;
  ASSERT_TRUE(ReadWindowSettings(From(vars), s, error)) << error;
  EXPECT_EQ(s.threads, 8);
  EXPECT_EQ(s.fps, 0);
  EXPECT_EQ(s.clock, 12 * 360'000 + 50);
  EXPECT_EQ(s.record_path, "my session.txt");
  EXPECT_FALSE(s.shape.aspect_correction);
  EXPECT_FALSE(s.shape.integer_scale);
}

TEST(WindowSettings, AnEmptyValueCountsAsUnset) {
  const Variables vars = {{"FLYOVER_FPS", ""}, {"FLYOVER_CLOCK", ""}, {"FLYOVER_ASPECT", ""}};
  WindowSettings s;
  std::string error;
  ASSERT_TRUE(ReadWindowSettings(From(vars), s, error));
  EXPECT_EQ(s.fps, 35);
  EXPECT_FALSE(s.clock);
  EXPECT_TRUE(s.shape.aspect_correction);
}

TEST(WindowSettings, AValueThatCannotBeUnderstoodIsRefusedByName) {
  const struct {
    const char* name;
    const char* value;
  } bad[] = {{"FLYOVER_FPS", "fast"},    {"FLYOVER_FPS", "-1"},
             {"FLYOVER_FPS", "1001"},    {"FLYOVER_FPS", "35 "},
             {"FLYOVER_CLOCK", "25:00"}, {"FLYOVER_CLOCK", "noon"},
             {"FLYOVER_ASPECT", "2"},    {"FLYOVER_INTEGER_SCALE", "maybe"},
             {"FLYOVER_THREADS", "0"},   {"FLYOVER_THREADS", "17"},
             {"FLYOVER_THREADS", "all"}};
  for (const auto& b : bad) {
    const Variables vars = {{b.name, b.value}};
    WindowSettings s;
    std::string error;
    EXPECT_FALSE(ReadWindowSettings(From(vars), s, error)) << b.name << "=" << b.value;
    EXPECT_NE(error.find(b.name), std::string::npos) << error;
    EXPECT_NE(error.find(b.value), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace flyover::host
