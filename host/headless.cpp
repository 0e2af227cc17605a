#include "host/headless.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <tuple>
#include <utility>

#include "host/landscape.hpp"
#include "input/input.hpp"
#include "platform/quoted.hpp"
#include "platform/version.hpp"

namespace flyover::host {
namespace {

// The longest line of the frame times, its end included: three numbers of
// at most 20 characters, the last with three decimals.
constexpr std::size_t kFrameTimeLine = 3 * 20 + 3 + 4 + 1;

// A GIF picture's delay is a 16-bit count of hundredths.
constexpr int kLongestGifDelay = 65535;

// A file as the same-file check sees it: by device and inode when it exists,
// otherwise by its absolute path with links resolved.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::filesystem::path resolved;

  explicit FileIdentity(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
      exists = true;
      device = info.st_dev;
      inode = info.st_ino;
      return;
    }
    // A dangling link is the name it leads to. Made absolute first: a
    // relative path none of whose parts exist yet would otherwise stay
    // relative and differ from its other spellings.
    std::string target;
    if (FollowLinks(path, target) != 0) target = path;
    std::error_code ec;
    resolved = std::filesystem::absolute(target, ec);
    if (!ec) resolved = std::filesystem::weakly_canonical(resolved, ec);
    if (ec) resolved = target;
  }

  bool operator==(const FileIdentity& other) const {
    if (exists != other.exists) return false;
    return exists ? device == other.device && inode == other.inode : resolved == other.resolved;
  }
};

}  // namespace

HeadlessHost::HeadlessHost(HeadlessOptions options) : options_(std::move(options)), clock_(options_.clock) {
  // Events of one iteration keep their file order.
  std::stable_sort(options_.events.begin(), options_.events.end(),
                   [](const input::ScriptEvent& a, const input::ScriptEvent& b) { return a.iteration < b.iteration; });
}

HeadlessHost::~HeadlessHost() { discard(); }

void HeadlessHost::discard() {
  placement_.undo();
  gif_.reset();
  webp_.reset();
  video_.reset();
  for (OutputFile* f : outputs()) f->discard();
  has_pending_ = false;
}

void HeadlessHost::keep() { placement_.settle(); }

bool HeadlessHost::open(std::string& error) {
  const HeadlessOutputs& out = options_.outputs;
  const std::array<std::tuple<std::string_view, const std::string*, OutputFile*>, kOutputs> named{{
      {"raw", &out.raw, &raw_},
      {"heightmap", &out.heightmap, &heightmap_},
      {"heightmap-png", &out.heightmap_png, &heightmap_png_},
      {"mesh", &out.mesh, &mesh_},
      {"palette", &out.palette, &palette_},
      {"screen", &out.screen, &screen_},
      {"png", &out.png, &png_},
      {"gif", &out.gif, &gif_file_},
      {"webp", &out.webp, &webp_file_},
      {"video", &out.video, &video_file_},
      {"frame-times", &out.frame_times, &frame_times_},
  }};

  // Two outputs in one file would overwrite each other, and an output on the
  // script would replace it.
  const FileIdentity input(options_.input);
  for (std::size_t i = 0; i < named.size(); ++i) {
    const auto& [name, path, file] = named[i];
    if (path->empty()) continue;
    const FileIdentity one(*path);
    if (!options_.input.empty() && one == input) {
      error = "the " + std::string(name) + " output is the input script " + platform::NameForMessage(*path);
      return false;
    }
    for (std::size_t j = i + 1; j < named.size(); ++j) {
      const auto& [other_name, other_path, other_file] = named[j];
      if (other_path->empty() || !(one == FileIdentity(*other_path))) continue;
      error = "the " + std::string(name) + " and " + std::string(other_name) + " outputs are the same file " +
              platform::NameForMessage(*other_path);
      return false;
    }
  }

  bool ok = true;
  for (const auto& [name, path, file] : named)
    if (ok && !path->empty()) ok = file->open(*path, error);
  if (ok && gif_file_.is_open()) {
    gif_ = std::make_unique<GifWriter>();
    ok = gif_->open(gif_file_, error);
  }
  if (ok && webp_file_.is_open()) {
    webp_ = std::make_unique<WebpWriter>();
    ok = webp_->open(webp_file_, error);
  }
  if (ok && video_file_.is_open()) {
    video_ = std::make_unique<VideoWriter>();
    ok = video_->open(video_file_, *VideoFormatOf(out.video), out.video_size,
                      VideoTick{std::min(options_.frame_cs, kLongestGifDelay), 100}, error);
    progress_at_ = std::chrono::steady_clock::now();
  }
  if (ok && animating()) pending_ = std::make_unique<platform::Surface>();
  if (ok && png_.is_open() && options_.outputs.png_at > 0) png_screen_ = std::make_unique<platform::Surface>();
  if (ok && frame_times_.is_open()) {
    frame_times_text_ = std::make_unique<std::array<char, 64 * 1024>>();
    constexpr std::string_view kHeader = "presentation,iteration,microseconds\n";
    std::memcpy(frame_times_text_->data(), kHeader.data(), kHeader.size());
    frame_times_length_ = kHeader.size();
  }
  // A frame-loop iteration presents once, a fire sequence many times more:
  // room for twice the frames, grown only by a run of many fire sequences.
  if (ok && options_.timedemo) drawing_ns_.reserve(2 * static_cast<std::size_t>(options_.frames) + 1024);
  if (!ok) discard();
  return ok;
}

bool HeadlessHost::shares_standard_output() const {
  struct stat out {};
  if (::fstat(STDOUT_FILENO, &out) != 0) return false;
  for (const OutputFile* f : outputs())
    if (f->same_file_as(out.st_dev, out.st_ino)) return true;
  return false;
}

void HeadlessHost::keep_picture(const platform::Surface& screen, const platform::Palette& palette) {
  pending_->pixels = screen.pixels;
  pending_palette_.rgb = palette.rgb;
  has_pending_ = true;
}

bool HeadlessHost::add_pending(std::string& error) {
  // Both show the picture for the GIF's delay, which holds 16 bits.
  const int delay = std::min(options_.frame_cs, kLongestGifDelay);
  if (!(!gif_ || gif_->add(*pending_, pending_palette_, delay, error)) ||
      !(!webp_ || webp_->add(*pending_, pending_palette_, delay, error)))
    return false;
  if (!video_) return true;
  if (!video_->add(*pending_, pending_palette_, error)) return false;
  tell_progress(false);
  return true;
}

void HeadlessHost::tell_progress(bool last) {
  // On a terminal, for runs longer than a few seconds: a line that rewrites
  // itself twice a second, and goes at the end.
  const auto now = std::chrono::steady_clock::now();
  if (!last && now - progress_at_ < std::chrono::milliseconds(500)) return;
  if (!last && !showing_progress_ && now - loop_start_ < std::chrono::seconds(3)) return;
  if (!showing_progress_ && (last || ::isatty(STDERR_FILENO) == 0)) return;
  progress_at_ = now;
  if (last) {
    std::fprintf(stderr, "\r%-60s\r", "");
  } else {
    const double seconds = static_cast<double>(video_->frames()) * std::min(options_.frame_cs, kLongestGifDelay) / 100;
    std::fprintf(stderr, "\rvideo: %lld frames, %.1f s of video", static_cast<long long>(video_->frames()), seconds);
  }
  std::fflush(stderr);
  showing_progress_ = !last;
}

std::array<OutputFile*, HeadlessHost::kOutputs> HeadlessHost::outputs() {
  return {&raw_, &heightmap_, &heightmap_png_, &mesh_,       &palette_,    &screen_,
          &png_, &gif_file_,  &webp_file_,     &video_file_, &frame_times_};
}
std::array<const OutputFile*, HeadlessHost::kOutputs> HeadlessHost::outputs() const {
  return {&raw_, &heightmap_, &heightmap_png_, &mesh_,       &palette_,    &screen_,
          &png_, &gif_file_,  &webp_file_,     &video_file_, &frame_times_};
}

void HeadlessHost::present(const platform::Surface& screen, const platform::Palette& palette) {
  ++presentations_;
  last_presentation_ = std::chrono::steady_clock::now();

  // What the program took since it last had control back: its own work,
  // never the host's writing of frames or pictures.
  const bool timed = frame_times_text_ || options_.timedemo;
  const auto ns =
      timed ? std::chrono::duration_cast<std::chrono::nanoseconds>(last_presentation_ - drawing_since_).count() : 0;
  if (options_.timedemo) drawing_ns_.push_back(ns);
  if (frame_times_text_) {
    char* const line = frame_times_text_->data() + frame_times_length_;
    const int n = std::snprintf(line, kFrameTimeLine, "%d,%d,%lld.%03lld\n", presentations_, iteration_,
                                static_cast<long long>(ns / 1000), static_cast<long long>(ns % 1000));
    frame_times_length_ += static_cast<std::size_t>(n);
    // Written half a buffer at a time, the rest at the end.
    if (frame_times_length_ >= frame_times_text_->size() / 2) {
      if (!frame_times_.write(frame_times_text_->data(), frame_times_length_, write_error_))
        throw OutputFailure(write_error_);
      frame_times_length_ = 0;
    }
  }

  if (raw_.is_open() && !raw_.write(screen.pixels.data(), screen.pixels.size(), write_error_))
    throw OutputFailure(write_error_);

  if (png_screen_ && presentations_ == options_.outputs.png_at) {
    png_screen_->pixels = screen.pixels;
    png_palette_.rgb = palette.rgb;
  }

  if (animating()) {
    // The previous presentation, as it stood until now, becomes a picture.
    if (has_pending_ && !add_pending(write_error_)) throw OutputFailure(write_error_);
    keep_picture(screen, palette);
  }

  // The virtual clock falls back to 0 after 23:59:59.99, as a real one does.
  clock_ = static_cast<int32_t>((int64_t{clock_} + options_.frame_cs) % kDayHundredths);
  if (timed) drawing_since_ = std::chrono::steady_clock::now();
}

int32_t HeadlessHost::time_of_day() {
  int32_t now = clock_;
  if (options_.realtime) {
    // The clock starts where it was told and runs with the host's time.
    const auto t = std::chrono::steady_clock::now();
    if (!start_clock_) first_reading_ = t;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(t - first_reading_).count() / 10;
    now = static_cast<int32_t>((int64_t{options_.clock} + elapsed) % kDayHundredths);
  }
  if (!start_clock_) start_clock_ = now;
  return now;
}

void HeadlessHost::deliver(input::Input& input, const platform::Surface& screen, const platform::Palette& palette,
                           int32_t iteration) {
  if (!loop_started_) {
    loop_started_ = true;
    loop_start_ = std::chrono::steady_clock::now();
  }

  // Events are sorted by iteration; those of iterations never run are skipped.
  const auto& events = options_.events;
  while (next_event_ < events.size() && events[next_event_].iteration < iteration) ++next_event_;
  while (next_event_ < events.size() && events[next_event_].iteration == iteration)
    input::ApplyEvent(input, events[next_event_++]);

  if (iteration >= options_.frames) input::KeyEvent(input, input::scan::kEsc, true, 27);

  // What a person sees now: the last frame with the frame rate printed over it.
  if (animating() && has_pending_) keep_picture(screen, palette);
  iteration_ = iteration;
  if (frame_times_text_ || options_.timedemo) drawing_since_ = std::chrono::steady_clock::now();
}

void HeadlessHost::wait(input::Input& input, const platform::Surface&, const platform::Palette&) {
  // Nobody is there to look at the final screen: a key is typed at once.
  input::KeyEvent(input, input::scan::kEnter, true, 13);
}

double HeadlessHost::presentation_seconds() const {
  if (!loop_started_ || presentations_ == 0) return 0;
  return std::chrono::duration<double>(last_presentation_ - loop_start_).count();
}

TimedemoFigures FiguresOfDrawingTimes(std::span<int64_t> nanoseconds) {
  TimedemoFigures f;
  const std::size_t n = nanoseconds.size();
  if (n == 0) return f;
  std::sort(nanoseconds.begin(), nanoseconds.end(), std::greater<>());
  // A frame drawn faster than the clock can tell counts as one nanosecond.
  auto per_second = [](std::size_t frames, int64_t ns) {
    return 1e9 * static_cast<double>(frames) / std::max<double>(static_cast<double>(ns), 1);
  };
  auto slowest = [&](double share) {
    const auto k = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(static_cast<double>(n) * share)));
    int64_t sum = 0;
    for (std::size_t i = 0; i < k; ++i) sum += nanoseconds[i];
    return per_second(k, sum);
  };
  int64_t total = 0;
  for (const int64_t ns : nanoseconds) total += ns;
  f.frames = static_cast<int32_t>(std::min<std::size_t>(n, INT32_MAX));
  f.seconds = static_cast<double>(total) / 1e9;
  f.average = per_second(n, total);
  f.minimum = per_second(1, nanoseconds.front());
  f.maximum = per_second(1, nanoseconds.back());
  f.low_1 = slowest(0.01);
  f.low_01 = slowest(0.001);
  return f;
}

TimedemoFigures HeadlessHost::timedemo_figures() { return FiguresOfDrawingTimes(drawing_ns_); }

bool HeadlessHost::finish(const platform::Surface& screen, const platform::Palette& palette,
                          std::span<const uint8_t> height_map, std::string& error) {
  if (png_screen_ && options_.outputs.png_at > presentations_) {
    error = "the PNG's presentation " + std::to_string(options_.outputs.png_at) + " is beyond the run's " +
            std::to_string(presentations_) + " presentation" + (presentations_ == 1 ? "" : "s");
    discard();
    return false;
  }

  // The end-of-run files.
  auto put = [&](OutputFile& file, const void* data, std::size_t size) {
    return !file.is_open() || file.write(data, size, error);
  };
  bool ok = put(heightmap_, height_map.data(), height_map.size()) &&
            put(palette_, palette.rgb.data(), palette.rgb.size()) &&
            put(screen_, screen.pixels.data(), screen.pixels.size());
  // The landscape for other programs, saying which clock made it.
  const std::string clock = FormatClockText(start_clock());
  const std::string software = std::string("flyover-headless ") + kVersion;
  if (ok && heightmap_png_.is_open()) ok = WriteHeightMapPng(heightmap_png_, height_map, software, clock, error);
  if (ok && mesh_.is_open()) {
    const std::string model = MeshBytes(*MeshFormatOf(options_.outputs.mesh), height_map, palette, {software, clock});
    ok = put(mesh_, model.data(), model.size());
  }
  if (ok && frame_times_text_) {
    ok = put(frame_times_, frame_times_text_->data(), frame_times_length_);
    frame_times_length_ = 0;
  }

  // The last picture is the final screen, with the shutdown text on it.
  if (ok && animating() && has_pending_) {
    keep_picture(screen, palette);
    ok = add_pending(error);
  }
  if (ok && gif_) ok = gif_->finish(error);
  if (ok && webp_) ok = webp_->finish(error);
  if (video_) {
    if (ok) ok = video_->finish(error);
    tell_progress(true);
  }
  if (ok && png_.is_open()) {
    // The final screen, or the presentation asked for as it was presented.
    const bool held = png_screen_ != nullptr;
    ok = WritePng(png_, held ? *png_screen_ : screen, held ? png_palette_ : palette, error);
  }

  if (!ok) discard();
  return ok;
}

bool HeadlessHost::move_into_place(std::string& error) {
  if (placement_.apply(outputs(), error)) return true;
  discard();
  return false;
}

}  // namespace flyover::host
