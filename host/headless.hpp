// The headless host: a virtual machine with no window. Its clock advances only
// at presentations, its keyboard and mouse are driven by a script, and what the
// program drew goes to files. The same run repeated gives the same bytes.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock_text.hpp"
#include "host/file_in_place.hpp"
#include "host/host.hpp"
#include "host/pictures.hpp"
#include "host/video.hpp"
#include "host/webp.hpp"
#include "input/script.hpp"
#include "platform/machine.hpp"

namespace flyover::host {

// Where the outputs go; an empty path is an output not wanted.
struct HeadlessOutputs {
  std::string raw;            // every presented frame, 64,000 bytes each
  std::string heightmap;      // the 16,384 bytes of the height map at the end
  std::string heightmap_png;  // the same as an 8-bit greyscale PNG
  std::string mesh;           // the same as a 3-D model, .glb, .obj or .stl by its name
  std::string palette;        // the 768 DAC bytes at the end
  std::string screen;         // the 64,000 bytes of the screen at the end
  std::string png;            // the final screen as a PNG, or presentation png_at
  int32_t png_at = 0;         // the presentation the PNG shows, counting from 1; 0 for the final screen
  std::string gif;            // the run as a person saw it
  std::string webp;           // the same pictures as an animated, lossless WebP
  std::string video;          // the same pictures as a video, .mp4 or .webm by its name
  VideoSize video_size;       // the video's frame
  std::string frame_times;    // a CSV line per presentation: the host time spent drawing it
};

struct HeadlessOptions {
  int32_t clock = 0;                       // the clock at start, hundredths since midnight
  int32_t frame_cs = 3;                    // hundredths the clock advances at every presentation, 1 or more
  int32_t frames = 300;                    // Esc goes down right before this frame-loop iteration
  bool realtime = false;                   // the clock runs with the host's time instead of by presentations
  bool timedemo = false;                   // the drawing times are kept for a timedemo's figures
  std::vector<input::ScriptEvent> events;  // in file order
  std::string input;                       // the script's file, which no output may be
  HeadlessOutputs outputs;
};

// A write that failed during the run: the run ends at once.
class OutputFailure final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A timedemo's figures, from the host time the program spent drawing each
// presentation (the times --frame-times writes).
struct TimedemoFigures {
  int32_t frames = 0;
  double seconds = 0;  // drawing them all
  double average = 0;  // frames per second over those seconds
  double minimum = 0;  // the slowest frame's, as frames per second
  double maximum = 0;  // the fastest frame's
  double low_1 = 0;    // the slowest 1 % of frames (at least one), as frames per second over their time
  double low_01 = 0;   // the slowest 0.1 %
};

// The figures of these drawing times in nanoseconds, which it sorts.
TimedemoFigures FiguresOfDrawingTimes(std::span<int64_t> nanoseconds);

class HeadlessHost final : public Host {
 public:
  explicit HeadlessHost(HeadlessOptions options);
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;
  ~HeadlessHost() override;  // outputs not yet put in place are removed

  // Opens every output (a temporary file beside it, or the FIFO or device
  // itself), so that an output that cannot be written is reported before
  // anything runs. Two outputs in one file, or an output that is the input,
  // are refused. On failure nothing is left behind and the message says
  // which file and why.
  bool open(std::string& error);

  // After the program has ended normally: writes the end-of-run outputs,
  // the final screen and palette and the height map's bytes (its block's
  // header left out). On failure no temporary file is left.
  bool finish(const platform::Surface& screen, const platform::Palette& palette, std::span<const uint8_t> height_map,
              std::string& error);

  // Puts every finished output in place, all or none; the earlier files are
  // kept aside until keep() or discard(), and the ending signals wait.
  bool move_into_place(std::string& error);
  // The outputs in place stay; the earlier files go.
  void keep();
  // Removes every output not yet kept; after move_into_place() the earlier
  // files come back.
  void discard();

  // Some output is the file standard output goes to (--raw /dev/stdout).
  bool shares_standard_output() const;

  // A failed write during the run throws OutputFailure: the run ends there.
  void present(const platform::Surface& screen, const platform::Palette& palette) override;
  int32_t time_of_day() override;
  void deliver(input::Input& input, const platform::Surface& screen, const platform::Palette& palette,
               int32_t iteration) override;
  void wait(input::Input& input, const platform::Surface& screen, const platform::Palette& palette) override;

  // The clock reading the run started from: the --clock value, or with the
  // host's clock its first reading (the one the terrain was seeded from).
  int32_t start_clock() const { return start_clock_.value_or(options_.clock); }
  int32_t presentations() const { return presentations_; }
  // Host time from the top of the first frame-loop iteration to the last presentation.
  double presentation_seconds() const;
  // With timedemo: the figures of the run's drawing times.
  TimedemoFigures timedemo_figures();

 private:
  void keep_picture(const platform::Surface& screen, const platform::Palette& palette);
  bool add_pending(std::string& error);  // the picture held back, to the GIF, the WebP and the video
  void tell_progress(bool last);         // the video's progress, on a terminal
  static constexpr std::size_t kOutputs = 11;
  static_assert(kOutputs <= Placement::kMost, "every output goes into place in one placement");
  std::array<OutputFile*, kOutputs> outputs();
  std::array<const OutputFile*, kOutputs> outputs() const;
  bool animating() const { return gif_ || webp_ || video_; }

  HeadlessOptions options_;
  int32_t clock_;
  std::optional<int32_t> start_clock_;
  std::size_t next_event_ = 0;
  int32_t presentations_ = 0;

  OutputFile raw_, heightmap_, heightmap_png_, mesh_, palette_, screen_, png_, gif_file_, webp_file_, video_file_,
      frame_times_;
  Placement placement_;
  std::string write_error_;  // why a write during the run failed

  // The GIF and the WebP show each presentation as it stood until the next
  // one, so one picture is held back: the screen as last seen, and its palette.
  std::unique_ptr<GifWriter> gif_;
  std::unique_ptr<WebpWriter> webp_;
  std::unique_ptr<VideoWriter> video_;
  std::chrono::steady_clock::time_point progress_at_{};  // when the video's progress was last told
  bool showing_progress_ = false;
  std::unique_ptr<platform::Surface> pending_;
  platform::Palette pending_palette_{};
  bool has_pending_ = false;

  // The presentation the PNG shows, kept when it is presented.
  std::unique_ptr<platform::Surface> png_screen_;
  platform::Palette png_palette_{};
  std::chrono::steady_clock::time_point first_reading_{};  // with --realtime
  bool loop_started_ = false;
  std::chrono::steady_clock::time_point loop_start_{};
  std::chrono::steady_clock::time_point last_presentation_{};

  // The frame times: the iteration being drawn, when the program last got
  // control back from the host (the end of a delivery or of a
  // presentation), and the lines not yet written, in storage made by open().
  int32_t iteration_ = 0;
  std::chrono::steady_clock::time_point drawing_since_{};
  std::unique_ptr<std::array<char, 64 * 1024>> frame_times_text_;
  std::vector<int64_t> drawing_ns_;  // with timedemo, room made by open() for the frames asked for
  std::size_t frame_times_length_ = 0;
};

}  // namespace flyover::host
