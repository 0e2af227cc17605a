#include "host/pictures.hpp"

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
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::fclose(file);
    return false;
  }
  out.pixels.assign(static_cast<std::size_t>(platform::kScreenPixels), 0);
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
  const bool screen_sized = out.width == platform::kScreenWidth && out.height == platform::kScreenHeight &&
                            png_get_rowbytes(png, info) == platform::kScreenWidth;
  if (screen_sized) {
    for (png_uint_32 y = 0; y < out.height; ++y) png_read_row(png, out.pixels.data() + y * out.width, nullptr);
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return screen_sized;
}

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
  if (gif != nullptr && DGifSlurp(gif.get()) != GIF_OK) gif.reset();
  return gif;
}

class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "flyover-pictures-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string In(const std::string& name) const { return (dir_ / name).string(); }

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
  EXPECT_EQ(picture.palette[63].red, 255);
  EXPECT_TRUE(std::equal(picture.pixels.begin(), picture.pixels.end(), screen.pixels.begin()));
}

TEST_F(Pictures, AGifHoldsEveryPictureWithItsDelayThroughTheFirstPalette) {
  const Palette first = FixturePalette();
  const Palette later{};  // a different palette is not taken up after the first picture
  const int delays[3] = {3, 250, 70000};
  const int stored_delays[3] = {3, 250, 0xFFFF};  // the format holds 16 bits
  std::string error;
  {
    GifWriter writer;
    ASSERT_TRUE(writer.open(In("run.gif"), error)) << error;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(writer.add(FixtureScreen(i), i == 0 ? first : later, delays[i], error)) << error;
    }
    ASSERT_TRUE(writer.finish(error)) << error;
  }
  EXPECT_EQ(Names(), std::set<std::string>{"run.gif"}) << "no temporary file is left beside it";

  GifReading gif = ReadGif(In("run.gif"));
  ASSERT_NE(gif, nullptr);
  EXPECT_EQ(gif->SWidth, 320);
  EXPECT_EQ(gif->SHeight, 200);
  ASSERT_NE(gif->SColorMap, nullptr);
  ASSERT_EQ(gif->SColorMap->ColorCount, 256);
  for (std::size_t i = 0; i < 256; ++i) {
    const GifColorType& c = gif->SColorMap->Colors[i];
    EXPECT_EQ(c.Red, Expand6(first.rgb[i * 3])) << "entry " << i;
    EXPECT_EQ(c.Green, Expand6(first.rgb[i * 3 + 1])) << "entry " << i;
    EXPECT_EQ(c.Blue, Expand6(first.rgb[i * 3 + 2])) << "entry " << i;
  }

  ASSERT_EQ(gif->ImageCount, 3);
  for (int i = 0; i < 3; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    EXPECT_EQ(image.ImageDesc.Left, 0);
    EXPECT_EQ(image.ImageDesc.Top, 0);
    EXPECT_EQ(image.ImageDesc.Width, 320);
    EXPECT_EQ(image.ImageDesc.Height, 200);
    EXPECT_EQ(image.ImageDesc.ColorMap, nullptr) << "picture " << i << " uses the global colour map";
    const Surface expected = FixtureScreen(i);
    EXPECT_TRUE(std::equal(expected.pixels.begin(), expected.pixels.end(), image.RasterBits)) << "picture " << i;
    GraphicsControlBlock control{};
    ASSERT_EQ(DGifSavedExtensionToGCB(gif.get(), i, &control), GIF_OK) << "picture " << i;
    EXPECT_EQ(control.DelayTime, stored_delays[i]) << "picture " << i;
    EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
  }

  // The looping extension comes before the first picture: NETSCAPE2.0, then
  // sub-block 1 with a loop count of 0 (for ever).
  const SavedImage& opening = gif->SavedImages[0];
  bool loops = false;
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

TEST_F(Pictures, AFileThatCannotBeWrittenIsReportedAndLeavesNothingBehind) {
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

    error.clear();
    GifWriter writer;
    const bool written = writer.open(path, error) && writer.add(screen, palette, 3, error) && writer.finish(error);
    EXPECT_FALSE(written) << c.name;
    EXPECT_EQ(error, expected);

    EXPECT_EQ(Names(), std::set<std::string>{"taken"}) << c.name;
    EXPECT_TRUE(fs::is_empty(dir_ / "taken")) << c.name;
  }
}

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
  std::ofstream(In("run.gif"), std::ios::binary) << earlier;
  std::string error;
  {
    GifWriter writer;
    ASSERT_TRUE(writer.open(In("run.gif"), error)) << error;
    ASSERT_TRUE(writer.add(FixtureScreen(0), FixturePalette(), 3, error)) << error;
  }
  EXPECT_EQ(Names(), std::set<std::string>{"run.gif"});
  std::ifstream in(In("run.gif"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), earlier);
}

TEST_F(Pictures, AGifWithoutPicturesIsNotWritten) {
  std::string error;
  GifWriter writer;
  ASSERT_TRUE(writer.open(In("run.gif"), error)) << error;
  EXPECT_FALSE(writer.finish(error));
  EXPECT_EQ(error, "cannot write " + In("run.gif") + ": no pictures to write");
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Pictures, PicturesGetTheModeTheUsersMaskGivesNewFiles) {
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
    EXPECT_EQ(info.st_mode & 0777, 0644u) << name;
  }
}

}  // namespace
}  // namespace flyover::host
