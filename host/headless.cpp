#include "host/headless.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

#include "control/program.hpp"
#include "host/file_in_place.hpp"
#include "input/input.hpp"

namespace flyover::host {
namespace {

// A GIF picture's delay is a 16-bit count of hundredths.
constexpr int kLongestGifDelay = 65535;

std::string SystemError(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

HeadlessHost::HeadlessHost(HeadlessOptions options) : options_(std::move(options)), clock_(options_.clock) {
  // Events of one iteration keep their file order.
  std::stable_sort(options_.events.begin(), options_.events.end(),
                   [](const input::ScriptEvent& a, const input::ScriptEvent& b) { return a.iteration < b.iteration; });
  raw_.path = options_.outputs.raw;
  heightmap_.path = options_.outputs.heightmap;
  palette_.path = options_.outputs.palette;
  screen_.path = options_.outputs.screen;
}

HeadlessHost::~HeadlessHost() { discard(); }

bool HeadlessHost::create(OutputFile& file, std::string& error) {
  if (file.path.empty()) return true;
  std::error_code ec;
  if (std::filesystem::is_directory(file.path, ec)) {
    error = "cannot write " + file.path + ": it is a folder";
    return false;
  }
  file.fd = CreateBeside(file.path, file.temporary);
  if (file.fd < 0) {
    error = SystemError("cannot create", file.path);
    return false;
  }
  return true;
}

bool HeadlessHost::write(OutputFile& file, const uint8_t* data, std::size_t size) {
  return WriteAll(file.fd, data, size);
}

bool HeadlessHost::close(OutputFile& file, std::string& error) {
  if (file.fd < 0) return true;
  const int result = ::close(file.fd);
  file.fd = -1;
  if (result != 0) {
    error = SystemError("cannot write", file.path);
    return false;
  }
  return true;
}

void HeadlessHost::remove(OutputFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  if (!file.temporary.empty()) ::unlink(file.temporary.c_str());
  file.temporary.clear();
}

void HeadlessHost::discard() {
  for (OutputFile* f : {&raw_, &heightmap_, &palette_, &screen_}) remove(*f);
  gif_.reset();  // an unfinished GIF removes itself
  has_pending_ = false;
}

bool HeadlessHost::open(std::string& error) {
  // Two outputs in one file would overwrite each other.
  const std::array<std::pair<std::string_view, const std::string*>, 6> named{{
      {"raw", &options_.outputs.raw},
      {"heightmap", &options_.outputs.heightmap},
      {"palette", &options_.outputs.palette},
      {"screen", &options_.outputs.screen},
      {"png", &options_.outputs.png},
      {"gif", &options_.outputs.gif},
  }};
  auto same_file = [](const std::string& a, const std::string& b) {
    // Made absolute first: a relative path none of whose parts exist yet
    // would otherwise stay relative and differ from its other spellings.
    auto resolved = [](const std::string& path, std::error_code& ec) {
      const auto absolute = std::filesystem::absolute(path, ec);
      return ec ? absolute : std::filesystem::weakly_canonical(absolute, ec);
    };
    std::error_code ea, eb;
    const auto ca = resolved(a, ea);
    const auto cb = resolved(b, eb);
    return (ea || eb) ? a == b : ca == cb;
  };
  for (std::size_t i = 0; i < named.size(); ++i) {
    for (std::size_t j = i + 1; j < named.size(); ++j) {
      if (named[i].second->empty() || named[j].second->empty()) continue;
      if (same_file(*named[i].second, *named[j].second)) {
        error = "the " + std::string(named[i].first) + " and " + std::string(named[j].first) +
                " outputs are the same file " + *named[j].second;
        return false;
      }
    }
  }

  bool ok = true;
  for (OutputFile* f : {&raw_, &heightmap_, &palette_, &screen_}) {
    if (ok) ok = create(*f, error);
  }
  if (ok && !options_.outputs.png.empty()) {
    // The PNG is written in one go at the end; try its folder now.
    OutputFile probe{options_.outputs.png, {}, -1};
    ok = create(probe, error);
    remove(probe);
    if (ok && options_.outputs.png_at > 0) png_screen_ = std::make_unique<platform::Surface>();
  }
  if (ok && !options_.outputs.gif.empty()) {
    gif_ = std::make_unique<GifWriter>();
    ok = gif_->open(options_.outputs.gif, error);
    if (ok) pending_ = std::make_unique<platform::Surface>();
  }
  if (!ok) discard();
  return ok;
}

void HeadlessHost::keep_picture(const platform::Surface& screen, const platform::Palette& palette) {
  pending_->pixels = screen.pixels;
  pending_palette_.rgb = palette.rgb;
  has_pending_ = true;
}

void HeadlessHost::present(const platform::Surface& screen, const platform::Palette& palette) {
  ++presentations_;
  last_presentation_ = std::chrono::steady_clock::now();

  if (raw_.fd >= 0 && raw_error_.empty()) {
    if (!write(raw_, screen.pixels.data(), screen.pixels.size())) raw_error_ = SystemError("cannot write", raw_.path);
  }

  if (png_screen_ && presentations_ == options_.outputs.png_at) {
    png_screen_->pixels = screen.pixels;
    png_palette_.rgb = palette.rgb;
  }

  if (gif_ && gif_error_.empty()) {
    // The previous presentation, as it stood until now, becomes a picture.
    if (has_pending_) {
      const int delay = std::min(options_.frame_cs, kLongestGifDelay);
      if (!gif_->add(*pending_, pending_palette_, delay, gif_error_) && gif_error_.empty())
        gif_error_ = "cannot write " + options_.outputs.gif;
    }
    keep_picture(screen, palette);
  }

  // The virtual clock falls back to 0 after 23:59:59.99, as a real one does.
  clock_ = static_cast<int32_t>((int64_t{clock_} + options_.frame_cs) % kDayHundredths);
}

int32_t HeadlessHost::time_of_day() {
  const int32_t now = options_.realtime ? LocalTimeOfDay() : clock_;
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
  if (gif_ && has_pending_) keep_picture(screen, palette);
}

void HeadlessHost::wait(input::Input& input, const platform::Surface&, const platform::Palette&) {
  // Nobody is there to look at the final screen: a key is typed at once.
  input::KeyEvent(input, input::scan::kEnter, true, 13);
}

double HeadlessHost::presentation_seconds() const {
  if (!loop_started_ || presentations_ == 0) return 0;
  return std::chrono::duration<double>(last_presentation_ - loop_start_).count();
}

bool HeadlessHost::finish(const control::Program& program, std::string& error) {
  const platform::Surface& screen = program.machine.Screen;
  const platform::Palette& palette = program.machine.dac.palette;
  const auto& map = program.terrain.HeightMap;

  bool ok = true;
  if (png_screen_ && options_.outputs.png_at > presentations_) {
    error = "the PNG's presentation " + std::to_string(options_.outputs.png_at) + " is beyond the run's " +
            std::to_string(presentations_) + " presentation" + (presentations_ == 1 ? "" : "s");
    ok = false;
  }
  if (ok && !raw_error_.empty()) {
    error = raw_error_;
    ok = false;
  }
  if (ok && !gif_error_.empty()) {
    error = gif_error_;
    ok = false;
  }

  // The end-of-run files, each into its temporary file.
  auto put = [&](OutputFile& file, const uint8_t* data, std::size_t size) {
    if (!ok || file.fd < 0) return;
    if (!write(file, data, size)) {
      error = SystemError("cannot write", file.path);
      ok = false;
    }
  };
  put(heightmap_, map.data() + platform::kBlockHeaderBytes, map.size() - platform::kBlockHeaderBytes);
  put(palette_, palette.rgb.data(), palette.rgb.size());
  put(screen_, screen.pixels.data(), screen.pixels.size());
  for (OutputFile* f : {&raw_, &heightmap_, &palette_, &screen_}) {
    if (ok) ok = close(*f, error);
  }

  // The last picture is the final screen, with the shutdown text on it.
  if (ok && gif_) {
    if (has_pending_) {
      keep_picture(screen, palette);
      ok = gif_->add(*pending_, pending_palette_, std::min(options_.frame_cs, kLongestGifDelay), error);
    }
    if (ok) ok = gif_->finish(error);
  }
  if (ok && !options_.outputs.png.empty()) {
    // The final screen, or the presentation asked for as it was presented.
    const bool held = png_screen_ != nullptr;
    ok = WritePng(options_.outputs.png, held ? *png_screen_ : screen, held ? png_palette_ : palette, error);
  }

  for (OutputFile* f : {&raw_, &heightmap_, &palette_, &screen_}) {
    if (!ok || f->temporary.empty()) continue;
    const bool moved = MoveIntoPlace(f->temporary, f->path);
    if (!moved) error = SystemError("cannot write", f->path);
    f->temporary.clear();
    if (!moved) {
      ok = false;
      break;
    }
  }

  if (!ok) discard();
  return ok;
}

}  // namespace flyover::host
