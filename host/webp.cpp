#include "host/webp.hpp"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "host/file_in_place.hpp"
#include "host/pictures.hpp"

namespace flyover::host {
namespace {

constexpr int kWidth = platform::kScreenWidth;
constexpr int kHeight = platform::kScreenHeight;
// libwebp's lossless effort, 0..9. On the tours: 3 gives 0.55 to 0.66 of the
// GIF in about 7 ms a picture; 5 and 7 save under a percent for more time,
// 9 takes a hundred times as long.
constexpr int kEffort = 3;

// libwebp's words for a failed encoding.
const char* EncodingReason(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory while encoding the WebP";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "a picture's size the WebP cannot hold";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "the WebP would be larger than the format holds (4 GiB)";
    default:
      return "the WebP encoder failed";
  }
}

}  // namespace

struct WebpWriter::State {
  OutputFile* file = nullptr;
  WebPAnimEncoder* encoder = nullptr;
  WebPConfig config{};
  WebPPicture picture{};
  bool started = false;
  std::array<uint32_t, 256> colours{};  // the first palette, as ARGB
  int64_t time_ms = 0;                  // when the next picture is shown
};

void WebpWriter::drop() {
  if (state_ == nullptr) return;
  WebPPictureFree(&state_->picture);
  if (state_->encoder != nullptr) WebPAnimEncoderDelete(state_->encoder);
  delete state_;
  state_ = nullptr;
}

WebpWriter::~WebpWriter() { drop(); }

bool WebpWriter::open(OutputFile& file, std::string& error) {
  drop();
  if (!file.is_open()) {
    error = CannotWrite(file.path(), "the file is not open");
    return false;
  }
  auto* s = new State;
  state_ = s;
  s->file = &file;

  WebPAnimEncoderOptions options;
  bool ok = WebPAnimEncoderOptionsInit(&options) != 0;
  options.anim_params.loop_count = 0;  // for ever, as the GIF
  options.anim_params.bgcolor = 0xFF000000u;
  // Each picture coded every way the encoder knows (whole or the changed
  // part, laid over or in place), the smallest kept; no key frames.
  options.minimize_size = 1;
  options.allow_mixed = 0;
  ok = ok && WebPConfigInit(&s->config) != 0 && WebPConfigLosslessPreset(&s->config, kEffort) != 0;
  s->config.exact = 1;
  ok = ok && WebPValidateConfig(&s->config) != 0 && WebPPictureInit(&s->picture) != 0;
  s->picture.use_argb = 1;
  s->picture.width = kWidth;
  s->picture.height = kHeight;
  ok = ok && WebPPictureAlloc(&s->picture) != 0;
  if (ok) s->encoder = WebPAnimEncoderNew(kWidth, kHeight, &options);
  if (!ok || s->encoder == nullptr) {
    error = CannotWrite(file.path(), "the WebP encoder could not be set up");
    drop();
    return false;
  }
  return true;
}

bool WebpWriter::add(const platform::Surface& screen, const platform::Palette& palette, int delay_cs,
                     std::string& error) {
  if (state_ == nullptr) {
    error = "cannot add a picture: no WebP is open";
    return false;
  }
  State& s = *state_;
  if (!s.started) {
    for (std::size_t i = 0; i < s.colours.size(); ++i)
      s.colours[i] = 0xFF000000u | uint32_t{Expand6(palette.rgb[i * 3])} << 16 |
                     uint32_t{Expand6(palette.rgb[i * 3 + 1])} << 8 | uint32_t{Expand6(palette.rgb[i * 3 + 2])};
    s.started = true;
  }
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* from = screen.pixels.data() + static_cast<std::size_t>(y) * kWidth;
    uint32_t* to = s.picture.argb + static_cast<std::ptrdiff_t>(y) * s.picture.argb_stride;
    std::transform(from, from + kWidth, to, [&](uint8_t index) { return s.colours[index]; });
  }
  if (WebPAnimEncoderAdd(s.encoder, &s.picture, static_cast<int>(s.time_ms), &s.config) == 0) {
    error = CannotWrite(s.file->path(), EncodingReason(s.picture.error_code));
    drop();
    return false;
  }
  // Each picture starts on the millisecond the GIF's delays put it.
  s.time_ms += int64_t{std::max(delay_cs, 0)} * 10;
  if (s.time_ms > 0x7FFFFFFF) {
    error = CannotWrite(s.file->path(), "the run is longer than a WebP's clock holds (24 days)");
    drop();
    return false;
  }
  return true;
}

bool WebpWriter::finish(std::string& error) {
  if (state_ == nullptr) {
    error = "cannot finish a WebP: none is open";
    return false;
  }
  State& s = *state_;
  bool ok = s.started;
  if (!ok) error = CannotWrite(s.file->path(), "no pictures to write");
  WebPData data;
  WebPDataInit(&data);
  if (ok && (WebPAnimEncoderAdd(s.encoder, nullptr, static_cast<int>(s.time_ms), nullptr) == 0 ||
             WebPAnimEncoderAssemble(s.encoder, &data) == 0)) {
    const char* why = WebPAnimEncoderGetError(s.encoder);
    error = CannotWrite(s.file->path(), why != nullptr && *why != '\0' ? why : "the WebP encoder failed");
    ok = false;
  }
  ok = ok && s.file->write(data.bytes, data.size, error);
  WebPDataClear(&data);
  drop();
  return ok;
}

}  // namespace flyover::host
