// The height map and the generator that paints it on the screen square.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "control/program.hpp"
#include "platform/machine.hpp"
#include "support/test_host.hpp"
#include "terrain/terrain.hpp"

namespace flyover::terrain {
namespace {

constexpr uint32_t kMultiplier = 16'598'013;
constexpr uint32_t kIncrement = 12'820'163;
constexpr uint32_t kStateMask = 0xFFFFFF;

// The state that the random generator steps to `next` from.
constexpr uint32_t StateBefore(uint32_t next) {
  uint32_t inverse = kMultiplier;  // Newton's iteration for the inverse of an odd number mod 2^32
  for (int i = 0; i < 5; ++i) inverse *= 2 - kMultiplier * inverse;
  return ((next - kIncrement) * inverse) & kStateMask;
}
static_assert((((StateBefore(123'456) * uint64_t{kMultiplier}) + kIncrement) & kStateMask) == 123'456);

// The generator written out again on a plain byte square, with its own random
// generator: blocks from coarse to fine, each the floor of the mean of its own
// and its four neighbours' top-left pixels on the torus plus noise, stored as
// a byte with -1 standing for the foreground 127.
struct ModelTerrain {
  std::array<uint8_t, 128 * 128> square{};
  uint32_t state;
  int draws = 0;
  std::vector<int> level_one_values;  // the block values of the 64x64 level, in order

  explicit ModelTerrain(uint32_t seed_state) : state(seed_state) {
    square.fill(128);
    int size = 128;
    int amplitude = 256;
    while (size > 1) {
      size /= 2;
      amplitude = std::max(amplitude - 64, 0);
      for (int top = 0; top < 128; top += size) {
        for (int left = 0; left < 128; left += size) {
          const int sum =
              At(left - size, top) + At(left + size, top) + At(left, top) + At(left, top - size) + At(left, top + size);
          const double r = NextUnit();
          const int value = sum / 5 + static_cast<int>(std::floor(r * amplitude * 2 - amplitude));
          if (size == 64) level_one_values.push_back(value);
          Fill(left, top, size, value == -1 ? 127 : value & 255);
        }
      }
    }
  }
  int At(int x, int y) const { return square[static_cast<std::size_t>((y & 127) * 128 + (x & 127))]; }
  void Fill(int left, int top, int size, int value) {
    for (int y = top; y < top + size; ++y)
      for (int x = left; x < left + size; ++x)
        square[static_cast<std::size_t>(y * 128 + x)] = static_cast<uint8_t>(value);
  }
  double NextUnit() {
    ++draws;
    state = static_cast<uint32_t>((uint64_t{state} * kMultiplier + kIncrement) & kStateMask);
    return state / 16'777'216.0;
  }
};

// A machine ready for the generator: graphics mode and foreground 127.
struct GeneratorMachine {
  testing::TestHost host;
  platform::Machine m{host};
  explicit GeneratorMachine(uint32_t random_state) {
    platform::SetGraphicsMode(m);
    platform::SetForeground(m, 127);
    m.random_state = random_state;
  }
  int Pixel(int x, int y) const { return m.Screen.pixels[static_cast<std::size_t>(y * platform::kScreenWidth + x)]; }
};

// A seed whose first number makes the first 64x64 block, whose five samples
// all read 128, come out as `value`: noise floor(r 384 - 192) = value - 128.
uint32_t SeedForFirstBlock(int value) {
  const auto first = static_cast<uint32_t>(std::ceil((value + 64) * 16'777'216.0 / 384.0));
  return StateBefore(first);
}

class GenerateTerrainFirstBlock : public ::testing::TestWithParam<int> {};

TEST_P(GenerateTerrainFirstBlock, PaintsWhatTheBlockRulesGive) {
  const int first_value = GetParam();
  const uint32_t seed = SeedForFirstBlock(first_value);
  const ModelTerrain model(seed);
  ASSERT_EQ(model.level_one_values.front(), first_value) << "the seed does not give the intended first block";

  GeneratorMachine machine(seed);
  GenerateTerrain(machine.m);
  int wrong = 0;
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      if (machine.Pixel(x, y) != model.At(x, y) && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << machine.Pixel(x, y) << ", blocks give "
                      << model.At(x, y);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// -1 becomes the foreground, other values out of 0..255 keep their low byte,
// and the later levels smooth a wrapped block like any other.
INSTANTIATE_TEST_SUITE_P(FirstBlockValues, GenerateTerrainFirstBlock,
                         ::testing::Values(-64, -2, -1, 0, 127, 128, 255, 256, 319));

TEST(GenerateTerrain, PaintsWhatTheBlockRulesGiveFromTheClockSeedOfNoon) {
  testing::TestHost host;
  platform::Machine seeded{host};
  platform::Randomize(seeded, 43'200.5);
  const ModelTerrain model(seeded.random_state);
  GeneratorMachine machine(seeded.random_state);
  GenerateTerrain(machine.m);
  int wrong = 0;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) wrong += machine.Pixel(x, y) != model.At(x, y);
  EXPECT_EQ(wrong, 0);
}

TEST(GenerateTerrain, DrawsOneRandomNumberPerBlockAlsoWhereThereIsNoNoise) {
  // 4 + 16 + 64 blocks with noise, then 256 + 1,024 + 4,096 + 16,384 without.
  constexpr int kBlocks = 4 + 16 + 64 + 256 + 1'024 + 4'096 + 16'384;
  static_assert(kBlocks == 21'844);
  for (const uint32_t seed : {0x050000u, 5'829'888u, 0xFFFFFFu}) {
    GeneratorMachine generated(seed);
    GenerateTerrain(generated.m);
    GeneratorMachine counted(seed);
    for (int i = 0; i < kBlocks; ++i) platform::RandomUnit(counted.m);
    EXPECT_EQ(generated.m.random_state, counted.m.random_state) << "seed " << seed;
  }
}

TEST(GenerateTerrain, TouchesNothingOutsideTheTopLeftSquare) {
  GeneratorMachine machine(5'829'888);
  auto& pixels = machine.m.Screen.pixels;
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 3);
  const auto before = pixels;
  const auto cursor = machine.m.cursor;
  GenerateTerrain(machine.m);
  int changed_outside = 0, changed_inside = 0;
  for (int y = 0; y < platform::kScreenHeight; ++y) {
    for (int x = 0; x < platform::kScreenWidth; ++x) {
      const auto i = static_cast<std::size_t>(y * platform::kScreenWidth + x);
      const bool changed = pixels[i] != before[i];
      if (x < 128 && y < 128)
        changed_inside += changed;
      else
        changed_outside += changed;
    }
  }
  EXPECT_EQ(changed_outside, 0);
  EXPECT_GT(changed_inside, 128 * 128 / 2);  // the square itself was painted over
  EXPECT_EQ(machine.m.foreground, 127);
  EXPECT_EQ(machine.m.cursor.row, cursor.row);
  EXPECT_EQ(machine.m.cursor.column, cursor.column);
}

TEST(GenerateTerrain, OverwritesWhateverTheSquareHeldBefore) {
  // The generator starts from a flat 128 of its own, not from the screen.
  GeneratorMachine blank(5'829'888);
  GenerateTerrain(blank.m);
  GeneratorMachine scribbled(5'829'888);
  platform::FillBox(scribbled.m, 0, 0, 127, 127, 33);
  platform::FillBox(scribbled.m, 1, 1, 15, 15, 255);
  GenerateTerrain(scribbled.m);
  EXPECT_TRUE(
      std::equal(blank.m.Screen.pixels.begin(), blank.m.Screen.pixels.end(), scribbled.m.Screen.pixels.begin()));
}

struct BlockValueCase {
  int16_t value;
  int stored;
};

TEST(FillBoxAsTheGeneratorUsesIt, StoresTheLowByteOfABlockValueAndMinusOneAsTheForeground) {
  constexpr std::array<BlockValueCase, 11> kCases = {{
      {-1, 127},
      {-2, 254},
      {319, 63},
      {-64, 192},
      {300, 44},
      {256, 0},
      {-10, 246},
      {260, 4},
      {0, 0},
      {128, 128},
      {255, 255},
  }};
  for (const BlockValueCase& c : kCases) {
    GeneratorMachine machine(0);
    platform::FillBox(machine.m, 8, 16, 15, 23, c.value);  // an 8x8 block, as level 4 fills one
    for (int y = 15; y <= 24; ++y) {
      for (int x = 7; x <= 16; ++x) {
        const bool inside = x >= 8 && x <= 15 && y >= 16 && y <= 23;
        EXPECT_EQ(machine.Pixel(x, y), inside ? c.stored : 0)
            << "value " << c.value << " at (" << x << ", " << y << ")";
      }
    }
  }
}

struct SameCell {
  int32_t x1, y1, x2, y2;
};

TEST(HeightMap, CoordinatesWrapOnTheTorus) {
  constexpr std::array<SameCell, 6> kCases = {{
      {-1, -1, 127, 127},
      {128, 5, 0, 5},
      {5, 128, 5, 0},
      {-128, -129, 0, 127},
      {255, 256, 127, 0},
      {-32768, 32767, 0, 127},
  }};
  auto t = std::make_unique<Terrain>();
  for (std::size_t i = 0; i < t->HeightMap.size(); ++i) t->HeightMap[i] = static_cast<uint8_t>(i * 13 + 1);
  for (const SameCell& c : kCases) {
    EXPECT_EQ(&HeightAt(*t, c.x1, c.y1), &HeightAt(*t, c.x2, c.y2))
        << "(" << c.x1 << ", " << c.y1 << ") and (" << c.x2 << ", " << c.y2 << ")";
  }
  HeightAt(*t, -1, -1) = 201;
  EXPECT_EQ(HeightAt(*t, 127, 127), 201);
}

TEST(HeightMap, CellsLieRowAfterRowBehindTheBlockHeader) {
  auto t = std::make_unique<Terrain>();
  HeightAt(*t, 3, 2) = 77;  // column 3 of row 2
  EXPECT_EQ(t->HeightMap[4 + 2 * 128 + 3], 77);
  EXPECT_EQ(t->HeightMap[4 + 3 * 128 + 2], 0);
  HeightAt(*t, 0, 0) = 9;
  EXPECT_EQ(t->HeightMap[4], 9);
  EXPECT_EQ(t->HeightMap[0], 0);  // the header is not a cell
}

std::unique_ptr<control::Program> StartedAt(testing::TestHost& host) {
  auto p = std::make_unique<control::Program>(host, "");
  control::StartUp(*p);
  return p;
}

TEST(HeightMap, IsTheScreenSquareAsTheGeneratorLeftIt) {
  // Start-up clears the screen after the capture, so the square is painted
  // again on a second machine from the same clock seed.
  testing::TestHost host(12 * 360'000 + 50);
  const auto p = StartedAt(host);
  GeneratorMachine again(0);
  platform::Randomize(again.m, static_cast<double>(platform::TimerValue(12 * 360'000 + 50)));
  GenerateTerrain(again.m);

  const auto& map = p->terrain.HeightMap;
  EXPECT_EQ(map[0], 0x00);  // header: 1024 bits wide, 128 rows, little-endian
  EXPECT_EQ(map[1], 0x04);
  EXPECT_EQ(map[2], 0x80);
  EXPECT_EQ(map[3], 0x00);
  int wrong = 0;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) wrong += HeightAt(p->terrain, x, y) != again.Pixel(x, y);
  EXPECT_EQ(wrong, 0);
  // The generator is the only user of the random numbers.
  EXPECT_EQ(p->machine.random_state, again.m.random_state);
}

TEST(HeightMap, TheSameClockSeedGivesTheSameTerrainAndAnotherClockAnother) {
  testing::TestHost first(9 * 360'000 + 1'234);
  testing::TestHost second(9 * 360'000 + 1'234);
  testing::TestHost later(15 * 360'000 + 4'321);
  const auto a = StartedAt(first);
  const auto b = StartedAt(second);
  const auto c = StartedAt(later);
  EXPECT_TRUE(a->terrain.HeightMap == b->terrain.HeightMap);
  EXPECT_FALSE(a->terrain.HeightMap == c->terrain.HeightMap);
}

}  // namespace
}  // namespace flyover::terrain
