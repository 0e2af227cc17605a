// The headless host: a virtual machine with no window. Its clock advances only
// at presentations, its keyboard and mouse are driven by a script, and what the
// program drew goes to files. The same run repeated gives the same bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock_text.hpp"
#include "host/host.hpp"
#include "host/pictures.hpp"
#include "input/script.hpp"
#include "platform/machine.hpp"

namespace flyover::control {
struct Program;
}

namespace flyover::host {

// Where the outputs go; an empty path is an output not wanted.
struct HeadlessOutputs {
  std::string raw;        // every presented frame, 64,000 bytes each
  std::string heightmap;  // the 16,384 bytes of the height map at the end
  std::string palette;    // the 768 DAC bytes at the end
  std::string screen;     // the 64,000 bytes of the screen at the end
  std::string png;        // the final screen as a PNG, or presentation png_at
  int32_t png_at = 0;     // the presentation the PNG shows, counting from 1; 0 for the final screen
  std::string gif;        // the run as a person saw it
};

struct HeadlessOptions {
  int32_t clock = 0;                       // the virtual clock at start, hundredths since midnight
  int32_t frame_cs = 3;                    // hundredths the clock advances at every presentation, 1 or more
  int32_t frames = 300;                    // Esc goes down right before this frame-loop iteration
  bool realtime = false;                   // the host's clock instead of the virtual one
  std::vector<input::ScriptEvent> events;  // in file order
  HeadlessOutputs outputs;
};

class HeadlessHost final : public Host {
 public:
  explicit HeadlessHost(HeadlessOptions options);
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;
  ~HeadlessHost() override;  // outputs not yet put in place are removed

  // Creates a temporary file beside every output, so that an output that
  // cannot be written is reported before anything runs. On failure nothing is
  // left behind and the message says which file and why.
  bool open(std::string& error);

  // After the program has ended normally: writes the end-of-run outputs and
  // puts every output in place. On failure no temporary file is left.
  bool finish(const control::Program& program, std::string& error);

  // Removes every output not yet in place (a run that did not end normally).
  void discard();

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

 private:
  // One output written by this host: a temporary file beside its path until
  // the end of the run, then renamed into place.
  struct OutputFile {
    std::string path;
    std::string temporary;
    int fd = -1;
  };

  bool create(OutputFile& file, std::string& error);
  bool write(OutputFile& file, const uint8_t* data, std::size_t size);
  bool close(OutputFile& file, std::string& error);
  void remove(OutputFile& file);
  void keep_picture(const platform::Surface& screen, const platform::Palette& palette);

  HeadlessOptions options_;
  int32_t clock_;
  std::optional<int32_t> start_clock_;
  std::size_t next_event_ = 0;
  int32_t presentations_ = 0;

  OutputFile raw_, heightmap_, palette_, screen_;
  std::string raw_error_;  // the first failure to write a frame

  // The GIF shows each presentation as it stood until the next one, so one
  // picture is held back: the screen as last seen, and its palette.
  std::unique_ptr<GifWriter> gif_;
  std::unique_ptr<platform::Surface> pending_;
  platform::Palette pending_palette_{};
  bool has_pending_ = false;
  std::string gif_error_;

  // The presentation the PNG shows, kept when it is presented.
  std::unique_ptr<platform::Surface> png_screen_;
  platform::Palette png_palette_{};

  bool loop_started_ = false;
  std::chrono::steady_clock::time_point loop_start_{};
  std::chrono::steady_clock::time_point last_presentation_{};
};

}  // namespace flyover::host
