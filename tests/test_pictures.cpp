/*
 * Writes indexed screens with WritePng and GifWriter and reads the files back through libpng and
 * giflib, so the pictures are judged by independent decoders. GIF pictures are laid over one
 * another as a viewer would, because a picture may hold just the rectangle that changed, with a
 * transparent index for pixels that did not. A writer goes through open, add for every screen and
 * finish; the file takes its name at finish, and a writer dropped earlier leaves the folder as it
 * was. Other tests run the whole program, compare the file size with whole-picture GIFs, and check
 * allocations, error texts and file modes. Each test works in a temporary folder of its own.
 */
#include "host/pictures.hpp"

#include "control/program.hpp"
#include "input/input.hpp"
#include "support/allocations.hpp"
#include "support/data.hpp"
#include "support/test_host.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace flyover::host {
namespace {

namespace fs = std::filesystem;
using platform::Palette;
using platform::Surface;

// Every index 0..255 appears, in a pattern that differs from picture to picture.
Surface FixtureScreen(int picture) {
  Surface s;
  // Row 0 already covers every index: with y = 0 the value is x + 91 * picture modulo 256, and 320
  // columns run through all 256 of them.
  for (int y = 0; y < platform::kScreenHeight; ++y) {
    for (int x = 0; x < platform::kScreenWidth; ++x) {
      s.pixels[static_cast<std::size_t>(y * platform::kScreenWidth + x)] =
          static_cast<uint8_t>((x + 3 * y + x * y * picture + 91 * picture) & 0xFF);
    }
  }
  return s;
}

// 6-bit components that differ in every channel, 0 and 63 among them.
Palette FixturePalette() {
  Palette p;
  // Entry 70, for example, gets red 6, green 17 and blue 57. Red and blue run in opposite
  // directions, so swapped channels would show.
  for (int i = 0; i < 256; ++i) {
    p.rgb[static_cast<std::size_t>(i * 3)] = static_cast<uint8_t>(i & 63);
    p.rgb[static_cast<std::size_t>(i * 3 + 1)] = static_cast<uint8_t>((i >> 2) & 63);
    p.rgb[static_cast<std::size_t>(i * 3 + 2)] = static_cast<uint8_t>(63 - (i & 63));
  }
  return p;
}

struct PngPicture {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  std::vector<png_color> palette;
  std::vector<uint8_t> pixels;
};

// libpng reports a bad file by longjmp back here; nothing with a destructor
// is made in this function after the setjmp.
bool ReadPng(const std::string& path, PngPicture& out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // One test covers both failures, since info is null whenever png is; png_destroy_read_struct
  // accepts a null struct.
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::fclose(file);
    return false;
  }
  // Sized before the setjmp, so the row reads below allocate nothing here. The vectors belong to
  // the caller, and a jump back skips none of their destructors.
  out.pixels.assign(static_cast<std::size_t>(platform::kScreenPixels), 0);
  // Returns 0 on the direct call and nonzero when libpng jumps back. png, info and file do not
  // change after this point, so their values are still defined in the cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_get_IHDR(png, info, &out.width, &out.height, &out.bit_depth, &out.colour_type, nullptr, nullptr, nullptr);
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count) == PNG_INFO_PLTE) out.palette.assign(colours, colours + count);
  // Guards the reads below: pixels has room for 200 rows of 320 bytes, and a row of any other
  // length would not fit the layout. A picture with 4 bits a pixel, for example, has 160 bytes a
  // row and is refused.
  const bool screen_sized = out.width == platform::kScreenWidth && out.height == platform::kScreenHeight &&
                            png_get_rowbytes(png, info) == platform::kScreenWidth;
  if (screen_sized) {
    for (png_uint_32 y = 0; y < out.height; ++y) png_read_row(png, out.pixels.data() + y * out.width, nullptr);
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  // A readable PNG of another size also returns false, although its header and palette have been
  // filled in.
  return screen_sized;
}

// Lets GifReading close the file on every way out of a test; the close result is dropped, since
// what was read is checked separately.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int code = 0;
    DGifCloseFile(gif, &code);
  }
};
using GifReading = std::unique_ptr<GifFileType, GifCloser>;

GifReading ReadGif(const std::string& path) {
  int code = 0;
  GifReading gif(DGifOpenFileName(path.c_str(), &code));
  // DGifSlurp decodes every picture into SavedImages. When it fails, the reset closes the file and
  // the caller gets null, the same as for a file that did not open.
  if (gif != nullptr && DGifSlurp(gif.get()) != GIF_OK) gif.reset();
  return gif;
}

// What a viewer shows: each picture laid over the screen as the one before
// left it, its transparent pixels letting that show through.
struct Shown {
  // The four vectors run in parallel: entry k of each belongs to picture k.
  std::vector<Surface> screens;
  std::vector<int> delays;
  std::vector<int> transparent;      // the picture's transparent index, or NO_TRANSPARENT_COLOR
  std::vector<GifImageDesc> places;  // where each picture lies
};

Shown Composite(const GifFileType& gif) {
  Shown shown;
  // Lives across the loop, so each picture is drawn on what the earlier ones left.
  Surface canvas;
  for (int k = 0; k < gif.ImageCount; ++k) {
    const SavedImage& image = gif.SavedImages[k];
    const GifImageDesc& d = image.ImageDesc;
    GraphicsControlBlock control{};
    // Set by hand because a zeroed block would name index 0 as transparent, and index 0 is an
    // ordinary colour here.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    // The cast is there because giflib takes a non-const pointer for a call that reads. The call
    // fails when the picture has no graphics control extension, so the expectation also demands
    // one for every picture.
    EXPECT_EQ(DGifSavedExtensionToGCB(const_cast<GifFileType*>(&gif), k, &control), GIF_OK) << "picture " << k;
    EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT) << "picture " << k << " must stay under the next one";
    EXPECT_EQ(d.ColorMap, nullptr) << "picture " << k << " uses the global colour map";
    EXPECT_FALSE(d.Interlace) << "picture " << k;
    EXPECT_TRUE(d.Left >= 0 && d.Top >= 0 && d.Width >= 1 && d.Height >= 1 && d.Left + d.Width <= 320 &&
                d.Top + d.Height <= 200)
        << "picture " << k << " lies off the screen";
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        // NO_TRANSPARENT_COLOR is -1, which no byte can equal, so an opaque picture copies all its
        // pixels. RasterBits holds the rectangle alone, with rows d.Width long, hence the two
        // different strides.
        const GifByteType index = image.RasterBits[y * d.Width + x];
        if (index != control.TransparentColor)
          canvas.pixels[static_cast<std::size_t>((d.Top + y) * 320 + d.Left + x)] = index;
      }
    shown.screens.push_back(canvas);
    shown.delays.push_back(control.DelayTime);
    shown.transparent.push_back(control.TransparentColor);
    shown.places.push_back(d);
  }
  return shown;
}

// The index of the first picture that does not show its screen; -1 when all do.
int FirstWrongPicture(const Shown& shown, const std::vector<Surface>& screens) {
  // A different number of pictures is reported as picture 0, so a missing or extra one cannot pass
  // for a match.
  if (shown.screens.size() != screens.size()) return 0;
  for (std::size_t k = 0; k < screens.size(); ++k)
    if (shown.screens[k].pixels != screens[k].pixels) return static_cast<int>(k);
  return -1;
}

class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "flyover-pictures-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so pattern holds the real folder name
    // only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string In(const std::string& name) const { return (dir_ / name).string(); }

  // Writes the screens as a GIF, each shown for its delay (3 when none is
  // given), and reads back what a viewer would show.
  Shown WriteAndShow(const std::vector<Surface>& screens, const std::vector<int>& delays = {}) {
    const std::string path = In("run.gif");
    std::string error;
    GifWriter writer;
    bool ok = writer.open(path, error);
    // Stops at the first add that fails, so error still holds that message when it is printed
    // below.
    for (std::size_t k = 0; ok && k < screens.size(); ++k)
      ok = writer.add(screens[k], FixturePalette(), k < delays.size() ? delays[k] : 3, error);
    ok = ok && writer.finish(error);
    EXPECT_TRUE(ok) << error;
    GifReading gif = ReadGif(path);
    EXPECT_NE(gif, nullptr);
    // An empty result is safe to hand to FirstWrongPicture: with screens expected it answers 0,
    // and the calling test fails there.
    if (!ok || gif == nullptr) return {};
    Shown shown = Composite(*gif);
    if (!shown.places.empty()) {
      const GifImageDesc& first = shown.places[0];
      EXPECT_TRUE(first.Left == 0 && first.Top == 0 && first.Width == 320 && first.Height == 200)
          << "the first picture is the whole screen";
      EXPECT_EQ(shown.transparent[0], NO_TRANSPARENT_COLOR) << "the first picture is opaque";
    }
    return shown;
  }

  // Temporary files are listed too, so comparing the whole set shows anything a writer left beside
  // its output.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    return names;
  }

  fs::path dir_;
};

TEST_F(Pictures, APngHoldsEveryIndexAndThePaletteWidenedToEightBits) {
  const Surface screen = FixtureScreen(1);
  const Palette palette = FixturePalette();
  std::string error;
  ASSERT_TRUE(WritePng(In("out.png"), screen, palette, error)) << error;
  EXPECT_EQ(Names(), std::set<std::string>{"out.png"}) << "no temporary file is left beside it";

  PngPicture picture;
  ASSERT_TRUE(ReadPng(In("out.png"), picture));
  EXPECT_EQ(picture.bit_depth, 8);
  EXPECT_EQ(picture.colour_type, PNG_COLOR_TYPE_PALETTE);
  ASSERT_EQ(picture.palette.size(), 256u);
  for (std::size_t i = 0; i < 256; ++i) {
    EXPECT_EQ(picture.palette[i].red, Expand6(palette.rgb[i * 3])) << "entry " << i;
    EXPECT_EQ(picture.palette[i].green, Expand6(palette.rgb[i * 3 + 1])) << "entry " << i;
    EXPECT_EQ(picture.palette[i].blue, Expand6(palette.rgb[i * 3 + 2])) << "entry " << i;
  }
  EXPECT_EQ(picture.palette[0].red, 0);
  // Entry 63 has red 63, and the widening must reach the full 255; a plain shift left by two would
  // stop at 252.
  EXPECT_EQ(picture.palette[63].red, 255);
  EXPECT_TRUE(std::equal(picture.pixels.begin(), picture.pixels.end(), screen.pixels.begin()));
}

TEST_F(Pictures, AGifHoldsEveryPictureWithItsDelayThroughTheFirstPalette) {
  const Palette first = FixturePalette();
  const Palette later{};  // a different palette is not taken up after the first picture
  // The last delay does not fit in 16 bits. It must be held at 65535; cut to its low 16 bits it
  // would come out as 4464.
  const int delays[3] = {3, 250, 70000};
  const int stored_delays[3] = {3, 250, 0xFFFF};  // the format holds 16 bits
  std::string error;
  {
    GifWriter writer;
    ASSERT_TRUE(writer.open(In("run.gif"), error)) << error;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(writer.add(FixtureScreen(i), i == 0 ? first : later, delays[i], error)) << error;
    }
    // finish has to succeed before the file is looked for under its own name; the closing brace
    // then destroys the writer before the reading starts.
    ASSERT_TRUE(writer.finish(error)) << error;
  }
  EXPECT_EQ(Names(), std::set<std::string>{"run.gif"}) << "no temporary file is left beside it";

  GifReading gif = ReadGif(In("run.gif"));
  ASSERT_NE(gif, nullptr);
  EXPECT_EQ(gif->SWidth, 320);
  EXPECT_EQ(gif->SHeight, 200);
  ASSERT_NE(gif->SColorMap, nullptr);
  ASSERT_EQ(gif->SColorMap->ColorCount, 256);
  // The global colour map comes from the first add. The later palette is all one default value, so
  // taking it up would show in nearly every entry.
  for (std::size_t i = 0; i < 256; ++i) {
    const GifColorType& c = gif->SColorMap->Colors[i];
    EXPECT_EQ(c.Red, Expand6(first.rgb[i * 3])) << "entry " << i;
    EXPECT_EQ(c.Green, Expand6(first.rgb[i * 3 + 1])) << "entry " << i;
    EXPECT_EQ(c.Blue, Expand6(first.rgb[i * 3 + 2])) << "entry " << i;
  }

  // Every index changes at every picture here, so no index is spare for the
  // unchanged pixels: each picture is whole and opaque.
  ASSERT_EQ(gif->ImageCount, 3);
  const Shown shown = Composite(*gif);
  EXPECT_EQ(FirstWrongPicture(shown, {FixtureScreen(0), FixtureScreen(1), FixtureScreen(2)}), -1);
  for (int i = 0; i < 3; ++i) {
    const GifImageDesc& place = shown.places[static_cast<std::size_t>(i)];
    EXPECT_EQ(place.Left, 0);
    EXPECT_EQ(place.Top, 0);
    EXPECT_EQ(place.Width, 320);
    EXPECT_EQ(place.Height, 200);
    EXPECT_EQ(shown.delays[static_cast<std::size_t>(i)], stored_delays[i]) << "picture " << i;
    EXPECT_EQ(shown.transparent[static_cast<std::size_t>(i)], NO_TRANSPARENT_COLOR) << "picture " << i;
  }

  // The looping extension comes before the first picture: NETSCAPE2.0, then
  // sub-block 1 with a loop count of 0 (for ever).
  const SavedImage& opening = gif->SavedImages[0];
  bool loops = false;
  // Stops one short of the end because each name block is read together with the data block that
  // follows it.
  for (int k = 0; k + 1 < opening.ExtensionBlockCount; ++k) {
    const ExtensionBlock& name = opening.ExtensionBlocks[k];
    const ExtensionBlock& data = opening.ExtensionBlocks[k + 1];
    if (name.Function == APPLICATION_EXT_FUNC_CODE && name.ByteCount == 11 &&
        std::memcmp(name.Bytes, "NETSCAPE2.0", 11) == 0) {
      ASSERT_EQ(data.Function, CONTINUE_EXT_FUNC_CODE);
      ASSERT_EQ(data.ByteCount, 3);
      EXPECT_EQ(data.Bytes[0], 1);
      EXPECT_EQ(data.Bytes[1], 0);
      EXPECT_EQ(data.Bytes[2], 0);
      loops = true;
    }
  }
  EXPECT_TRUE(loops);
}

// The index is cut to its low byte. Coordinates are not checked, so the caller keeps them on the
// screen.
void Set(Surface& s, int x, int y, int index) {
  s.pixels[static_cast<std::size_t>(y * platform::kScreenWidth + x)] = static_cast<uint8_t>(index);
}

TEST_F(Pictures, AGifPictureIsTheRectangleThatChangedLaidOverTheOneBefore) {
  // Kept apart from the 0 to 255 of real indices and from NO_TRANSPARENT_COLOR, which is -1. It
  // stands for a case where several indices are free and the writer may pick one.
  constexpr int kAny = -2;
  struct Case {
    const char* name;
    void (*change)(Surface&);
    int left, top, width, height;  // of the changed picture
    int transparent;               // its transparent index, kAny or NO_TRANSPARENT_COLOR
  };
  // The indices set below differ from what the fixture holds at those places, or the rectangle
  // would shrink. The single pixel at (100, 50), for example, holds 100 + 3 * 50 = 250 and becomes
  // 0.
  const Case cases[] = {
      // A picture needs a pixel: one in the corner, as it was.
      {"nothing changes", [](Surface&) {}, 0, 0, 1, 1, kAny},
      {"one pixel", [](Surface& s) { Set(s, 100, 50, 0); }, 100, 50, 1, 1, kAny},
      {"the bottom-right corner",
       [](Surface& s) {
         // The fixture holds 127 to 148 in this corner, so setting 7 changes all 50 pixels and the
         // rectangle is exactly 10 by 5.
         for (int y = 195; y < 200; ++y)
           for (int x = 310; x < 320; ++x) Set(s, x, y, 7);
       },
       310, 195, 10, 5, kAny},
      {"two opposite corners",
       [](Surface& s) {
         // Two changed pixels, but their bounding rectangle is the whole screen; nearly all of it
         // can be transparent.
         Set(s, 0, 0, 200);
         Set(s, 319, 199, 201);
       },
       0, 0, 320, 200, kAny},
      // All 256 indices occur among the changed pixels: none is left to
      // stand for the unchanged ones, and every pixel is written as it is.
      {"every pixel, through every index",
       [](Surface& s) {
         // The addition wraps 255 to 0, so every pixel changes and the new values still include
         // all 256 indices.
         for (auto& p : s.pixels) p = static_cast<uint8_t>(p + 1);
       },
       0, 0, 320, 200, NO_TRANSPARENT_COLOR},
      // Only 77 is left (the screen itself has every index, 77 included).
      {"one row, through all indices but 77",
       [](Surface& s) {
         // Row 100 of the fixture holds x + 44 modulo 256, which never equals x, so 255 pixels
         // change. Column 77 keeps its 121 and is the one unchanged pixel inside the rectangle,
         // which needs an index the others do not use.
         for (int x = 0; x < 256; ++x)
           if (x != 77) Set(s, x, 100, x);
       },
       0, 100, 256, 1, 77},
  };
  const Surface before = FixtureScreen(0);  // every index appears in it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface after = before;
    c.change(after);
    // There and back: the third picture restores what the second changed.
    const Shown shown = WriteAndShow({before, after, before});
    // Asserted, not expected: after a failed write shown is empty, and places[1] below would not
    // exist.
    ASSERT_EQ(FirstWrongPicture(shown, {before, after, before}), -1);
    const GifImageDesc& place = shown.places[1];
    EXPECT_EQ(place.Left, c.left);
    EXPECT_EQ(place.Top, c.top);
    EXPECT_EQ(place.Width, c.width);
    EXPECT_EQ(place.Height, c.height);
    if (c.transparent == kAny) {
      EXPECT_NE(shown.transparent[1], NO_TRANSPARENT_COLOR) << "the unchanged pixels may be transparent";
    } else {
      EXPECT_EQ(shown.transparent[1], c.transparent);
    }
  }
}

TEST_F(Pictures, AGifShowsEveryPictureOfARandomRunExactly) {
  // Fills, noise, scattered pixels, rows shifted as in a turn, whole new
  // screens and repeats, with delays of every size: long runs and short
  // strings, code tables that fill and start again, sub-blocks of every
  // length.
  std::mt19937 random(12);
  // Gives 0 to n - 1; n must be at least 1.
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Carried from one round to the next, so each picture differs from the one before by just what
  // its round draws.
  Surface screen;
  std::vector<Surface> screens;
  std::vector<int> delays;
  for (int k = 0; k < 120; ++k) {
    const int x0 = below(320);
    const int y0 = below(200);
    // The rectangle has at least one column and ends on the screen: with x0 = 319, below(1) is 0
    // and x1 is 320. The rows work the same way.
    const int x1 = x0 + below(320 - x0) + 1;
    const int y1 = y0 + below(200 - y0) + 1;
    const int colours = 1 << below(9);  // 1 to 256 indices
    const int base = below(256);
    auto at = [&](int x, int y) -> uint8_t& { return screen.pixels[static_cast<std::size_t>(y * 320 + x)]; };
    switch (below(6)) {
      case 0:  // one index over a rectangle
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) at(x, y) = static_cast<uint8_t>(base);
        break;
      case 1:  // noise of a few or of all indices over a rectangle
        // The sum wraps at 256, so a high base with many colours runs on into the low indices: 250
        // + 10 gives 4.
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) at(x, y) = static_cast<uint8_t>(base + below(colours));
        break;
      case 2:  // scattered pixels
        for (int n = below(50); n > 0; --n) at(below(320), below(200)) = static_cast<uint8_t>(below(256));
        break;
      case 3:  // the rows shifted right by a pixel
        // Runs from right to left so that each pixel takes its neighbour's old value; the other
        // way round, column 0 would be smeared along the whole row. Column 0 itself keeps its
        // value.
        for (int y = y0; y < y1; ++y)
          for (int x = 319; x > 0; --x) at(x, y) = at(x - 1, y);
        break;
      case 4:  // a whole new screen of noise
        for (auto& p : screen.pixels) p = static_cast<uint8_t>(base + below(colours));
        break;
      // An unchanged screen is still pushed, so the writer also meets repeats.
      default:  // as it was
        break;
    }
    screens.push_back(screen);
    // About a quarter of the delays are drawn from 0 to 69,999, and those above 65,535 are
    // expected back as 65,535.
    delays.push_back(below(4) == 0 ? below(70000) : 3);
  }
  const Shown shown = WriteAndShow(screens, delays);
  EXPECT_EQ(FirstWrongPicture(shown, screens), -1);
  ASSERT_EQ(shown.delays.size(), delays.size());
  for (std::size_t k = 0; k < delays.size(); ++k) EXPECT_EQ(shown.delays[k], std::min(delays[k], 0xFFFF)) << k;
}

TEST_F(Pictures, AddingAPictureAllocatesNothing) {
  std::string error;
  GifWriter writer;
  ASSERT_TRUE(writer.open(In("run.gif"), error)) << error;
  // Added before the count starts, so whatever the writer sets up while opening or on its first
  // picture is not counted.
  ASSERT_TRUE(writer.add(FixtureScreen(0), FixturePalette(), 3, error)) << error;
  Surface screen = FixtureScreen(0);
  const testing::AllocationCount count;
  for (int k = 1; k < 10; ++k) {
    for (int x = 0; x < 40 * k; ++x) Set(screen, x, 3 * k, k);
    // Rounds 3, 6 and 9 pass a whole new fixture screen, the others the strips drawn so far, so
    // small and full-size rectangles both come under the count.
    ASSERT_TRUE(writer.add(k % 3 == 0 ? FixtureScreen(k) : screen, FixturePalette(), 3, error)) << error;
  }
  // Read before finish, which is not held to the rule.
  EXPECT_EQ(count.allocations(), 0);
  EXPECT_TRUE(writer.finish(error)) << error;
}

// The scripted tour, every presented frame a picture, in each drawing mode.
class TourGif : public Pictures, public ::testing::WithParamInterface<int> {};

TEST_P(TourGif, ShowsEveryFrameExactlyInFewerBytesThanWholePictures) {
  const int mode = GetParam();
  testing::TestHost host(testing::kNoonAndAHalf, 3);
  host.esc_at = 110;
  host.events = testing::TourEvents();
  host.keep_frames = true;
  // Without events the run would not be the tour, and the frame count and sizes below would mean
  // nothing.
  ASSERT_FALSE(host.events.empty()) << "tour.txt missing or unreadable";
  auto program = std::make_unique<control::Program>(host, std::to_string(mode));
  control::RunProgram(*program);
  std::vector<Surface> screens(host.frames.size());
  for (std::size_t k = 0; k < screens.size(); ++k)
    std::copy(host.frames[k].begin(), host.frames[k].end(), screens[k].pixels.begin());
  // The byte counts below belong to a run of exactly this many frames; another length would make
  // the comparison meaningless.
  ASSERT_EQ(screens.size(), 326u);

  // Written with the fixture palette, not the program's: the comparison is of indices, and colours
  // play no part in it.
  const Shown shown = WriteAndShow(screens);
  EXPECT_EQ(FirstWrongPicture(shown, screens), -1);
  EXPECT_TRUE(std::all_of(shown.delays.begin(), shown.delays.end(), [](int d) { return d == 3; }));

  // What the tour took when every picture was written whole, in each mode.
  constexpr std::uintmax_t kWholePictures[3] = {3'740'837, 3'880'701, 4'485'302};
  const std::uintmax_t bytes = fs::file_size(In("run.gif"));
  // At most five sixths of the whole-picture size, in integers to avoid rounding. For mode 0 the
  // limit works out at 3,117,364 bytes.
  EXPECT_LE(bytes * 6, kWholePictures[mode] * 5) << bytes << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Modes, TourGif, ::testing::Values(0, 1, 2));

// The run written as giflib writes it, every picture whole and opaque: what
// the GIF was before pictures became the rectangles that changed.
std::uintmax_t WholePicturesGifBytes(const std::string& path, const std::vector<Surface>& screens,
                                     const Palette& palette) {
  int code = 0;
  // The false lets giflib overwrite an existing file, which is needed because the caller writes to
  // the same name for each run.
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &code);
  if (gif == nullptr) return 0;
  std::vector<GifColorType> colours(256);
  for (std::size_t i = 0; i < 256; ++i)
    colours[i] = {Expand6(palette.rgb[i * 3]), Expand6(palette.rgb[i * 3 + 1]), Expand6(palette.rgb[i * 3 + 2])};
  ColorMapObject map{};
  map.ColorCount = 256;
  map.BitsPerPixel = 8;
  map.Colors = colours.data();
  // Must come before the screen description, which writes the file's signature; the extensions
  // used here belong to GIF89a.
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, 320, 200, 8, 0, &map) == GIF_OK;
  // Sub-block number 1, then the loop count as 16 bits, low byte first; 0 repeats for ever.
  static constexpr GifByteType kLoopForever[3] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK;
  ok = ok && EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK;
  ok = ok && EGifPutExtensionBlock(gif, 3, kLoopForever) == GIF_OK;
  ok = ok && EGifPutExtensionTrailer(gif) == GIF_OK;
  // EGifPutLine takes a non-const row and may mask its pixels, so each row is copied out of the
  // const screen first.
  std::vector<GifPixelType> row(320);
  for (const Surface& screen : screens) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = 3;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4] = {};
    const std::size_t size = EGifGCBToExtension(&control, extension);
    // The graphics control extension applies to the picture that follows it, so it is written just
    // ahead of each image description.
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(size), extension) == GIF_OK;
    ok = ok && EGifPutImageDesc(gif, 0, 0, 320, 200, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < 200; ++y) {
      std::copy_n(screen.pixels.begin() + y * 320, 320, row.begin());
      ok = EGifPutLine(gif, row.data(), 320) == GIF_OK;
    }
  }
  // The close stands first in the condition so that it runs even when an earlier step failed; with
  // ok in front, && would skip it and leave the file open.
  ok = EGifCloseFile(gif, &code) == GIF_OK && ok;
  // 0 stands for failure, which the caller asserts against before comparing sizes.
  return ok ? fs::file_size(path) : 0;
}

// Walks where most of every picture changes, or little of it does: the GIF
// is never bigger than the one of whole pictures, and shows every frame.
TEST_F(Pictures, AGifIsNeverBiggerThanItsPicturesWrittenWhole) {
  struct Run {
    const char* name;
    int mode;
    std::vector<input::ScriptEvent> events;
  };
  // The pitch sweeps down and up by 5 rows a frame while walking: almost
  // every pixel changes in every picture.
  std::vector<input::ScriptEvent> sweep{input::ScriptEvent::Key(0, input::scan::kUp, true)};
  // Frames 0 to 19 move by 5, frames 20 to 39 by -5 and so on, so the pitch is back where it began
  // every 40 frames. The up key pressed at 0 is never released, which keeps the walk going.
  for (int k = 0; k < 120; ++k) sweep.push_back(input::ScriptEvent::Move(k, 0, (k / 20) % 2 == 0 ? 5 : -5));
  // Standing still, looking at the same landscape: pictures repeat.
  std::vector<input::ScriptEvent> still{input::ScriptEvent::Move(0, 0, 20)};
  const Run runs[] = {
      {"pitch sweep, textured", 2, sweep},
      {"pitch sweep, boxes", 0, sweep},
      {"tour, flat", 1, testing::TourEvents()},
      {"standing still, textured", 2, still},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    testing::TestHost host(testing::kNoonAndAHalf, 3);
    host.esc_at = 120;
    host.events = run.events;
    host.keep_frames = true;
    auto program = std::make_unique<control::Program>(host, std::to_string(run.mode));
    control::RunProgram(*program);
    std::vector<Surface> screens(host.frames.size());
    for (std::size_t k = 0; k < screens.size(); ++k)
      std::copy(host.frames[k].begin(), host.frames[k].end(), screens[k].pixels.begin());
    // Both GIFs get this one palette, so their sizes differ by how the pictures are stored and by
    // nothing else.
    const Palette palette = program->machine.dac.palette;

    const std::uintmax_t whole = WholePicturesGifBytes(In("whole.gif"), screens, palette);
    ASSERT_GT(whole, 0u);
    std::string error;
    GifWriter writer;
    bool ok = writer.open(In("run.gif"), error);
    for (std::size_t k = 0; ok && k < screens.size(); ++k) ok = writer.add(screens[k], palette, 3, error);
    // finish is called inside the assertion, so the file is in place before it is read and
    // measured.
    ASSERT_TRUE(ok && writer.finish(error)) << error;
    GifReading gif = ReadGif(In("run.gif"));
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(FirstWrongPicture(Composite(*gif), screens), -1);
    const std::uintmax_t bytes = fs::file_size(In("run.gif"));
    EXPECT_LE(bytes, whole) << bytes << " bytes against " << whole << " written whole";
  }
}

TEST_F(Pictures, AFileThatCannotBeWrittenIsReportedAndLeavesNothingBehind) {
  // Gives the second case a name that is already a folder's, and later shows that nothing was put
  // inside it.
  fs::create_directory(dir_ / "taken");
  struct Case {
    std::string name;
    std::string reason;
  };
  const Case cases[] = {
      {"missing/out", "No such file or directory"},  // a folder that is not there
      {"taken", "Is a directory"},                   // the name is a folder's
  };
  const Surface screen = FixtureScreen(0);
  const Palette palette = FixturePalette();
  for (const Case& c : cases) {
    const std::string path = In(c.name);
    const std::string expected = "cannot write " + path + ": " + c.reason;

    std::string error;
    EXPECT_FALSE(WritePng(path, screen, palette, error)) << c.name;
    EXPECT_EQ(error, expected);

    // Cleared so that the message left by WritePng cannot pass for the GIF writer's.
    error.clear();
    GifWriter writer;
    // The failure may come from any of the three steps; what counts is that one of them fails and
    // that its message is the expected one.
    const bool written = writer.open(path, error) && writer.add(screen, palette, 3, error) && writer.finish(error);
    EXPECT_FALSE(written) << c.name;
    EXPECT_EQ(error, expected);

    EXPECT_EQ(Names(), std::set<std::string>{"taken"}) << c.name;
    EXPECT_TRUE(fs::is_empty(dir_ / "taken")) << c.name;
  }
}

// The destructor has to remove whatever was written so far, even after two complete pictures.
TEST_F(Pictures, AGifWriterDroppedUnfinishedLeavesNoFile) {
  std::string error;
  {
    GifWriter writer;
    ASSERT_TRUE(writer.open(In("run.gif"), error)) << error;
    ASSERT_TRUE(writer.add(FixtureScreen(0), FixturePalette(), 3, error)) << error;
    ASSERT_TRUE(writer.add(FixtureScreen(1), FixturePalette(), 3, error)) << error;
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Pictures, AGifWriterDroppedUnfinishedLeavesAnEarlierFileAsItWas) {
  const std::string earlier = "an earlier run's picture";
  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // writer opens the same name.
  std::ofstream(In("run.gif"), std::ios::binary) << earlier;
  std::string error;
  {
    GifWriter writer;
    ASSERT_TRUE(writer.open(In("run.gif"), error)) << error;
    ASSERT_TRUE(writer.add(FixtureScreen(0), FixturePalette(), 3, error)) << error;
  }
  EXPECT_EQ(Names(), std::set<std::string>{"run.gif"});
  // Compared byte for byte: opening and adding must not touch the existing file, since only finish
  // may replace it.
  std::ifstream in(In("run.gif"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), earlier);
}

TEST_F(Pictures, AGifWithoutPicturesIsNotWritten) {
  std::string error;
  GifWriter writer;
  ASSERT_TRUE(writer.open(In("run.gif"), error)) << error;
  EXPECT_FALSE(writer.finish(error));
  EXPECT_EQ(error, "cannot write " + In("run.gif") + ": no pictures to write");
  // The writer is still alive here, so the failed finish itself must have cleaned up, not the
  // destructor.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Pictures, PicturesGetTheModeTheUsersMaskGivesNewFiles) {
  // The mask belongs to the whole process, so it is put back before the first assertion, which
  // could otherwise leave the test with the mask still changed.
  const mode_t saved = umask(022);
  std::string error;
  const bool png_written = WritePng(In("out.png"), FixtureScreen(0), FixturePalette(), error);
  GifWriter writer;
  const bool gif_written = writer.open(In("run.gif"), error) &&
                           writer.add(FixtureScreen(0), FixturePalette(), 3, error) && writer.finish(error);
  umask(saved);
  ASSERT_TRUE(png_written && gif_written) << error;
  for (const char* name : {"out.png", "run.gif"}) {
    struct stat info {};
    ASSERT_EQ(stat(In(name).c_str(), &info), 0);
    // New files normally ask for 0666, and a mask of 022 takes away the write bits of group and
    // others, leaving 0644. A temporary file made with mode 0600 and merely renamed would fail
    // here.
    EXPECT_EQ(info.st_mode & 0777, 0644u) << name;
  }
}

}  // namespace
}  // namespace flyover::host
