#include "host/pictures.hpp"

#include "host/file_in_place.hpp"

#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <system_error>

namespace flyover::host {
namespace {

constexpr int kWidth = platform::kScreenWidth;
constexpr int kHeight = platform::kScreenHeight;

std::string CannotWrite(const std::string& path, const std::string& why) { return "cannot write " + path + ": " + why; }

std::string SystemReason(int err) { return std::generic_category().message(err); }

// A stream of its own on an output file's descriptor: the file stays open
// for whoever puts it in place.
int Duplicate(const OutputFile& file, std::string& error) {
  const int fd = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) error = CannotWrite(file.path(), SystemReason(errno));
  return fd;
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

// giflib names its own faults; a failed write or close is better told by the
// system's reason, when there is one.
std::string GifReason(int code, int saved_errno) {
  if ((code == E_GIF_ERR_WRITE_FAILED || code == E_GIF_ERR_CLOSE_FAILED) && saved_errno != 0) {
    return SystemReason(saved_errno);
  }
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "GIF error " + std::to_string(code);
}

}  // namespace

bool WritePng(const std::string& path, const platform::Surface& screen, const platform::Palette& palette,
              std::string& error) {
  return WriteWhole(path, error, [&](OutputFile& file) { return WritePng(file, screen, palette, error); });
}

bool WritePng(OutputFile& file, const platform::Surface& screen, const platform::Palette& palette, std::string& error) {
  const int fd = Duplicate(file, error);
  if (fd < 0) return false;
  FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    error = CannotWrite(file.path(), SystemReason(errno));
    close(fd);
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
  bool ok = png_image_write_to_stdio(&image, stream, 0, screen.pixels.data(), kWidth, colours.data()) != 0;
  std::string why;
  if (!ok) why = errno != 0 ? SystemReason(errno) : std::string(image.message);
  png_image_free(&image);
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

struct GifWriter::State {
  OutputFile own;              // the file of a GIF opened by name
  OutputFile* file = nullptr;  // the file the pictures go to
  GifFileType* gif = nullptr;
  bool started = false;  // the screen descriptor and the looping extension are written
  std::array<GifColorType, 256> colours{};
  std::array<GifPixelType, kWidth> row{};  // giflib takes rows it may write to
};

void GifWriter::drop() {
  if (state_ == nullptr) return;
  if (state_->gif != nullptr) {
    int code = 0;
    EGifCloseFile(state_->gif, &code);
  }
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
  if (open(state->own, error)) return true;
  return false;
}

bool GifWriter::open(OutputFile& file, std::string& error) {
  if (state_ == nullptr || state_->file != nullptr) {
    drop();
    state_ = new State;
  }
  State& s = *state_;
  s.file = &file;
  const int fd = Duplicate(file, error);
  int code = 0;
  if (fd >= 0) s.gif = EGifOpenFileHandle(fd, &code);
  if (s.gif == nullptr) {  // giflib leaves the handle open when it fails
    if (fd >= 0) {
      error = CannotWrite(file.path(), GifReason(code, 0));
      close(fd);
    }
    drop();
    return false;
  }
  return true;
}

bool GifWriter::add(const platform::Surface& screen, const platform::Palette& palette, int delay_cs,
                    std::string& error) {
  if (state_ == nullptr) {
    error = "cannot add a picture: no GIF is open";
    return false;
  }
  State& s = *state_;
  GifFileType* gif = s.gif;
  errno = 0;
  bool ok = true;

  if (!s.started) {
    // The whole run is shown through the palette of its first picture.
    for (std::size_t i = 0; i < s.colours.size(); ++i) {
      s.colours[i].Red = Expand6(palette.rgb[i * 3]);
      s.colours[i].Green = Expand6(palette.rgb[i * 3 + 1]);
      s.colours[i].Blue = Expand6(palette.rgb[i * 3 + 2]);
    }
    ColorMapObject map{};
    map.ColorCount = static_cast<int>(s.colours.size());
    map.BitsPerPixel = 8;
    map.SortFlag = false;
    map.Colors = s.colours.data();
    EGifSetGifVersion(gif, true);  // delays and looping need GIF89a
    ok = EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, &map) == GIF_OK;
    // NETSCAPE2.0 application extension: sub-block 1, loop count 0 = for ever.
    static constexpr GifByteType kLoopForever[3] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK;
    ok = ok && EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK;
    ok = ok && EGifPutExtensionBlock(gif, 3, kLoopForever) == GIF_OK;
    ok = ok && EGifPutExtensionTrailer(gif) == GIF_OK;
    s.started = ok;
  }

  // Each picture replaces the last one whole and stays for its delay (the
  // format holds 16 bits of hundredths).
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = std::clamp(delay_cs, 0, 0xFFFF);
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4] = {};
  const std::size_t extension_size = EGifGCBToExtension(&control, extension);
  ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extension_size), extension) == GIF_OK;

  ok = ok && EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < kHeight; ++y) {
    const auto* line = screen.pixels.data() + static_cast<std::size_t>(y) * kWidth;
    std::copy(line, line + kWidth, s.row.begin());
    ok = EGifPutLine(gif, s.row.data(), kWidth) == GIF_OK;
  }
  if (ok) return true;

  error = CannotWrite(s.file->path(), GifReason(gif->Error, errno));
  drop();
  return false;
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
    errno = 0;
    int code = 0;
    ok = EGifCloseFile(s.gif, &code) == GIF_OK;  // writes the trailer, closes its descriptor
    s.gif = nullptr;                             // freed whether or not the close succeeded
    if (!ok) why = GifReason(code, errno);
  }
  if (!ok) {
    error = CannotWrite(s.file->path(), why);
  } else if (s.file == &s.own) {
    Placement placement;
    OutputFile* const files[] = {&s.own};
    ok = placement.apply(files, error);
  }
  drop();
  return ok;
}

}  // namespace flyover::host
