// The machine the program runs on: the one visible 320x200 surface of palette
// indices, the palette DAC, the text cursor, the random generator, the system's
// key queue and the clock. The services that act on it are plain functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace flyover::host {
class Host;
}

namespace flyover::platform {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kScreenPixels = kScreenWidth * kScreenHeight;
inline constexpr int kTextColumns = 40;
inline constexpr int kTextRows = 25;
inline constexpr int kTextWindowRows = 24;  // rows 1..24 scroll; row 25 stays put

// Pixel (x, y) at y * 320 + x.
struct Surface {
  std::array<uint8_t, kScreenPixels> pixels{};
};

// 256 entries of red, green, blue, 6 bits each, as the DAC holds them.
struct Palette {
  std::array<uint8_t, 768> rgb{};
};

// The DAC behind ports 3C8h (write index) and 3C9h (data): every third data
// byte completes an entry and moves the index on.
struct Dac {
  Palette palette;
  uint8_t write_index = 0;
  uint8_t component = 0;
};

// The system's keyboard buffer: 15 keys, as the PC BIOS keeps them. A key
// typed into a full buffer is dropped, never written over an older one.
struct KeyQueue {
  static constexpr std::size_t kCapacity = 15;
  std::array<uint16_t, kCapacity> keys{};  // character in the low byte, scan code in the high byte
  std::size_t head = 0;
  std::size_t count = 0;
};

// What PollKey returns: nothing, one character, or code 0 and a scan code.
struct KeyText {
  std::array<char, 2> chars{};
  std::size_t length = 0;
  bool empty() const { return length == 0; }
  std::string_view view() const { return {chars.data(), length}; }
};

// Text written through the text services since the transcript was last
// cleared, with line ends as '\n'. The hosts echo the shutdown text from it.
struct Transcript {
  std::array<char, 512> text{};
  std::size_t length = 0;
  std::string_view view() const { return {text.data(), length}; }
};

// The text after the program name, kept in the machine (a DOS command tail
// holds at most 127 characters; a longer one is cut at 255).
struct CommandLine {
  std::array<char, 255> text{};
  std::size_t length = 0;
  void set(std::string_view line) {
    length = line.size() < text.size() ? line.size() : text.size();
    for (std::size_t i = 0; i < length; ++i) text[i] = line[i];
  }
  std::string_view view() const { return {text.data(), length}; }
};

struct TextCursor {
  int16_t row = 1;
  int16_t column = 1;
};

struct Machine {
  explicit Machine(host::Host& h) : host(&h) {}

  host::Host* host;
  Surface Screen;
  Dac dac;
  uint8_t foreground = 15;
  TextCursor cursor;
  uint32_t random_state = 0x050000;  // 24-bit state before the first Randomize
  KeyQueue key_queue;
  Transcript transcript;
  CommandLine command_line;  // the text after the program name, as given
};

// Block header: width in bits (pixels * 8) and height, two little-endian words.
inline constexpr std::size_t kBlockHeaderBytes = 4;
constexpr std::size_t BlockBytes(int width, int height) {
  return kBlockHeaderBytes + static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// ---- screen surface ----
void SetGraphicsMode(Machine& m);
void SetForeground(Machine& m, int16_t colour);
void FillBox(Machine& m, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);
int16_t ReadPixel(const Machine& m, int16_t x, int16_t y);
void CaptureBlock(const Machine& m, int16_t x1, int16_t y1, int16_t x2, int16_t y2, std::span<uint8_t> destination);
void PutBlock(Machine& m, int16_t x, int16_t y, std::span<const uint8_t> block);
void ClearScreen(Machine& m);

// ---- palette DAC ports ----
void OutDacIndex(Machine& m, uint8_t index);  // port 3C8h
void OutDacData(Machine& m, uint8_t value);   // port 3C9h

// ---- text ----
void LocateRow(Machine& m, int16_t row);
void PrintText(Machine& m, std::string_view text);
void PrintInteger(Machine& m, int32_t value);  // 32-bit: the frame counters are
void PrintReal(Machine& m, double value);
void LineEnd(Machine& m);

// The number format: sign blank or '-', digits, one trailing blank. Writes into
// out and returns the length (at most 26 characters).
std::size_t FormatInteger(int64_t value, std::span<char, 32> out);
std::size_t FormatReal(double value, std::span<char, 32> out);

// ---- clock, random numbers, keys, command line ----
float ReadTimer(const Machine& m);
// The time of day of a clock reading in hundredths since midnight, as ReadTimer gives it.
float TimerValue(int32_t hundredths);
void Randomize(Machine& m, double seed);
float RandomUnit(Machine& m);
KeyText PollKey(Machine& m);
void QueueKey(KeyQueue& queue, uint8_t character, uint8_t scancode);
// The command tail: leading blanks removed, a-z upper-cased, into out.
std::string_view CommandTail(const Machine& m, std::span<char> out);
double ParseNumber(std::string_view text);

}  // namespace flyover::platform
