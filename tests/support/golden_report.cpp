/*
 * Compares frames, frame hashes, palettes and height maps with their golden values and answers
 * with a gtest result whose message locates the first difference. The two frame comparisons walk
 * the part both lists share, stop at the first mismatch and look at the list lengths only when
 * that part agrees. The palette and height map comparisons check the lengths first, then scan to
 * the end to count the differences. Pictures are an extra: trouble in making the folder or writing
 * a file only adds to the message, and the comparison has failed by then anyway.
 */
#include "support/golden_report.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

#if !defined(__EMSCRIPTEN__)
#include "host/pictures.hpp"
#endif
#include "platform/machine.hpp"
#include "support/digest.hpp"

namespace flyover::testing {
namespace {

constexpr std::size_t kWidth = 320;
constexpr std::size_t kMapSide = 128;

// Copies no more than the shorter side holds, so a short palette leaves the remaining entries as a
// new Palette has them.
platform::Palette PaletteOf(Bytes rgb) {
  platform::Palette palette;
  std::copy_n(rgb.begin(), std::min(rgb.size(), palette.rgb.size()), palette.rgb.begin());
  return palette;
}

// Writes one frame as NAME.png in the folder; a failure is added to the message.
void WritePicture(const std::string& folder, const std::string& name, Bytes frame, const platform::Palette& palette,
                  std::ostringstream& message) {
#if defined(__EMSCRIPTEN__)
  (void)folder, (void)name, (void)frame, (void)palette, (void)message;  // never asked for: no folder is made
#else
  auto surface = std::make_unique<platform::Surface>();
  std::copy_n(frame.begin(), std::min(frame.size(), surface->pixels.size()), surface->pixels.begin());
  std::string error;
  if (!host::WritePng(folder + "/" + name + ".png", *surface, palette, error)) message << " (" << error << ")";
#endif
}

// An empty folder for the pictures of this failure, none left from an earlier
// one. The WebAssembly runner has no PNG writer (the browser build links no
// libpng): there a failure is named in the message alone, and no folder made.
bool MakeFolder(const std::string& folder, std::ostringstream& message) {
#if defined(__EMSCRIPTEN__)
  (void)folder;
  message << " (no pictures: the WebAssembly runner writes none)";
  return false;
#else
  // The second call sets ec again, so the answer tells whether the folder could be made. The test
  // is on ec because create_directories also returns false, without an error, for a folder that
  // already exists.
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  if (ec) message << " (cannot make " << folder << ": " << ec.message() << ")";
  return !ec;
#endif
}

// Only 1 takes the singular, so an empty list reads "0 frames".
std::string Plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The sizes are compared first because this form of std::equal reads as many bytes from b as a
// has.
bool Same(Bytes a, Bytes b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }

}  // namespace

// The frames are views into raw, not copies, so its bytes must outlive them. For 130,000 bytes the
// result is two frames, at 0 and 64,000, and the last 2,000 bytes are dropped.
std::vector<Bytes> SplitFrames(Bytes raw) {
  std::vector<Bytes> frames;
  for (std::size_t at = 0; at + kFrameBytes <= raw.size(); at += kFrameBytes)
    frames.push_back(raw.subspan(at, kFrameBytes));
  return frames;
}

std::string FailureFolder() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "outside-a-test";
  // Parameterised tests have slashes in their names, which would otherwise make nested folders.
  std::replace(name.begin(), name.end(), '/', '_');
  return (std::filesystem::path(FLYOVER_FAILURE_DIR) / name).string();
}

::testing::AssertionResult FramesMatch(const std::vector<Bytes>& expected, const std::vector<Bytes>& actual,
                                       Bytes palette, const std::string& folder) {
  const std::size_t common = std::min(expected.size(), actual.size());
  for (std::size_t k = 0; k < common; ++k) {
    if (Same(expected[k], actual[k])) continue;
    std::ostringstream message;
    message << "frame " << k << " (counting from 0) of " << expected.size() << " differs from the golden one";
    // Checked before the pixel loop, which indexes both frames up to kFrameBytes.
    if (expected[k].size() != kFrameBytes || actual[k].size() != kFrameBytes) {
      message << ": " << expected[k].size() << " bytes expected, " << actual[k].size() << " found";
      return ::testing::AssertionFailure() << message.str();
    }
    // The sizes are equal here and Same said no, so the loop meets at least one differing pixel
    // and first ends below kFrameBytes.
    std::size_t first = kFrameBytes, differing = 0;
    auto difference = std::make_unique<platform::Surface>();
    for (std::size_t i = 0; i < kFrameBytes; ++i) {
      if (expected[k][i] == actual[k][i]) continue;
      if (differing++ == 0) first = i;
      difference->pixels[i] = 1;
    }
    // Rows are 320 pixels long: offset 1000 is pixel (40, 3). The int{} makes the stream print a
    // number where a uint8_t would come out as a character.
    message << ": first at pixel (" << first % kWidth << ", " << first / kWidth << "), expected index "
            << int{expected[k][first]} << ", actual " << int{actual[k][first]} << "; "
            << Plural(differing, "pixel differs", "pixels differ");
    if (MakeFolder(folder, message)) {
      const platform::Palette colours = PaletteOf(palette);
      WritePicture(folder, "expected", expected[k], colours, message);
      WritePicture(folder, "actual", actual[k], colours, message);
      platform::Palette black_and_white;
      // Bytes 3 to 5 are entry 1, the index given to differing pixels; 63 is the DAC's full
      // intensity.
      std::fill_n(black_and_white.rgb.begin() + 3, 3, uint8_t{63});
      WritePicture(folder, "difference", difference->pixels, black_and_white, message);
      message << "; expected.png, actual.png and difference.png (white where they differ) in " << folder;
    }
    return ::testing::AssertionFailure() << message.str();
  }
  if (expected.size() != actual.size())
    return ::testing::AssertionFailure() << Plural(expected.size(), "frame", "frames") << " expected, " << actual.size()
                                         << " presented (the first " << common << " match)";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult FrameHashesMatch(const std::vector<std::string>& expected, const std::vector<Bytes>& actual,
                                            Bytes palette, const std::string& folder) {
  const std::size_t common = std::min(expected.size(), actual.size());
  for (std::size_t k = 0; k < common; ++k) {
    // Compared as text, so the golden hashes must be in lower-case hex, as Sha256Hex writes them.
    if (Sha256Hex(actual[k].data(), actual[k].size()) == expected[k]) continue;
    std::size_t wrong = 0;
    // Starts at k itself, so the count is at least 1. Frames beyond the shorter list are not
    // counted, and the rest are hashed here only once a mismatch is found.
    for (std::size_t j = k; j < common; ++j) wrong += Sha256Hex(actual[j].data(), actual[j].size()) != expected[j];
    std::ostringstream message;
    message << "frame " << k << " (counting from 0) of " << expected.size()
            << " differs from its golden SHA-256 (only hashes are kept, so no pixel can be named); "
            << Plural(wrong, "frame differs", "frames differ") << " from there on";
    if (MakeFolder(folder, message)) {
      const platform::Palette colours = PaletteOf(palette);
      WritePicture(folder, "actual", actual[k], colours, message);
      // The loop got past k - 1, so that frame matched; frame 0 has none before it.
      if (k > 0) WritePicture(folder, "previous", actual[k - 1], colours, message);
      message << "; actual.png" << (k > 0 ? " and previous.png (the last frame that matched)" : "") << " in " << folder;
    }
    return ::testing::AssertionFailure() << message.str();
  }
  if (expected.size() != actual.size())
    return ::testing::AssertionFailure() << Plural(expected.size(), "frame", "frames") << " expected, " << actual.size()
                                         << " presented (the first " << common << " match)";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PaletteMatches(Bytes expected, Bytes actual) {
  if (expected.size() != actual.size())
    return ::testing::AssertionFailure() << "palette of " << actual.size() << " bytes, " << expected.size()
                                         << " expected";
  std::size_t first = expected.size(), differing = 0;
  // Steps by whole colours of three bytes, so the length must be a multiple of 3.
  for (std::size_t entry = 0; entry * 3 < expected.size(); ++entry) {
    if (std::equal(expected.begin() + entry * 3, expected.begin() + entry * 3 + 3, actual.begin() + entry * 3))
      continue;
    if (differing++ == 0) first = entry;
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  // Called only after the success return, when first names a real entry; before that it may still
  // be the size of the palette, past the end.
  auto rgb = [&](Bytes p) {
    return "(" + std::to_string(p[first * 3]) + ", " + std::to_string(p[first * 3 + 1]) + ", " +
           std::to_string(p[first * 3 + 2]) + ")";
  };
  return ::testing::AssertionFailure() << "palette entry " << first << " differs: expected " << rgb(expected)
                                       << ", actual " << rgb(actual) << " (red, green, blue, 0..63); "
                                       << Plural(differing, "entry differs", "entries differ");
}

::testing::AssertionResult HeightMapMatches(Bytes expected, Bytes actual) {
  if (expected.size() != actual.size())
    return ::testing::AssertionFailure() << "height map of " << actual.size() << " bytes, " << expected.size()
                                         << " expected";
  // Starting at the size marks that nothing has been found yet; the first mismatch replaces it,
  // and later ones only raise the count.
  std::size_t first = expected.size(), differing = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == actual[i]) continue;
    if (differing++ == 0) first = i;
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  // The map is stored in rows of 128, so entry 300 is named (44, 2).
  return ::testing::AssertionFailure() << "height map entry (" << first % kMapSide << ", " << first / kMapSide
                                       << ") differs: expected " << int{expected[first]} << ", actual "
                                       << int{actual[first]} << "; "
                                       << Plural(differing, "entry differs", "entries differ");
}

}  // namespace flyover::testing
