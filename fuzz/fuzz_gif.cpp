// The GIF coder, round trip: a few screens made from the input, each a
// rectangle changed over the one before, written as an animated GIF and read
// back with giflib, show exactly those screens, and the colour map is the
// first palette widened.
#include <gif_lib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "host/pictures.hpp"
#include "platform/machine.hpp"

namespace {

using flyover::fuzz::Broken;
using flyover::fuzz::Expect;
using flyover::platform::Palette;
using flyover::platform::Surface;

// The input as a stream of bytes that never runs dry (zeros past its end).
class Bytes {
 public:
  Bytes(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  int below(int n) { return next() % n; }
  std::size_t left() const { return size_ - std::min(at_, size_); }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int code = 0;
    DGifCloseFile(gif, &code);
  }
};

// A folder of the run's own for the GIF, removed when the run ends (kept in
// fixed storage, which outlives the handler that removes it).
char g_folder[] = "/tmp/flyover-fuzz-gif-XXXXXX";

const char* Folder() {
  static const bool made = [] {
    if (::mkdtemp(g_folder) == nullptr) Broken("no folder for the GIF");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(g_folder, ignored);
    });
    return true;
  }();
  (void)made;
  return g_folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  static Palette palette;
  for (uint8_t& c : palette.rgb) c = static_cast<uint8_t>(in.next() & 63);
  // Few colours make long runs, many make a full code table: both matter.
  const int colours = 1 + in.next();
  const int pictures = 1 + in.below(4);
  // Each later picture: a rectangle of the screen changed, its pixels new
  // from the input, or shifted through the colours by one or two.
  struct Change {
    int x, y, w, h, step;
  };
  Change changes[4] = {};
  for (int k = 1; k < pictures; ++k) {
    Change& c = changes[k];
    c.x = in.below(320);
    c.y = in.below(200);
    c.w = 1 + in.below(320 - c.x);
    c.h = 1 + in.below(200 - c.y);
    c.step = in.below(3);
  }
  static std::vector<Surface> screens(4);
  static Surface screen;
  // The first screen: a third from the input, the rest bands of colour.
  for (std::size_t i = 0; i < screen.pixels.size(); ++i)
    screen.pixels[i] = static_cast<uint8_t>(i < screen.pixels.size() / 3 && in.left() > 0 ? in.next() % colours
                                                                                          : (i * 7 / 320) % colours);
  const std::string path = std::string(Folder()) + "/round-trip.gif";
  {
    flyover::host::GifWriter writer;
    std::string error;
    Expect(writer.open(path, error), "a GIF could not be opened");
    for (int k = 0; k < pictures; ++k) {
      const Change& ch = changes[k];
      for (int r = ch.y; k > 0 && r < ch.y + ch.h; ++r)
        for (int c = ch.x; c < ch.x + ch.w; ++c) {
          uint8_t& p = screen.pixels[static_cast<std::size_t>(r * 320 + c)];
          p = ch.step == 0 ? static_cast<uint8_t>(in.next() % colours) : static_cast<uint8_t>((p + ch.step) % colours);
        }
      screens[static_cast<std::size_t>(k)] = screen;
      Expect(writer.add(screen, palette, 1 + k, error), "a picture could not be added");
    }
    Expect(writer.finish(error), "the GIF could not be finished");
  }

  int code = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(path.c_str(), &code));
  Expect(gif != nullptr && DGifSlurp(gif.get()) == GIF_OK, "giflib cannot read the GIF back");
  Expect(gif->ImageCount == pictures, "another number of pictures");
  const ColorMapObject* map = gif->SColorMap;
  Expect(map != nullptr && map->ColorCount == 256, "no global map of 256 colours");
  for (int i = 0; i < 256; ++i) {
    const GifColorType& c = map->Colors[i];
    Expect(c.Red == flyover::host::Expand6(palette.rgb[3 * i]) &&
               c.Green == flyover::host::Expand6(palette.rgb[3 * i + 1]) &&
               c.Blue == flyover::host::Expand6(palette.rgb[3 * i + 2]),
           "a colour of the map is not the palette's");
  }
  Surface canvas;
  for (int k = 0; k < gif->ImageCount; ++k) {
    const SavedImage& image = gif->SavedImages[k];
    const GifImageDesc& d = image.ImageDesc;
    Expect(d.Left >= 0 && d.Top >= 0 && d.Width >= 1 && d.Height >= 1 && d.Left + d.Width <= 320 &&
               d.Top + d.Height <= 200,
           "a picture lies off the screen");
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif.get(), k, &control);
    Expect(k > 0 || control.TransparentColor == NO_TRANSPARENT_COLOR, "the first picture is not opaque");
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        const GifByteType index = image.RasterBits[y * d.Width + x];
        if (index != control.TransparentColor)
          canvas.pixels[static_cast<std::size_t>((d.Top + y) * 320 + d.Left + x)] = index;
      }
    Expect(canvas.pixels == screens[static_cast<std::size_t>(k)].pixels, "a picture does not show its screen");
  }
  return 0;
}
