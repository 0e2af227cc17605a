// An animated, lossless WebP of a run, through libwebp's animation encoder:
// the pictures a GIF of the same run shows, each for its delay.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine.hpp"

namespace flyover::host {

class OutputFile;

// Pictures go to libwebp as they come; it keeps what it coded and the file
// is written whole by finish(), into an open output file that the caller
// puts in place. Every picture is shown through the palette of the first,
// as the GIF shows them; a picture the same as the one before only lengthens
// its stay.
class WebpWriter {
 public:
  WebpWriter() = default;
  WebpWriter(const WebpWriter&) = delete;
  WebpWriter& operator=(const WebpWriter&) = delete;
  ~WebpWriter();

  bool open(OutputFile& file, std::string& error);
  bool add(const platform::Surface& screen, const platform::Palette& palette, int delay_cs, std::string& error);
  bool finish(std::string& error);

 private:
  struct State;
  void drop();
  State* state_ = nullptr;
};

}  // namespace flyover::host
