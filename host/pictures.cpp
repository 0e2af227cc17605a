#include "host/pictures.hpp"

#include "host/file_in_place.hpp"
#include "host/gif_lzw.hpp"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <system_error>

namespace flyover::host {
namespace {

constexpr int kWidth = platform::kScreenWidth;
constexpr int kHeight = platform::kScreenHeight;

std::string CannotWrite(const std::string& path, const std::string& why) { return "cannot write " + path + ": " + why; }

std::string SystemReason(int err) { return std::generic_category().message(err); }

bool OpenTemporary(const std::string& path, std::string& temporary, int& fd, std::string& error) {
  fd = CreateBeside(path, temporary);
  if (fd < 0) error = CannotWrite(path, SystemReason(errno));
  return fd >= 0;
}

bool PutInPlace(const std::string& temporary, const std::string& path, std::string& error) {
  if (MoveIntoPlace(temporary, path)) return true;
  error = CannotWrite(path, SystemReason(errno));
  return false;
}

}  // namespace

bool WritePng(const std::string& path, const platform::Surface& screen, const platform::Palette& palette,
              std::string& error) {
  std::string temporary;
  int fd = -1;
  if (!OpenTemporary(path, temporary, fd, error)) return false;
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    error = CannotWrite(path, SystemReason(errno));
    close(fd);
    unlink(temporary.c_str());
    return false;
  }

  // The DAC's 6-bit components widened to the 8 bits a PNG palette holds.
  std::array<uint8_t, 768> colours{};
  std::transform(palette.rgb.begin(), palette.rgb.end(), colours.begin(), Expand6);

  // libpng's simplified writer: one byte per pixel indexing a 256-entry
  // PLTE gives an 8-bit palette image, with libpng's errors caught inside it.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = 256;
  errno = 0;
  bool ok = png_image_write_to_stdio(&image, file, 0, screen.pixels.data(), kWidth, colours.data()) != 0;
  std::string why;
  if (!ok) why = errno != 0 ? SystemReason(errno) : std::string(image.message);
  png_image_free(&image);
  if (ok && std::fflush(file) != 0) {
    ok = false;
    why = SystemReason(errno);
  }
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    why = SystemReason(errno);
  }
  if (!ok) {
    error = CannotWrite(path, why);
    unlink(temporary.c_str());
    return false;
  }
  return PutInPlace(temporary, path, error);
}

namespace {

constexpr std::size_t kPixels = platform::kScreenPixels;

// The file's opening: the GIF89a header (delays and transparency need it),
// the 320x200 screen with its 256-colour map, and the NETSCAPE2.0 extension
// that loops the pictures for ever.
constexpr std::size_t kOpeningBytes = 6 + 7 + 768 + 19;
// Before each picture's data: its graphics control extension and its image
// descriptor.
constexpr std::size_t kPictureHeadBytes = 8 + 10;
constexpr uint8_t kTrailer = 0x3B;

struct Rectangle {
  int left = 0;
  int top = 0;
  int width = kWidth;
  int height = kHeight;
};

uint8_t* PutWord(uint8_t* at, int value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
  return at + 2;
}

uint8_t* PutOpening(uint8_t* at, const platform::Palette& palette) {
  static constexpr uint8_t kHeader[6] = {'G', 'I', 'F', '8', '9', 'a'};
  at = std::copy(std::begin(kHeader), std::end(kHeader), at);
  at = PutWord(at, kWidth);
  at = PutWord(at, kHeight);
  *at++ = 0xF7;  // a global colour map of 256 entries, 8 bits of colour resolution
  *at++ = 0;     // background colour
  *at++ = 0;     // square pixels (no aspect ratio given)
  at = std::transform(palette.rgb.begin(), palette.rgb.end(), at, Expand6);
  // Application extension NETSCAPE2.0: sub-block 1, loop count 0 = for ever.
  static constexpr uint8_t kLoopForever[19] = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                               'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
  return std::copy(std::begin(kLoopForever), std::end(kLoopForever), at);
}

// The graphics control extension (the picture stays in place under the next
// one, shown for delay_cs hundredths; the format holds 16 bits) and the image
// descriptor of the rectangle, which uses the global colour map.
uint8_t* PutPictureHead(uint8_t* at, const Rectangle& r, int delay_cs, int transparent) {
  constexpr uint8_t kDoNotDispose = 1 << 2;
  *at++ = 0x21;
  *at++ = 0xF9;
  *at++ = 4;
  *at++ = static_cast<uint8_t>(kDoNotDispose | (transparent >= 0 ? 1 : 0));
  at = PutWord(at, std::clamp(delay_cs, 0, 0xFFFF));
  *at++ = static_cast<uint8_t>(transparent >= 0 ? transparent : 0);
  *at++ = 0;
  *at++ = 0x2C;
  at = PutWord(at, r.left);
  at = PutWord(at, r.top);
  at = PutWord(at, r.width);
  at = PutWord(at, r.height);
  *at++ = 0;  // no local colour map, not interlaced
  return at;
}

std::size_t At(int x, int y) { return static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x); }

// The smallest rectangle holding every pixel that differs between the two
// screens; one pixel in the corner when none does (a picture needs one).
Rectangle ChangedRectangle(const platform::Surface& now, const platform::Surface& before) {
  const uint8_t* a = now.pixels.data();
  const uint8_t* b = before.pixels.data();
  int top = kHeight;
  int bottom = -1;
  int left = kWidth;
  int right = -1;
  for (int y = 0; y < kHeight; ++y) {
    const std::size_t row = At(0, y);
    if (std::memcmp(a + row, b + row, kWidth) == 0) continue;
    top = std::min(top, y);
    bottom = y;
    for (int x = 0; x < left; ++x) {
      if (a[row + x] != b[row + x]) left = x;
    }
    for (int x = kWidth - 1; x > right; --x) {
      if (a[row + x] != b[row + x]) right = x;
    }
  }
  if (bottom < 0) return {0, 0, 1, 1};
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

struct GifWriter::State {
  std::string path;
  std::string temporary;
  int fd = -1;
  bool started = false;       // the opening and a first, complete picture are written
  platform::Surface shown{};  // what a viewer shows after the last picture
  LzwCoder coder;
  std::array<uint8_t, kOpeningBytes + kPictureHeadBytes + LzwMostBytes(kPixels)> bytes{};
};

namespace {

// Closes and removes an unfinished GIF.
void Discard(int& fd, const std::string& temporary) {
  if (fd >= 0) ::close(fd);
  fd = -1;
  unlink(temporary.c_str());
}

}  // namespace

GifWriter::~GifWriter() {
  if (state_ != nullptr) Discard(state_->fd, state_->temporary);
  delete state_;
}

bool GifWriter::open(const std::string& path, std::string& error) {
  if (state_ != nullptr) {  // a second open gives up the first file
    Discard(state_->fd, state_->temporary);
    delete state_;
    state_ = nullptr;
  }
  auto* state = new State;
  state->path = path;
  if (!OpenTemporary(path, state->temporary, state->fd, error)) {
    delete state;
    return false;
  }
  state_ = state;
  return true;
}

bool GifWriter::add(const platform::Surface& screen, const platform::Palette& palette, int delay_cs,
                    std::string& error) {
  if (state_ == nullptr) {
    error = "cannot add a picture: no GIF is open";
    return false;
  }
  State& s = *state_;
  uint8_t* at = s.bytes.data();

  // The first picture is whole and opaque, shown through its palette, which
  // stays the whole run's. Each later one is the rectangle that changed, its
  // unchanged pixels free to be transparent, laid over what is shown.
  Rectangle r;
  if (!s.started) {
    at = PutOpening(at, palette);
  } else {
    r = ChangedRectangle(screen, s.shown);
  }
  const std::size_t corner = At(r.left, r.top);
  LzwPicture picture;
  picture.pixels = screen.pixels.data() + corner;
  picture.shown = s.started ? s.shown.pixels.data() + corner : nullptr;
  picture.stride = kWidth;
  picture.width = r.width;
  picture.height = r.height;
  const int transparent = s.coder.read(picture);
  at = PutPictureHead(at, r, delay_cs, transparent);
  at += s.coder.code(transparent, at);

  if (!WriteAll(s.fd, s.bytes.data(), static_cast<std::size_t>(at - s.bytes.data()))) {
    error = CannotWrite(s.path, SystemReason(errno));
    Discard(s.fd, s.temporary);
    delete state_;
    state_ = nullptr;
    return false;
  }
  for (int y = r.top; y < r.top + r.height; ++y) {
    const auto* row = screen.pixels.data() + At(r.left, y);
    std::copy(row, row + r.width, s.shown.pixels.data() + At(r.left, y));
  }
  s.started = true;
  return true;
}

bool GifWriter::finish(std::string& error) {
  if (state_ == nullptr) {
    error = "cannot finish a GIF: none is open";
    return false;
  }
  State& s = *state_;
  bool ok = s.started;
  std::string why = "no pictures to write";
  if (ok) {
    ok = WriteAll(s.fd, &kTrailer, 1);
    int reason = ok ? 0 : errno;
    if (::close(s.fd) != 0 && ok) {
      ok = false;
      reason = errno;
    }
    s.fd = -1;
    if (!ok) why = SystemReason(reason);
  }
  if (ok) {
    ok = PutInPlace(s.temporary, s.path, error);
  } else {
    error = CannotWrite(s.path, why);
    Discard(s.fd, s.temporary);
  }
  delete state_;
  state_ = nullptr;
  return ok;
}

}  // namespace flyover::host
