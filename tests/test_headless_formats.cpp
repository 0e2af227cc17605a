// One run of flyover-headless with every format it writes, each output
// decoded back by a decoder of its own and compared with the pictures the
// GIF shows (the run as a person saw it) or with the height map's bytes.
#include <gtest/gtest.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#include <png.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/gif_read.hpp"
#include "support/headless_run.hpp"

namespace flyover {
namespace {

using testing::HeadlessRun;
using testing::Outcome;
using testing::ReadAll;

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr std::size_t kPixels = kWidth * kHeight;

// Pictures as 8-bit red, green, blue, with the time each starts, in ms.
struct Shown {
  std::vector<std::vector<uint8_t>> rgb;
  std::vector<int64_t> start_ms;
};

// What a viewer of the GIF shows, through its global colour map.
Shown GifShown(const std::string& path) {
  const testing::Gif gif = testing::ReadGif(path);
  Shown shown;
  int64_t at = 0;
  for (std::size_t k = 0; k < gif.pictures.size() && gif.colours.size() == 768; ++k) {
    std::vector<uint8_t> rgb(kPixels * 3);
    for (std::size_t i = 0; i < kPixels; ++i) {
      const auto index = static_cast<uint8_t>(gif.pictures[k][i]);
      std::copy_n(&gif.colours[index * 3u], 3, &rgb[i * 3]);
    }
    shown.rgb.push_back(std::move(rgb));
    shown.start_ms.push_back(at);
    at += gif.delays[k] * 10;
  }
  return shown;
}

// The WebP's frames through libwebp's demuxer and decoder.
Shown ReadWebp(const std::string& path, int& loops) {
  Shown shown;
  const std::string bytes = ReadAll(path);
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) return shown;
  WebPAnimInfo info{};
  WebPAnimDecoderGetInfo(decoder, &info);
  loops = static_cast<int>(info.loop_count);
  int64_t start = 0;
  while (info.canvas_width == kWidth && info.canvas_height == kHeight && WebPAnimDecoderHasMoreFrames(decoder)) {
    uint8_t* rgba = nullptr;
    int end = 0;
    if (!WebPAnimDecoderGetNext(decoder, &rgba, &end)) break;
    std::vector<uint8_t> rgb(kPixels * 3);
    for (std::size_t i = 0; i < kPixels; ++i) {
      for (std::size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = rgba[i * 4 + c];
      if (rgba[i * 4 + 3] != 255) rgb[i * 3] ^= 1;  // a see-through pixel shows what is under the page
    }
    shown.rgb.push_back(std::move(rgb));
    shown.start_ms.push_back(start);
    start = end;
  }
  WebPAnimDecoderDelete(decoder);
  return shown;
}

// A little-endian word of a file.
uint32_t Word(const std::string& bytes, std::size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

// A video's frames decoded by FFmpeg's libraries and scaled back to 320x200
// by area, with the time each starts; the codec's name.
Shown ReadVideo(const std::string& path, std::string& codec_name) {
  Shown shown;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return shown;
  const AVCodec* decoder = nullptr;
  const int index = avformat_find_stream_info(format, nullptr) >= 0
                        ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0)
                        : -1;
  AVCodecContext* codec = index >= 0 ? avcodec_alloc_context3(decoder) : nullptr;
  if (codec != nullptr && avcodec_parameters_to_context(codec, format->streams[index]->codecpar) >= 0 &&
      avcodec_open2(codec, decoder, nullptr) >= 0) {
    codec_name = decoder->name;
    const AVRational base = format->streams[index]->time_base;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    auto take = [&] {
      while (avcodec_receive_frame(codec, frame) >= 0) {
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                      kWidth, kHeight, AV_PIX_FMT_RGB24,
                                      SWS_AREA | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        const int* coefficients =
            sws_getCoefficients(frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
        sws_setColorspaceDetails(scaler, coefficients, frame->color_range == AVCOL_RANGE_JPEG, coefficients, 1, 0,
                                 1 << 16, 1 << 16);
        std::vector<uint8_t> rgb(kPixels * 3);
        uint8_t* planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
        int strides[4] = {kWidth * 3, 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        shown.rgb.push_back(std::move(rgb));
        shown.start_ms.push_back(av_rescale_q(frame->best_effort_timestamp, base, {1, 1000}));
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index && avcodec_send_packet(codec, packet) >= 0) take();
      av_packet_unref(packet);
    }
    avcodec_send_packet(codec, nullptr);
    take();
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return shown;
}

// Peak signal to noise in dB over red, green and blue.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

// Where a top-level MP4 box of this type starts; npos when there is none.
std::size_t Mp4Box(const std::string& bytes, std::string_view type) {
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    const uint32_t size = __builtin_bswap32(Word(bytes, at));
    if (bytes.compare(at + 4, 4, type) == 0) return at;
    if (size < 8) break;
    at += size;
  }
  return std::string::npos;
}

// The first GIF picture the other shows differently at the moment it starts
// (a picture the same as the one before may be one longer picture there);
// -1 when they show the same, -2 when the other has no pictures.
int FirstPictureShownOtherwise(const Shown& gif, const Shown& other) {
  if (other.rgb.empty()) return -2;
  std::size_t j = 0;
  for (std::size_t k = 0; k < gif.rgb.size(); ++k) {
    while (j + 1 < other.start_ms.size() && other.start_ms[j + 1] <= gif.start_ms[k]) ++j;
    if (other.start_ms[j] > gif.start_ms[k] || other.rgb[j] != gif.rgb[k]) return static_cast<int>(k);
  }
  return j + 1 == other.rgb.size() ? -1 : static_cast<int>(gif.rgb.size());
}

// The height a model's vertex at map cell (x, y) must have: water at its level.
float ShownHeight(const std::string& map, int x, int y) {
  const int h = static_cast<uint8_t>(map[static_cast<std::size_t>((y & 127) * 128 + (x & 127))]);
  return static_cast<float>(std::max(h, 80)) / 6.0f;
}

// The vertices of a .glb's one mesh, read by the chunk lengths and the
// buffer views its JSON gives (the layout this program writes).
struct GlbMesh {
  std::string json;
  std::vector<float> positions, normals;
  std::size_t indices = 0;
};

GlbMesh ReadGlb(const std::string& bytes) {
  GlbMesh mesh;
  if (bytes.size() < 20 || Word(bytes, 0) != 0x46546C67u || Word(bytes, 4) != 2 || Word(bytes, 8) != bytes.size())
    return mesh;
  const uint32_t json_length = Word(bytes, 12);
  if (Word(bytes, 16) != 0x4E4F534Au || 20 + json_length + 8 > bytes.size()) return mesh;
  mesh.json = bytes.substr(20, json_length);
  const std::size_t bin = 20 + json_length + 8;
  if (Word(bytes, 20 + json_length + 4) != 0x004E4942u) return mesh;
  constexpr std::size_t kVertices = 129 * 129;
  if (bytes.size() < bin + 3 * kVertices * 12) return mesh;
  mesh.positions.resize(kVertices * 3);
  mesh.normals.resize(kVertices * 3);
  std::memcpy(mesh.positions.data(), bytes.data() + bin, kVertices * 12);
  std::memcpy(mesh.normals.data(), bytes.data() + bin + kVertices * 12, kVertices * 12);
  mesh.indices = (bytes.size() - bin - 3 * kVertices * 12) / 2;
  return mesh;
}

// The first vertex of the 129x129 tile (x fastest) whose height is not the
// map's, -1 when all are; positions as x, height, row.
long FirstWrongVertex(const std::vector<float>& xyz, const std::string& map) {
  if (xyz.size() != 129 * 129 * 3) return 0;
  for (std::size_t v = 0; v < 129 * 129; ++v) {
    const int x = static_cast<int>(v % 129);
    const int y = static_cast<int>(v / 129);
    if (xyz[v * 3] != static_cast<float>(x) || xyz[v * 3 + 2] != static_cast<float>(y) ||
        std::fabs(xyz[v * 3 + 1] - ShownHeight(map, x, y)) > 1e-4f)
      return static_cast<long>(v);
  }
  return -1;
}

// A frame for every picture of the GIF, each starting when it does and at
// least 30 dB from it (the colour conversion to yuv420p alone costs some).
void ExpectTheSamePictures(const Shown& gif, const Shown& video) {
  ASSERT_EQ(video.rgb.size(), gif.rgb.size());
  double worst = 99;
  for (std::size_t k = 0; k < gif.rgb.size(); ++k) {
    EXPECT_EQ(video.start_ms[k], gif.start_ms[k]) << "frame " << k;
    worst = std::min(worst, Psnr(gif.rgb[k], video.rgb[k]));
  }
  EXPECT_GE(worst, 30.0) << "the worst frame's PSNR, dB";
}

class HeadlessFormats : public HeadlessRun {
 protected:
  // A model of the start-up landscape.
  std::string Mesh(const std::string& name) {
    const Outcome o = run({"--clock", "12:00:00.50", "--frames", "0", "--heightmap", at("map"), "--mesh", at(name)});
    EXPECT_EQ(o.status, 0) << o.err;
    return ReadAll(at(name));
  }
};

TEST_F(HeadlessFormats, EveryFormatOfOneRunDecodesBackToItsPicturesOrHeights) {
  // Textured, through the tour's turns and a fire sequence: frames that
  // change little and frames that change whole.
  std::vector<std::string> args = {
      "--clock",    "12:00:00.50", "--frames", "60",
      "--frame-cs", "4",           "--input",  std::string(FLYOVER_TEST_DATA) + "/tour.txt"};
  // Every output at once: they all go into place together.
  for (const char* output : {"gif", "webp", "video", "heightmap", "heightmap-png", "mesh", "raw", "palette", "screen",
                             "png", "frame-times"}) {
    const std::string name = output;
    args.push_back("--" + name);
    args.push_back(at(name == "mesh"        ? "land.glb"
                      : name == "heightmap" ? "map"
                      : name == "video"     ? "run.mp4"
                                            : "run." + name));
  }
  args.insert(args.end(), {"--", "2"});
  const Outcome o = run(args);
  ASSERT_EQ(o.status, 0) << o.err;
  const Shown gif = GifShown(at("run.gif"));
  ASSERT_GT(gif.rgb.size(), 60u);
  const std::string map = ReadAll(at("map"));
  ASSERT_EQ(map.size(), 16384u);

  struct Format {
    const char* name;
    std::function<void()> check;
  };
  const Format formats[] = {
      {"webp",
       [&] {
         int loops = -1;
         const Shown webp = ReadWebp(at("run.webp"), loops);
         EXPECT_EQ(FirstPictureShownOtherwise(gif, webp), -1) << webp.rgb.size() << " pictures";
         EXPECT_EQ(loops, 0) << "plays for ever, as the GIF";
         EXPECT_LT(webp.rgb.size(), gif.rgb.size()) << "a picture the same as the one before lengthens its stay";
         EXPECT_LE(std::filesystem::file_size(at("run.webp")) * 10, std::filesystem::file_size(at("run.gif")) * 7);
       }},
      {"mp4",
       [&] {
         std::string codec;
         const Shown video = ReadVideo(at("run.mp4"), codec);
         EXPECT_EQ(codec, "h264");
         ExpectTheSamePictures(gif, video);
         const std::string file = ReadAll(at("run.mp4"));
         EXPECT_LT(Mp4Box(file, "moov"), Mp4Box(file, "mdat")) << "the index first, to play while it downloads";
       }},
      {"webm",
       [&] {
         const Outcome webm = run({"--clock", "12:00:00.50", "--frames", "60", "--frame-cs", "4", "--input",
                                   std::string(FLYOVER_TEST_DATA) + "/tour.txt", "--video", at("run.webm"),
                                   "--video-size", "1280x960", "--", "2"});
         ASSERT_EQ(webm.status, 0) << webm.err;
         std::string codec;
         ExpectTheSamePictures(gif, ReadVideo(at("run.webm"), codec));
         EXPECT_EQ(codec, "vp9");
       }},
      {"heightmap-png",
       [&] {
         png_image image{};
         image.version = PNG_IMAGE_VERSION;
         ASSERT_TRUE(png_image_begin_read_from_file(&image, at("run.heightmap-png").c_str())) << image.message;
         EXPECT_EQ(image.format, PNG_FORMAT_GRAY) << "8-bit grey, no palette";
         ASSERT_EQ(image.width * image.height, 16384u);
         std::string grey(16384, '\0');
         ASSERT_TRUE(png_image_finish_read(&image, nullptr, grey.data(), 128, nullptr)) << image.message;
         EXPECT_TRUE(grey == map) << "the grey values are the height map's bytes";
         const std::string file = ReadAll(at("run.heightmap-png"));
         std::string chunk = "tEXtTerrain clock";
         chunk.push_back('\0');
         chunk += "12:00:00.50";
         EXPECT_NE(file.find(chunk), std::string::npos) << "the clock in a text chunk";
       }},
      {"glb",
       [&] {
         const GlbMesh mesh = ReadGlb(ReadAll(at("land.glb")));
         EXPECT_EQ(FirstWrongVertex(mesh.positions, map), -1);
         EXPECT_EQ(mesh.indices, 128u * 128 * 6) << "two triangles a cell";
         for (std::size_t v = 0; v + 2 < mesh.normals.size(); v += 3) {
           const float* n = &mesh.normals[v];
           ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f) << "normal " << v / 3;
           ASSERT_GT(n[1], 0.0f) << "normal " << v / 3 << " points up";
         }
         EXPECT_NE(mesh.json.find("\"terrainClock\":\"12:00:00.50\""), std::string::npos) << mesh.json;
       }},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.name);
    f.check();
  }
}

TEST_F(HeadlessFormats, AnObjHoldsTheLandscapeWithItsColours) {
  const std::string obj = Mesh("land.obj");
  const std::string map = ReadAll(at("map"));
  std::istringstream lines(obj);
  std::vector<float> xyz;
  std::size_t faces = 0;
  std::size_t normals = 0;
  bool coloured = true;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "v") {
      float v[6] = {};
      for (float& f : v) words >> f;
      coloured = coloured && !words.fail() && std::all_of(v + 3, v + 6, [](float c) { return c >= 0 && c <= 1; });
      xyz.insert(xyz.end(), v, v + 3);
    }
    normals += kind == "vn";
    faces += kind == "f";
  }
  EXPECT_EQ(FirstWrongVertex(xyz, map), -1);
  EXPECT_TRUE(coloured) << "each vertex has red, green and blue, 0..1";
  EXPECT_EQ(normals, 129u * 129);
  EXPECT_EQ(faces, 128u * 128 * 2);
  EXPECT_NE(obj.find("terrain clock 12:00:00.50"), std::string::npos);
}

TEST_F(HeadlessFormats, AnStlIsOneClosedSolidWhoseTopIsTheLandscape) {
  const std::string stl = Mesh("land.stl");
  const std::string map = ReadAll(at("map"));
  ASSERT_GE(stl.size(), 84u);
  const uint32_t triangles = Word(stl, 80);
  ASSERT_EQ(stl.size(), 84 + std::size_t{triangles} * 50);
  // The highest point over each vertex of the tile, z up, y the rows turned.
  std::vector<float> top(129 * 129, -1);
  for (uint32_t k = 0; k < triangles; ++k)
    for (int corner = 0; corner < 3; ++corner) {
      float p[3];
      std::memcpy(p, stl.data() + 84 + k * 50 + 12 + corner * 12, sizeof p);
      const auto x = static_cast<std::size_t>(p[0]);
      const auto y = static_cast<std::size_t>(128 - p[1]);
      if (x <= 128 && y <= 128) top[y * 129 + x] = std::max(top[y * 129 + x], p[2]);
    }
  std::vector<float> xyz;
  for (std::size_t v = 0; v < top.size(); ++v)
    xyz.insert(xyz.end(), {static_cast<float>(v % 129), top[v], static_cast<float>(v / 129)});
  EXPECT_EQ(FirstWrongVertex(xyz, map), -1);

  // admesh: one part, every edge shared, no facet the wrong way round.
  const std::string command = "admesh " + at("land.stl") + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string report;
  for (int c; (c = std::fgetc(pipe)) != EOF;) report += static_cast<char>(c);
  ASSERT_EQ(::pclose(pipe), 0) << report;
  for (const char* line :
       {"Number of parts       :     1", "Facets with 1 disconnected edge  :     0", "Degenerate facets     :     0",
        "Facets reversed       :     0", "Backwards edges       :     0"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  const std::size_t volume = report.find("Volume   :");
  ASSERT_NE(volume, std::string::npos) << report;
  EXPECT_GT(std::stod(report.substr(volume + 10)), 0) << "outward facing";
}

TEST_F(HeadlessFormats, AModelOrVideoNamedOtherwiseOrABadSizeIsAUsageError) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--mesh", at("land.ply")}, "--mesh needs a name ending .glb, .obj or .stl, not " + at("land.ply")},
      {{"--video", at("run.avi")}, "--video needs a name ending .mp4 or .webm, not " + at("run.avi")},
      {{"--video", at(".mp4")}, "--video needs a name ending .mp4 or .webm, not " + at(".mp4")},
      {{"--video-size", "1281x960"}, "--video-size needs WIDTHxHEIGHT, each even and 32..8192, not \"1281x960\""},
      {{"--video-size", "16x16"}, "--video-size needs WIDTHxHEIGHT, each even and 32..8192, not \"16x16\""},
      {{"--video-size", "1280x+960"}, "--video-size needs WIDTHxHEIGHT, each even and 32..8192, not \"1280x+960\""},
      {{"--video-size", "1280"}, "--video-size needs WIDTHxHEIGHT, each even and 32..8192, not \"1280\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--frames", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 2) << c.message;
    EXPECT_EQ(o.err, "flyover-headless: " + c.message + "\nTry 'flyover-headless --help'.\n");
    EXPECT_TRUE(files().empty());
  }
}

}  // namespace
}  // namespace flyover
