// The four palette ramps of start-up and the DAC writes behind them.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>

#include "platform/machine.hpp"
#include "render/stages.hpp"
#include "support/test_host.hpp"

namespace flyover::render {
namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

Rgb Entry(const platform::Machine& m, int index) {
  const auto at = static_cast<std::size_t>(index) * 3;
  return {m.dac.palette.rgb[at], m.dac.palette.rgb[at + 1], m.dac.palette.rgb[at + 2]};
}

// A machine in graphics mode with the four ramps set, as start-up leaves it.
struct RampedMachine : ::testing::Test {
  testing::TestHost host;
  platform::Machine m{host};
  void SetUp() override {
    platform::SetGraphicsMode(m);
    SetPaletteRamps(m);
  }
};

struct Reference {
  int index;
  Rgb colour;
};

constexpr std::array<Reference, 18> kReference = {{
    {0, {0, 1, 0}},
    {1, {0, 2, 0}},
    {2, {1, 2, 1}},
    {5, {2, 4, 2}},
    {63, {16, 48, 16}},
    {64, {16, 47, 16}},
    {65, {17, 48, 17}},
    {126, {63, 63, 63}},
    {127, {63, 63, 63}},
    {128, {0, 0, 1}},
    {129, {0, 1, 2}},
    {159, {0, 16, 32}},
    {160, {1, 16, 33}},
    {191, {1, 32, 63}},
    {192, {1, 32, 63}},
    {193, {2, 32, 63}},
    {254, {63, 63, 63}},
    {255, {63, 63, 63}},
}};

TEST_F(RampedMachine, TheRampsGiveTheReferenceEntries) {
  for (const Reference& ref : kReference) EXPECT_EQ(Entry(m, ref.index), ref.colour) << "entry " << ref.index;
}

TEST_F(RampedMachine, TheFirstEntryAlreadyCarriesOneStepAndIsNotBlack) {
  EXPECT_NE(Entry(m, 0), (Rgb{0, 0, 0}));
  EXPECT_NE(Entry(m, 128), (Rgb{0, 0, 0}));
}

TEST_F(RampedMachine, TheLastLandGreenEntryGoesOneBeyondTheEndColourAndTheNextRampDropsBack) {
  EXPECT_EQ(Entry(m, 63), (Rgb{16, 48, 16}));  // end colour (15, 47, 15) plus one
  EXPECT_EQ(Entry(m, 64), (Rgb{16, 47, 16}));
}

TEST_F(RampedMachine, HalvesRoundToEven) {
  // Entry 1: red 0.5 rounds down to 0, green 1.5 rounds up to 2.
  EXPECT_EQ(Entry(m, 1), (Rgb{0, 2, 0}));
}

TEST_F(RampedMachine, WaterRedIsZeroUpToEntry159AndOneFrom160To191) {
  for (int i = 128; i <= 159; ++i) EXPECT_EQ(Entry(m, i).r, 0) << "entry " << i;
  for (int i = 160; i <= 191; ++i) EXPECT_EQ(Entry(m, i).r, 1) << "entry " << i;
}

TEST_F(RampedMachine, BlueStaysClampedAt63FromEntry191On) {
  for (int i = 191; i <= 255; ++i) EXPECT_EQ(Entry(m, i).b, 63) << "entry " << i;
}

TEST_F(RampedMachine, EveryComponentIsASixBitValue) {
  for (uint8_t component : m.dac.palette.rgb) EXPECT_LE(component, 63);
}

TEST(PaletteRamps, ReplaceEveryEntryOfTheDefaultPalette) {
  // Marks no DAC write can produce (the DAC keeps 6 bits) show any entry left over.
  testing::TestHost host;
  platform::Machine m{host};
  platform::SetGraphicsMode(m);
  m.dac.palette.rgb.fill(0xFF);
  SetPaletteRamps(m);
  for (int i = 0; i < 256; ++i) {
    const Rgb c = Entry(m, i);
    EXPECT_TRUE(c.r != 0xFF && c.g != 0xFF && c.b != 0xFF) << "entry " << i << " not written";
  }
}

TEST(PaletteRamps, ARampWritesExactlyItsOwnEntries) {
  testing::TestHost host;
  platform::Machine m{host};
  m.dac.palette.rgb.fill(0xFF);
  SetPaletteRamp(m, 10, 0, 0, 0, 13, 3, 7, 63);
  // Four entries, steps 1, 2 and 16 per entry: blue passes 63 and is held there.
  EXPECT_EQ(Entry(m, 9), (Rgb{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Entry(m, 10), (Rgb{1, 2, 16}));
  EXPECT_EQ(Entry(m, 11), (Rgb{2, 4, 32}));
  EXPECT_EQ(Entry(m, 12), (Rgb{3, 6, 48}));
  EXPECT_EQ(Entry(m, 13), (Rgb{4, 8, 63}));
  EXPECT_EQ(Entry(m, 14), (Rgb{0xFF, 0xFF, 0xFF}));
}

TEST(PaletteRamps, AFallingRampIsClampedAtZero) {
  testing::TestHost host;
  platform::Machine m{host};
  // Two entries. Red from 2 down to 0: span -1, step -0.5. Green from 60 up
  // to 63: span 4, step 2. Blue from 1 down to -3: span -3, step -1.5.
  SetPaletteRamp(m, 0, 2, 60, 1, 1, 0, 63, -3);
  EXPECT_EQ(Entry(m, 0), (Rgb{2, 62, 0}));  // red 1.5 rounds to 2; blue -0.5 held at 0
  EXPECT_EQ(Entry(m, 1), (Rgb{1, 63, 0}));  // green 64 held at 63; blue held at 0
}

TEST(SetDacEntry, WritesTheIndexThenRedGreenBlueThroughThePorts) {
  testing::TestHost host;
  platform::Machine m{host};
  m.dac.component = 2;  // a half-written entry: the index write starts afresh
  SetDacEntry(m, 7, 10, 20, 30);
  EXPECT_EQ(Entry(m, 7), (Rgb{10, 20, 30}));
  EXPECT_EQ(Entry(m, 6), (Rgb{0, 0, 0}));
  EXPECT_EQ(Entry(m, 8), (Rgb{0, 0, 0}));
  // Three data writes complete one entry and move the DAC on to the next.
  EXPECT_EQ(m.dac.write_index, 8);
  EXPECT_EQ(m.dac.component, 0);
}

TEST(SetDacEntry, SendsTheLowBytesOfItsArguments) {
  testing::TestHost host;
  platform::Machine m{host};
  // Index 0x105 goes out as 05h; the components' low bytes 04h, 3Fh and 00h
  // reach the DAC, which keeps 6 bits of each.
  SetDacEntry(m, 0x105, 0x204, -1, 0x100);
  EXPECT_EQ(Entry(m, 5), (Rgb{4, 63, 0}));
  EXPECT_EQ(m.dac.write_index, 6);
}

}  // namespace
}  // namespace flyover::render
