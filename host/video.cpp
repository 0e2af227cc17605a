/*
 * Encodes palette pictures into an H.264 mp4 or a VP9 webm through FFmpeg. Opening builds the
 * container, encoder, scaler and lookup tables in one State; each added screen becomes RGB, then
 * YUV, then packets; finishing drains the encoder and writes the container's end. The container's
 * bytes come back through a callback into the caller's OutputFile, which must stay alive until the
 * State is dropped. A failure on the way drops the State, so a new open is needed before more
 * pictures.
 */
#include "host/video.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>

#include "host/file_in_place.hpp"
#include "host/pictures.hpp"
#include "platform/quoted.hpp"

namespace flyover::host {
namespace {

constexpr int kWidth = platform::kScreenWidth;
constexpr int kHeight = platform::kScreenHeight;
constexpr int kSmallest = 32;
constexpr int kLargest = 8192;
constexpr int kBufferBytes = 64 * 1024;  // what libavformat writes at a time

std::string AvReason(int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  if (av_strerror(code, text.data(), text.size()) != 0) return "FFmpeg error " + std::to_string(code);
  return text.data();
}

}  // namespace

// Only the part after the last slash counts, in lower case for ASCII letters, so "out/Clip.MP4" is
// an mp4. A name that is nothing but the ending, such as ".mp4", gives no format.
std::optional<VideoFormat> VideoFormatOf(std::string_view path) {
  std::string name(path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1));
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  auto ends = [&](std::string_view ending) {
    return name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
  };
  if (ends(".mp4")) return VideoFormat::kMp4;
  if (ends(".webm")) return VideoFormat::kWebm;
  return std::nullopt;
}

// Both numbers must use up their whole side of the first 'x': in "640x400x2" the second stops at
// the next 'x', short of the end, and the text is refused. A number too large for int fails
// through the error code. On failure the caller's size is left as it was.
bool ParseVideoSize(std::string_view text, VideoSize& size, std::string& error) {
  const std::size_t x = text.find('x');
  int w = 0;
  int h = 0;
  bool ok = x != std::string_view::npos && x > 0 && x + 1 < text.size();
  if (ok) {
    const auto a = std::from_chars(text.data(), text.data() + x, w);
    const auto b = std::from_chars(text.data() + x + 1, text.data() + text.size(), h);
    ok = a.ec == std::errc{} && a.ptr == text.data() + x && b.ec == std::errc{} && b.ptr == text.data() + text.size();
  }
  // The test of ok comes first because the indexing needs a character on each side of the 'x'.
  // from_chars itself would accept a minus sign.
  ok = ok && text[0] != '+' && text[0] != '-' && text[x + 1] != '+' && text[x + 1] != '-';
  // Even sides are needed because yuv420p keeps one colour sample for each two by two block of
  // pixels.
  ok = ok && w >= kSmallest && h >= kSmallest && w <= kLargest && h <= kLargest && w % 2 == 0 && h % 2 == 0;
  if (!ok) {
    error = "--video-size needs WIDTHxHEIGHT, each even and " + std::to_string(kSmallest) + ".." +
            std::to_string(kLargest) + ", not " + platform::QuotedForMessage(text);
    return false;
  }
  size = {w, h};
  return true;
}

// Everything one open video needs. The file is borrowed from the caller; the FFmpeg objects belong
// to the State and are released by drop.
struct VideoWriter::State {
  OutputFile* file = nullptr;
  std::string why;  // a failed write's reason, as the system tells it
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* rgb = nullptr;          // the picture through its palette, scaled to the frame
  std::vector<int> columns, rows;  // the screen's column and row under each of the frame's
  AVFrame* yuv = nullptr;          // scaled and converted, for the encoder
  AVPacket* packet = nullptr;
  bool header_written = false;
};

namespace {

// libavformat carries only an error number back to its caller, so the full reason is kept in the
// State, where the calling methods look for it before they describe the code.
int WritePacket(void* opaque, uint8_t* data, int size) {
  auto& s = *static_cast<VideoWriter::State*>(opaque);
  std::string error;
  if (s.file->write(data, static_cast<std::size_t>(size), error)) return size;
  s.why = error;
  return AVERROR(EIO);
}

// A request for the file's size is answered with -1, meaning unknown. The force flag is masked off
// because lseek knows only the plain whence values.
int64_t Seek(void* opaque, int64_t offset, int whence) {
  auto& s = *static_cast<VideoWriter::State*>(opaque);
  if (whence == AVSEEK_SIZE) return -1;
  const off_t at = ::lseek(s.file->fd(), static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

}  // namespace

// Releases without finishing: no packets are drained and no trailer is written. The I/O buffer
// goes before its context, which does not free it, and is taken from the context because
// libavformat may have replaced the one it was given. FFmpeg's free calls accept null, so a
// half-built State can be dropped too.
void VideoWriter::drop() {
  if (state_ == nullptr) return;
  State& s = *state_;
  if (s.format != nullptr) {
    if (s.format->pb != nullptr) {
      av_freep(&s.format->pb->buffer);
      avio_context_free(&s.format->pb);
    }
    avformat_free_context(s.format);
  }
  avcodec_free_context(&s.codec);
  sws_freeContext(s.scaler);
  av_frame_free(&s.rgb);
  av_frame_free(&s.yuv);
  av_packet_free(&s.packet);
  delete state_;
  state_ = nullptr;
}

VideoWriter::~VideoWriter() { drop(); }

// Any video still open is dropped unfinished first. The State lives on the heap because
// libavformat keeps its address for the callbacks.
bool VideoWriter::open(OutputFile& file, VideoFormat kind, VideoSize size, VideoTick tick, std::string& error) {
  drop();
  frames_ = 0;
  if (!file.is_open()) {
    error = CannotWrite(file.path(), "the file is not open");
    return false;
  }
  state_ = new State;
  State& s = *state_;
  s.file = &file;
  auto fail = [&](std::string_view what, int code) {
    error = CannotWrite(file.path(), std::string(what) + (code != 0 ? ": " + AvReason(code) : std::string()));
    drop();
    return false;
  };
  av_log_set_level(AV_LOG_QUIET);  // the failures come back as one line each

  const bool mp4 = kind == VideoFormat::kMp4;
  // A file written in place gets no seek callback, and this also decides the mp4 layout further
  // down.
  const bool seekable = !file.in_place();
  int code = avformat_alloc_output_context2(&s.format, nullptr, mp4 ? "mp4" : "webm", nullptr);
  if (code < 0) return fail("the video's container cannot be made", code);
  // The muxer goes back over the file by this name to put the index first.
  s.format->url = av_strdup(("file:" + file.written_path()).c_str());
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
  if (buffer != nullptr)
    s.format->pb = avio_alloc_context(buffer, kBufferBytes, 1, &s, nullptr, WritePacket, seekable ? Seek : nullptr);
  if (s.format->url == nullptr || s.format->pb == nullptr) {
    av_free(buffer);
    return fail("out of memory", 0);
  }
  s.format->pb->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;

  const AVCodec* encoder = avcodec_find_encoder_by_name(mp4 ? "libx264" : "libvpx-vp9");
  if (encoder == nullptr) return fail(mp4 ? "no H.264 encoder (libx264)" : "no VP9 encoder (libvpx)", 0);
  s.stream = avformat_new_stream(s.format, nullptr);
  s.codec = avcodec_alloc_context3(encoder);
  s.rgb = av_frame_alloc();
  s.yuv = av_frame_alloc();
  s.packet = av_packet_alloc();
  if (s.stream == nullptr || s.codec == nullptr || s.rgb == nullptr || s.yuv == nullptr || s.packet == nullptr)
    return fail("out of memory", 0);

  AVCodecContext& c = *s.codec;
  c.width = size.width;
  c.height = size.height;
  c.pix_fmt = AV_PIX_FMT_YUV420P;
  // Pictures are stamped 0, 1, 2 and so on in this unit: a tick of 1/25 gives picture 50 the time
  // of two seconds. The frame rate is its inverse.
  c.time_base = {std::clamp(tick.num, 1, 65535), std::clamp(tick.den, 1, 1000)};  // one tick a picture
  c.framerate = {c.time_base.den, c.time_base.num};
  c.sample_aspect_ratio = {1, 1};
  // These four fields only label the stream. The conversion itself is set on the scaler below, and
  // the two must agree or players show wrong colours.
  c.color_range = AVCOL_RANGE_MPEG;
  c.colorspace = AVCOL_SPC_BT709;
  c.color_primaries = AVCOL_PRI_BT709;
  c.color_trc = AVCOL_TRC_BT709;
  c.gop_size = 250;
  c.thread_count = 8;  // more only costs memory: the frames are small
  // Such containers hold the codec's parameters in their header rather than in the packets, and
  // the encoder must know this before it is opened.
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (mp4) {
    // crf 18: what viewers take for the pictures themselves.
    av_dict_set(&options, "crf", "18", 0);
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "profile", "high", 0);
  } else {
    // With a bit rate of zero, libvpx takes crf as a constant quality; any other rate would act as
    // a cap on it.
    c.bit_rate = 0;
    // libvpx's fastest: its "good" speed makes the file half the size in
    // six times the time.
    av_dict_set(&options, "crf", "20", 0);
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "row-mt", "1", 0);
  }
  {
    // The encoder's threads never take an ending signal.
    const EndingSignalsHeld held;
    code = avcodec_open2(s.codec, encoder, &options);
  }
  av_dict_free(&options);
  if (code < 0) return fail("the video encoder cannot start", code);
  // Copied only after the encoder is open, because opening it is what fills in the header data the
  // container needs.
  code = avcodec_parameters_from_context(s.stream->codecpar, s.codec);
  if (code < 0) return fail("the video encoder cannot start", code);
  // This is a request: writing the header may replace it with a unit the container prefers, so
  // packets are rescaled later.
  s.stream->time_base = c.time_base;
  s.stream->avg_frame_rate = c.framerate;

  s.rgb->format = AV_PIX_FMT_RGB24;
  s.rgb->width = size.width;
  s.rgb->height = size.height;
  s.yuv->format = AV_PIX_FMT_YUV420P;
  s.yuv->width = size.width;
  s.yuv->height = size.height;
  // The format and sides set above tell FFmpeg how much memory to allocate.
  if (av_frame_get_buffer(s.rgb, 0) < 0 || av_frame_get_buffer(s.yuv, 0) < 0) return fail("out of memory", 0);
  // Nearest neighbour: every pixel a sharp block, as the window shows it;
  // the frame's pixel (x, y) shows the screen's at (x * 320 / width,
  // y * 200 / height), its centre's.
  for (int x = 0; x < size.width; ++x) s.columns.push_back((2 * x + 1) * kWidth / (2 * size.width));
  // With a height of 400, rows 0 and 1 give 200/800 and 600/800, both 0, and row 2 gives 1000/800,
  // which is 1. The last, 799 * 200 / 800, is 199, so the table stays inside the screen.
  for (int y = 0; y < size.height; ++y) s.rows.push_back((2 * y + 1) * kHeight / (2 * size.height));
  // Then to yuv420p at the same size, each colour sample the mean of its
  // four pixels, BT.709 in the limited range players expect.
  s.scaler = sws_getContext(size.width, size.height, AV_PIX_FMT_RGB24, size.width, size.height, AV_PIX_FMT_YUV420P,
                            SWS_AREA | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
  if (s.scaler == nullptr) return fail("the picture cannot be converted for the encoder", 0);
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  // Full range in, limited range out, brightness unchanged, and contrast and saturation at 1.0 in
  // 16.16 fixed point.
  sws_setColorspaceDetails(s.scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

  AVDictionary* muxing = nullptr;
  // With seeking, the index is moved to the front once the video is complete. Without it, the mp4
  // is written as fragments, each starting at a key frame, so nothing already written has to
  // change.
  if (mp4) av_dict_set(&muxing, "movflags", seekable ? "+faststart" : "+frag_keyframe+empty_moov+default_base_moof", 0);
  code = avformat_write_header(s.format, &muxing);
  av_dict_free(&muxing);
  if (code < 0 && !s.why.empty()) {
    error = s.why;
    drop();
    return false;
  }
  if (code < 0) return fail("the video's header", code);
  s.header_written = true;
  return true;
}

namespace {

// Hands the frame (or, with null, the end) to the encoder and writes every
// packet it gives back; false with the reason.
bool Encode(VideoWriter::State& s, AVFrame* frame, std::string& why) {
  // One picture may yield no packet or several, so packets are taken until the encoder wants more
  // input (EAGAIN) or, after the null frame, has none left (EOF). Both count as success.
  int code = 0;
  {
    const EndingSignalsHeld held;
    code = avcodec_send_frame(s.codec, frame);
  }
  while (code >= 0) {
    code = avcodec_receive_packet(s.codec, s.packet);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
    if (code < 0) break;
    // From picture ticks to the container's unit: at 1/25 a tick, picture 3 becomes 120 in webm's
    // milliseconds.
    av_packet_rescale_ts(s.packet, s.codec->time_base, s.stream->time_base);
    s.packet->stream_index = s.stream->index;
    // The muxer takes over the packet's data and leaves it blank, ready for the next round.
    code = av_interleaved_write_frame(s.format, s.packet);
  }
  why = !s.why.empty() ? s.why : "the video encoder failed: " + AvReason(code);
  return false;
}

}  // namespace

bool VideoWriter::add(const platform::Surface& screen, const platform::Palette& palette, std::string& error) {
  if (state_ == nullptr) {
    error = "cannot add a picture: no video is open";
    return false;
  }
  State& s = *state_;
  std::array<uint8_t, 768> colours{};
  // Done afresh for each picture, as the palette comes with it. The table holds 256 colours of
  // three bytes, so pixel value 5 finds its colour at bytes 15 to 17.
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = Expand6(palette.rgb[i]);
  const int width = s.rgb->width;
  for (int y = 0; y < s.rgb->height; ++y) {
    // Rows are found by linesize, which may exceed three bytes a pixel because FFmpeg pads rows
    // for alignment.
    uint8_t* row = s.rgb->data[0] + static_cast<std::ptrdiff_t>(y) * s.rgb->linesize[0];
    const uint8_t* from = screen.pixels.data() + static_cast<std::size_t>(s.rows[static_cast<std::size_t>(y)]) * kWidth;
    for (int x = 0; x < width; ++x)
      std::memcpy(row + x * 3, &colours[std::size_t{from[s.columns[static_cast<std::size_t>(x)]]} * 3], 3);
  }
  std::string why;
  // The encoder may still hold a reference to the previous picture's buffer; this gives the frame
  // a buffer of its own before it is overwritten.
  bool ok = av_frame_make_writable(s.yuv) >= 0;
  ok = ok && sws_scale(s.scaler, s.rgb->data, s.rgb->linesize, 0, s.rgb->height, s.yuv->data, s.yuv->linesize) > 0;
  if (!ok) why = "the picture cannot be scaled";
  s.yuv->pts = frames_;
  ok = ok && Encode(s, s.yuv, why);
  if (!ok) {
    error = s.why.empty() ? CannotWrite(s.file->path(), why) : why;
    drop();
    return false;
  }
  ++frames_;
  return true;
}

// The order matters: the encoder's delayed packets must reach the muxer before the trailer closes
// the container. The State is dropped on success and failure alike, while the file stays with the
// caller.
bool VideoWriter::finish(std::string& error) {
  if (state_ == nullptr) {
    error = "cannot finish a video: none is open";
    return false;
  }
  State& s = *state_;
  std::string why;
  bool ok = frames_ > 0;
  if (!ok) why = "no pictures to write";
  ok = ok && Encode(s, nullptr, why);
  if (ok) {
    const int code = av_write_trailer(s.format);
    if (code < 0) {
      ok = false;
      why = !s.why.empty() ? s.why : "the video's end: " + AvReason(code);
    }
  }
  // The last bytes may still sit in the I/O buffer. The flush returns nothing, so a write that
  // fails here shows only in the reason kept by the callback.
  if (ok) avio_flush(s.format->pb);
  if (ok && !s.why.empty()) {
    ok = false;
    why = s.why;
  }
  // A reason that already starts this way is passed on as it stands, so the phrase is not put in
  // front twice.
  if (!ok) error = why.rfind("cannot write ", 0) == 0 ? why : CannotWrite(s.file->path(), why);
  drop();
  return ok;
}

}  // namespace flyover::host
