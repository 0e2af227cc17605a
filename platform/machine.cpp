#include "platform/machine.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.hpp"
#include "platform/fatal.hpp"
#include "platform/font.hpp"

namespace flyover::platform {
namespace {

[[noreturn]] void IllegalFunctionCall() { throw Fatal{FatalKind::IllegalFunctionCall}; }

bool OnScreen(int x, int y) { return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight; }

void PutWord(uint8_t* at, int value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

int GetWord(const uint8_t* at) { return at[0] | (at[1] << 8); }

void Append(Transcript& t, char c) {
  if (t.length < t.text.size()) t.text[t.length++] = c;
}

void DrawGlyph(Machine& m, char c) {
  const auto& glyph = Glyph(c);
  const int x0 = 8 * (m.cursor.column - 1);
  const int y0 = 8 * (m.cursor.row - 1);
  for (int row = 0; row < 8; ++row) {
    uint8_t* line = &m.Screen.pixels[static_cast<std::size_t>((y0 + row) * kScreenWidth + x0)];
    for (int col = 0; col < 8; ++col) line[col] = (glyph[row] & (0x80 >> col)) ? m.foreground : 0;
  }
}

// Writes one item at the cursor. An item that does not fit in the rest of the
// row starts on the next one, unless the cursor already stands in column 1.
void WriteItem(Machine& m, std::string_view item) {
  const int room = kTextColumns - m.cursor.column + 1;
  if (static_cast<int>(item.size()) > room && m.cursor.column != 1) LineEnd(m);
  for (char c : item) {
    if (m.cursor.column > kTextColumns) LineEnd(m);  // an item longer than a row carries on below
    DrawGlyph(m, c);
    ++m.cursor.column;
    Append(m.transcript, c);
  }
}

}  // namespace

// ---- screen surface ----

void SetGraphicsMode(Machine& m) {
  m.Screen.pixels.fill(0);
  m.foreground = 15;
  m.cursor = {};
  // The mode's own palette, here a plain grey ramp: the program replaces
  // every entry before it draws anything.
  for (int i = 0; i < 256; ++i) {
    const int grey = (i * 63) / 255;
    for (int c = 0; c < 3; ++c) m.dac.palette.rgb[static_cast<std::size_t>(i * 3 + c)] = static_cast<uint8_t>(grey);
  }
  m.dac.write_index = 0;
  m.dac.component = 0;
}

void SetForeground(Machine& m, int16_t colour) {
  if (colour < 0 || colour > 255) IllegalFunctionCall();
  m.foreground = static_cast<uint8_t>(colour);
}

void FillBox(Machine& m, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
  int left = std::min(x1, x2), right = std::max(x1, x2);
  int top = std::min(y1, y2), bottom = std::max(y1, y2);
  if (right < 0 || left > kScreenWidth - 1 || bottom < 0 || top > kScreenHeight - 1) return;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, kScreenWidth - 1);
  bottom = std::min(bottom, kScreenHeight - 1);
  // Colour -1 means "no colour given": the foreground. Anything else is its low byte.
  const uint8_t value = colour == -1 ? m.foreground : static_cast<uint8_t>(colour & 0xFF);
  const std::size_t width = static_cast<std::size_t>(right - left + 1);
  for (int y = top; y <= bottom; ++y)
    std::memset(&m.Screen.pixels[static_cast<std::size_t>(y * kScreenWidth + left)], value, width);
}

int16_t ReadPixel(const Machine& m, int16_t x, int16_t y) {
  if (!OnScreen(x, y)) return -1;
  return m.Screen.pixels[static_cast<std::size_t>(y * kScreenWidth + x)];
}

void CaptureBlock(const Machine& m, int16_t x1, int16_t y1, int16_t x2, int16_t y2, std::span<uint8_t> destination) {
  const int left = std::min(x1, x2), right = std::max(x1, x2);
  const int top = std::min(y1, y2), bottom = std::max(y1, y2);
  if (!OnScreen(left, top) || !OnScreen(right, bottom)) IllegalFunctionCall();
  const int width = right - left + 1, height = bottom - top + 1;
  if (destination.size() < BlockBytes(width, height)) IllegalFunctionCall();
  PutWord(destination.data(), width * 8);
  PutWord(destination.data() + 2, height);
  uint8_t* out = destination.data() + kBlockHeaderBytes;
  for (int y = top; y <= bottom; ++y, out += width)
    std::memcpy(out, &m.Screen.pixels[static_cast<std::size_t>(y * kScreenWidth + left)],
                static_cast<std::size_t>(width));
}

void PutBlock(Machine& m, int16_t x, int16_t y, std::span<const uint8_t> block) {
  if (block.size() < kBlockHeaderBytes || !OnScreen(x, y)) IllegalFunctionCall();
  const int width = GetWord(block.data()) / 8;
  const int height = GetWord(block.data() + 2);
  if (x + width - 1 > kScreenWidth - 1 || y + height - 1 > kScreenHeight - 1) IllegalFunctionCall();
  if (block.size() < BlockBytes(width, height)) IllegalFunctionCall();
  const uint8_t* in = block.data() + kBlockHeaderBytes;
  if (width == kScreenWidth) {
    // Whole rows lie one after another on the screen as in the block.
    std::memcpy(&m.Screen.pixels[static_cast<std::size_t>(y * kScreenWidth)], in,
                static_cast<std::size_t>(width * height));
    return;
  }
  for (int row = 0; row < height; ++row, in += width)
    std::memcpy(&m.Screen.pixels[static_cast<std::size_t>((y + row) * kScreenWidth + x)], in,
                static_cast<std::size_t>(width));
}

void ClearScreen(Machine& m) {
  m.Screen.pixels.fill(0);
  m.cursor = {};
}

// ---- palette DAC ports ----

void OutDacIndex(Machine& m, uint8_t index) {
  m.dac.write_index = index;
  m.dac.component = 0;
}

void OutDacData(Machine& m, uint8_t value) {
  // The DAC keeps 6 bits of each component.
  m.dac.palette.rgb[static_cast<std::size_t>(m.dac.write_index) * 3 + m.dac.component] =
      static_cast<uint8_t>(value & 63);
  if (++m.dac.component == 3) {
    m.dac.component = 0;
    ++m.dac.write_index;
  }
}

// ---- text ----

void LocateRow(Machine& m, int16_t row) {
  if (row < 1 || row > kTextRows) IllegalFunctionCall();
  m.cursor.row = row;
}

void LineEnd(Machine& m) {
  Append(m.transcript, '\n');
  m.cursor.column = 1;
  if (m.cursor.row < kTextWindowRows) {
    ++m.cursor.row;
    return;
  }
  // From the window's last row the window scrolls up one text row, and the
  // freed row becomes colour 0.
  constexpr std::size_t kTextRowBytes = 8 * kScreenWidth;
  constexpr std::size_t kWindowBytes = kTextWindowRows * kTextRowBytes;
  std::memmove(m.Screen.pixels.data(), m.Screen.pixels.data() + kTextRowBytes, kWindowBytes - kTextRowBytes);
  std::memset(m.Screen.pixels.data() + kWindowBytes - kTextRowBytes, 0, kTextRowBytes);
  m.cursor.row = kTextWindowRows;
}

void PrintText(Machine& m, std::string_view text) { WriteItem(m, text); }

void PrintInteger(Machine& m, int32_t value) {
  std::array<char, 32> buffer{};
  WriteItem(m, {buffer.data(), FormatInteger(value, buffer)});
  LineEnd(m);
}

void PrintReal(Machine& m, double value) {
  std::array<char, 32> buffer{};
  WriteItem(m, {buffer.data(), FormatReal(value, buffer)});
  LineEnd(m);
}

namespace {

// Lays out the digits D of a value 0.D x 10^p with its sign and blanks.
std::size_t Layout(bool negative, std::string_view digits, int p, std::span<char, 32> out) {
  std::size_t k = 0;
  auto put = [&](char c) { out[k++] = c; };
  const int n = static_cast<int>(digits.size());
  put(negative ? '-' : ' ');
  if (p <= 16 && p - n >= -16) {
    if (p >= n) {
      for (char c : digits) put(c);
      for (int i = 0; i < p - n; ++i) put('0');
    } else if (p > 0) {
      for (int i = 0; i < n; ++i) {
        if (i == p) put('.');
        put(digits[static_cast<std::size_t>(i)]);
      }
    } else {
      put('.');
      for (int i = 0; i < -p; ++i) put('0');
      for (char c : digits) put(c);
    }
  } else {
    put(digits[0]);
    if (n > 1) {
      put('.');
      for (int i = 1; i < n; ++i) put(digits[static_cast<std::size_t>(i)]);
    }
    put('D');
    int e = p - 1;
    put(e < 0 ? '-' : '+');
    if (e < 0) e = -e;
    char exp[8];
    const int len = std::snprintf(exp, sizeof exp, "%02d", e);
    for (int i = 0; i < len; ++i) put(exp[i]);
  }
  put(' ');
  return k;
}

}  // namespace

std::size_t FormatInteger(int64_t value, std::span<char, 32> out) {
  char digits[24];
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // The digits by to_chars: the frame-rate figure is printed every frame, and
  // in the browser a printf is slow.
  const int n = static_cast<int>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
  // An integer prints exactly: its digits, trailing zeros as zeros.
  std::string_view all(digits, static_cast<std::size_t>(n));
  std::string_view trimmed = all;
  while (trimmed.size() > 1 && trimmed.back() == '0') trimmed.remove_suffix(1);
  if (magnitude == 0) trimmed = "0";
  return Layout(value < 0, trimmed, magnitude == 0 ? 1 : n, out);
}

std::size_t FormatReal(double value, std::span<char, 32> out) {
  if (!std::isfinite(value)) {
    // No arithmetic of the program yields these but a division by a zero
    // clock difference; print a word rather than digits that are not there.
    const std::string_view word = std::isnan(value) ? " NaN " : (value < 0 ? "-Inf " : " Inf ");
    std::copy(word.begin(), word.end(), out.begin());
    return word.size();
  }
  if (value == 0.0) return Layout(false, "0", 1, out);
  // Sixteen significant digits, rounded as printf rounds (to nearest).
  char text[40];
  std::snprintf(text, sizeof text, "%.15e", std::fabs(value));
  char digits[17];
  digits[0] = text[0];
  std::memcpy(digits + 1, text + 2, 15);
  int n = 16;
  while (n > 1 && digits[n - 1] == '0') --n;
  const int exponent = std::atoi(text + 18);
  return Layout(value < 0, std::string_view(digits, static_cast<std::size_t>(n)), exponent + 1, out);
}

// ---- clock, random numbers, keys, command line ----

float TimerValue(int32_t hundredths) {
  // The count is exact in single precision; one single division rounds once.
  return static_cast<float>(hundredths) / 100.0f;
}

float ReadTimer(const Machine& m) { return TimerValue(m.host->time_of_day()); }

namespace {

// The seed's 64-bit pattern. Older standard libraries (the browser build's)
// lack std::bit_cast; copying the bytes gives the same bits.
uint64_t BitsOf(double value) {
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<uint64_t>(value);
#else
  uint64_t bits = 0;
  static_assert(sizeof bits == sizeof value);
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
#endif
}

}  // namespace

void Randomize(Machine& m, double seed) {
  const uint64_t bits = BitsOf(seed);
  const uint32_t mix = static_cast<uint32_t>(((bits >> 32) ^ (bits >> 48)) & 0xFFFF);
  m.random_state = (m.random_state & 0xFF) + mix * 256;
}

float RandomUnit(Machine& m) {
  m.random_state = static_cast<uint32_t>((uint64_t{m.random_state} * 16'598'013u + 12'820'163u) & 0xFFFFFF);
  return static_cast<float>(m.random_state) / 16'777'216.0f;
}

void QueueKey(KeyQueue& queue, uint8_t character, uint8_t scancode) {
  if (queue.count == KeyQueue::kCapacity) return;  // a full buffer drops the key
  queue.keys[(queue.head + queue.count) % KeyQueue::kCapacity] = static_cast<uint16_t>(character | (scancode << 8));
  ++queue.count;
}

KeyText PollKey(Machine& m) {
  KeyText result;
  KeyQueue& q = m.key_queue;
  if (q.count == 0) return result;
  const uint16_t key = q.keys[q.head];
  q.head = (q.head + 1) % KeyQueue::kCapacity;
  --q.count;
  const auto character = static_cast<char>(key & 0xFF);
  if (character != 0) {
    result.chars[0] = character;
    result.length = 1;
  } else {
    result.chars[0] = 0;
    result.chars[1] = static_cast<char>(key >> 8);
    result.length = 2;
  }
  return result;
}

std::string_view CommandTail(const Machine& m, std::span<char> out) {
  std::string_view line = m.command_line.view();
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  const std::size_t n = std::min(line.size(), out.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char c = line[i];
    out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return {out.data(), n};
}

double ParseNumber(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  std::size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && blank(text[i])) ++i;
  };
  auto peek = [&]() -> char {
    skip();
    return i < text.size() ? text[i] : '\0';
  };
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };

  if (peek() == '&') {
    ++i;
    const char kind = upper(peek());
    int base = 0;
    if (kind == 'H') base = 16;
    if (kind == 'O') base = 8;
    if (base == 0) return 0.0;
    ++i;
    double value = 0.0;
    for (;;) {
      const char c = upper(peek());
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0 || digit >= base) break;
      value = value * base + digit;
      ++i;
    }
    return value;
  }

  // Collect the characters that form a decimal number, blanks left out, and
  // let the C library round it once.
  char number[128];
  std::size_t k = 0;
  auto put = [&](char c) {
    if (k + 1 < sizeof number) number[k++] = c;
  };
  const char sign = peek();
  if (sign == '+' || sign == '-') {
    put(sign);
    ++i;
  }
  bool any_digit = false;
  while (peek() >= '0' && peek() <= '9') {
    put(text[i++]);
    any_digit = true;
  }
  if (peek() == '.') {
    put('.');
    ++i;
    while (peek() >= '0' && peek() <= '9') {
      put(text[i++]);
      any_digit = true;
    }
  }
  if (!any_digit) return 0.0;
  const char e = upper(peek());
  if (e == 'E' || e == 'D') {
    const std::size_t mark = i, kept = k;
    ++i;
    put('e');
    const char es = peek();
    if (es == '+' || es == '-') {
      put(es);
      ++i;
    }
    bool exponent_digit = false;
    while (peek() >= '0' && peek() <= '9') {
      put(text[i++]);
      exponent_digit = true;
    }
    if (!exponent_digit) {  // "1E" is the number 1 followed by a letter
      i = mark;
      k = kept;
    }
  }
  number[k] = '\0';
  return std::strtod(number, nullptr);
}

}  // namespace flyover::platform
