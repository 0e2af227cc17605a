#include "host/pictures.hpp"

#include "host/file_in_place.hpp"
#include "host/gif_lzw.hpp"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <csetjmp>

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

std::string SystemReason(int err) { return std::generic_category().message(err); }

// A stream of its own on an output file's descriptor: the file stays open
// for whoever puts it in place.
int Duplicate(const OutputFile& file, std::string& error) {
  const int fd = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) error = CannotWrite(file.path(), SystemReason(errno));
  return fd;
}

// Writes through a stream of its own on the file: `write(stream, why)`
// returns false with `why` told; a failed flush or close counts too.
template <class Write>
bool WriteStream(OutputFile& file, std::string& error, Write&& write) {
  const int fd = Duplicate(file, error);
  if (fd < 0) return false;
  FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    error = CannotWrite(file.path(), SystemReason(errno));
    close(fd);
    return false;
  }
  std::string why;
  errno = 0;
  bool ok = write(stream, why);
  if (ok && std::fflush(stream) != 0) {
    ok = false;
    why = SystemReason(errno);
  }
  if (std::fclose(stream) != 0 && ok) {
    ok = false;
    why = SystemReason(errno);
  }
  if (!ok) error = CannotWrite(file.path(), why);
  return ok;
}

// Writes into a file of its own and puts it in place.
template <class Write>
bool WriteWhole(const std::string& path, std::string& error, Write&& write) {
  OutputFile file;
  Placement placement;
  OutputFile* const files[] = {&file};
  if (!file.open(path, error) || !write(file) || !placement.apply(files, error)) return false;
  placement.settle();
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const platform::Surface& screen, const platform::Palette& palette,
              std::string& error) {
  return WriteWhole(path, error, [&](OutputFile& file) { return WritePng(file, screen, palette, error); });
}

bool WritePng(OutputFile& file, const platform::Surface& screen, const platform::Palette& palette, std::string& error) {
  // The DAC's 6-bit components widened to the 8 bits a PNG palette holds.
  std::array<uint8_t, 768> colours{};
  std::transform(palette.rgb.begin(), palette.rgb.end(), colours.begin(), Expand6);
  return WriteStream(file, error, [&](FILE* stream, std::string& why) {
    // libpng's simplified writer: one byte per pixel indexing a 256-entry
    // PLTE gives an 8-bit palette image, with libpng's errors caught inside it.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    const bool ok = png_image_write_to_stdio(&image, stream, 0, screen.pixels.data(), kWidth, colours.data()) != 0;
    if (!ok) why = errno != 0 ? SystemReason(errno) : std::string(image.message);
    png_image_free(&image);
    return ok;
  });
}

namespace {

// libpng's complaint, kept for the message; libpng then jumps back.
void PngError(png_structp png, png_const_charp message) {
  auto* why = static_cast<std::string*>(png_get_error_ptr(png));
  if (why->empty()) *why = message;
  png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// The writing itself, with nothing in it that a jump back would skip
// destroying.
bool WriteGreyPng(FILE* stream, std::span<const uint8_t> heights, png_text* texts, int text_count, std::string& why) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, PngError, PngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    why = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, stream);
  png_set_IHDR(png, info, 128, 128, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_text(png, info, texts, text_count);
  png_write_info(png, info);
  for (int y = 0; y < 128; ++y) png_write_row(png, heights.data() + y * 128);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WriteHeightMapPng(OutputFile& file, std::span<const uint8_t> heights, std::string_view software,
                       std::string_view terrain_clock, std::string& error) {
  if (heights.size() != 128 * 128) {
    error = CannotWrite(file.path(), "a height map is 16,384 bytes");
    return false;
  }
  std::string software_text(software);
  std::string clock_text(terrain_clock);
  std::array<png_text, 2> texts{};
  texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
  texts[0].key = const_cast<char*>("Software");
  texts[0].text = software_text.data();
  texts[1].compression = PNG_TEXT_COMPRESSION_NONE;
  texts[1].key = const_cast<char*>("Terrain clock");
  texts[1].text = clock_text.data();
  return WriteStream(file, error, [&](FILE* stream, std::string& why) {
    const bool ok = WriteGreyPng(stream, heights, texts.data(), static_cast<int>(texts.size()), why);
    if (!ok && errno != 0) why = SystemReason(errno);
    return ok;
  });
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
  OutputFile own;              // the file of a GIF opened by name
  OutputFile* file = nullptr;  // the file the pictures go to
  bool started = false;        // the opening and a first, complete picture are written
  platform::Surface shown{};   // what a viewer shows after the last picture
  LzwCoder coder;
  std::array<uint8_t, kOpeningBytes + kPictureHeadBytes + LzwMostBytes(kPixels)> bytes{};
  std::array<uint8_t, kPictureHeadBytes + LzwMostBytes(kPixels)> whole{};  // the same picture, whole and opaque
};

void GifWriter::drop() {
  if (state_ == nullptr) return;
  state_->own.discard();
  delete state_;
  state_ = nullptr;
}

GifWriter::~GifWriter() { drop(); }

bool GifWriter::open(const std::string& path, std::string& error) {
  drop();  // a second open gives up the first file
  auto* state = new State;
  if (!state->own.open(path, error)) {
    delete state;
    return false;
  }
  state_ = state;
  return open(state->own, error);
}

bool GifWriter::open(OutputFile& file, std::string& error) {
  if (state_ == nullptr || state_->file != nullptr) {
    drop();
    state_ = new State;
  }
  if (!file.is_open()) {
    error = CannotWrite(file.path(), "the file is not open");
    drop();
    return false;
  }
  state_->file = &file;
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
  // unchanged pixels free to be transparent, laid over what is shown, or
  // the whole picture written as it is, whichever takes fewer bytes: where
  // most of the picture changes, the transparent pixels cut strings short.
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
  const uint8_t* written = s.bytes.data();
  std::size_t size = static_cast<std::size_t>(at - s.bytes.data());

  const Rectangle all;
  if (s.started && (transparent >= 0 || r.width != all.width || r.height != all.height)) {
    picture.pixels = screen.pixels.data();
    picture.shown = nullptr;
    picture.width = all.width;
    picture.height = all.height;
    uint8_t* end = PutPictureHead(s.whole.data(), all, delay_cs, s.coder.read(picture));
    end += s.coder.code(-1, end);
    const auto whole_size = static_cast<std::size_t>(end - s.whole.data());
    if (whole_size < size) {
      written = s.whole.data();
      size = whole_size;
      r = all;
    }
  }

  if (!s.file->write(written, size, error)) {
    drop();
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
  if (!ok) {
    error = CannotWrite(s.file->path(), "no pictures to write");
  } else {
    ok = s.file->write(&kTrailer, 1, error);
  }
  if (ok && s.file == &s.own) {
    Placement placement;
    OutputFile* const files[] = {&s.own};
    ok = placement.apply(files, error);
  }
  drop();
  return ok;
}

}  // namespace flyover::host
