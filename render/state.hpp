// The renderer's state: plain structs of fixed arrays, owned by the program
// and passed by reference (the off-screen frame, the texture, the projected
// patch and the view trigonometry, the bands' lasting state). A frame is
// drawn from the view, the tables, the height map and the ripples alone.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/machine.hpp"
#include "render/workers.hpp"

namespace flyover::render {

inline constexpr int kPatchHalf = 31;
inline constexpr int kPatchSide = 2 * kPatchHalf + 1;           // 63
inline constexpr int kPatchVertices = kPatchSide * kPatchSide;  // 3969
inline constexpr int16_t CULLED = -32000;

// Vertex (dr, dc) at (dr + 31) + 63 (dc + 31): dr varies fastest.
constexpr int PatchIndex(int dr, int dc) { return (dr + kPatchHalf) + kPatchSide * (dc + kPatchHalf); }

struct Projection {
  std::array<int16_t, kPatchVertices> ProjX{};
  std::array<int16_t, kPatchVertices> ProjY{};
  std::array<int16_t, kPatchVertices> WaterFlag{};
  float SinPitch = 0, CosPitch = 0, SinYaw = 0, CosYaw = 0;
};

// A run of rows of the patch for one drawing thread, row by row: vertex
// (dr, dc) at (dr - first) * kPatchRowStride + dc + 31. The x and y of the
// last column of a row's stride are not part of the patch.
inline constexpr int kPatchRowStride = 64;
inline constexpr int kMaxPatchRows = kPatchHalf + 2;  // dr -1..31: the most one thread projects at once
struct PatchRows {
  int16_t first = 0, count = 0;
  alignas(16) std::array<int16_t, kMaxPatchRows * kPatchRowStride> x{}, y{}, water{};
  std::size_t place(int dr, int dc) const {
    return static_cast<std::size_t>((dr - first) * kPatchRowStride + dc + kPatchHalf);
  }
  int16_t at(const std::array<int16_t, kMaxPatchRows * kPatchRowStride>& grid, int dr, int dc) const {
    return grid[place(dr, dc)];
  }
};

// The box of every cell of the patch as it lies on the frame, formed before
// the painter's loop of the box modes: cell (dc, dr), -30..30 each, at
// PatchIndex(dr, dc), from its corners V0..V3 as ReadCell reads them. Where
// nothing is drawn (a culled corner, or the box wholly off the frame) left is
// 1 and right 0; otherwise the box is clipped to the frame's sides, and top
// and bottom to its rows. Formed for the triangles instead, it is what the
// cell's two triangles can reach: the box widened by the columns an edge
// runs on past its vertices (2 for a flat edge; a textured one never further
// than the cell is wide), and the whole frame for a cell with a corner whose
// sums can wrap (beyond kTame); the triangles' painters only ask whether a
// cell reaches the frame at all.
struct CellBoxes {
  alignas(16) std::array<int16_t, kPatchVertices> left{}, right{}, top{}, bottom{};
};

// The off-screen frame in block form: reserved as 32,002 words.
struct Frame {
  alignas(2) std::array<uint8_t, platform::BlockBytes(platform::kScreenWidth, platform::kScreenHeight)> FrameBuffer{};
  uint8_t* pixels() { return FrameBuffer.data() + platform::kBlockHeaderBytes; }
  const uint8_t* pixels() const { return FrameBuffer.data() + platform::kBlockHeaderBytes; }
};

struct TextureBlock {
  std::array<uint8_t, platform::BlockBytes(16, 16)> Texture{};
  // Texel (u, v) at (v AND 15) * 16 + (u AND 15) after the header.
  uint8_t texel(int u, int v) const {
    return Texture[platform::kBlockHeaderBytes + static_cast<std::size_t>((v & 15) * 16 + (u & 15))];
  }
};

// What a texture holds, looked at once before its triangles are drawn: the
// texture painted at start-up is one value on texel row 0 and column 0 and
// another everywhere else, and its spans are then drawn as runs of two
// colours. Any other texture is drawn texel by texel.
struct TextureKind {
  bool border = false;  // texel (u, v) is `zero` when u or v AND 15 is 0, else `rest`
  uint8_t zero = 0, rest = 0;
};

// Where the eye is and what is drawn: the camera's cell and height, its pitch
// and heading (angle steps, 0..255), the drawing mode and the map overlay.
struct View {
  int16_t CellX = 0, CellY = 0;
  int16_t CamZ = 0;
  int16_t Pitch = 0, Yaw = 0;
  int16_t RenderMode = 0;
  bool MapVisible = false;
};

// What the ground is drawn as, from the program's drawing mode: 1 flat
// triangles, 2 textured triangles, anything else boxes. Turned into this
// once per frame; the painters are chosen by it (painters.hpp).
enum class Ground : uint8_t { Boxes, Flat, Textured };
constexpr Ground GroundOf(int16_t render_mode) {
  return render_mode == 1 ? Ground::Flat : (render_mode == 2 ? Ground::Textured : Ground::Boxes);
}

// The rows a rasteriser may write, a window within the frame: rows above it
// are stepped through as if above the frame, the first row below it ends the
// shape. Drawing every shape once per window, windows tiling the frame,
// writes exactly what drawing it once over the whole frame writes.
struct RowWindow {
  int16_t first = 0, last = platform::kScreenHeight - 1;
};

// One cell as DrawCell reads it from the projection: its four corners V0..V3
// and its colour.
struct CellCorners {
  std::array<int16_t, 4> x, y;
  int16_t colour;
};

// The threaded painter: the frame cut into horizontal bands, one band per
// drawing thread, each drawing every cell that reaches into it in painter's
// order, so that each pixel keeps its last writer. The list of cells is
// built on the threads too, in as many pieces as there are bands (runs of
// ring rows, far to near), each from the rows of the patch its cells read,
// projected (or copied) by the thread that lists it; a band draws what each
// piece binned for it, piece by piece, reading the corners from the piece's
// rows. Everything is made at start-up; a frame only fills the arrays.
inline constexpr int kMaxCellDraws = 4 * kPatchHalf * kPatchHalf;  // PaintCells' calls at most

// Where the bands lie, kept from frame to frame: cut by what the rows took.
struct BandCut {
  int count = 1;
  std::array<int16_t, kMaxThreads + 1> first_row{};        // band b: rows first_row[b] .. first_row[b + 1] - 1
  std::array<uint8_t, platform::kScreenHeight> band_of{};  // the band of each row
  std::array<float, platform::kScreenHeight> row_cost{};   // what a row took lately, for the next cut
};

// Bands or the caller alone, whichever made frames faster lately: now and
// then a frame is painted the other way, to keep both figures current. What
// counts is the whole frame, from one paint to the next, since waiting
// workers also cost the rest of the frame something.
struct BandChoice {
  int32_t frames = 0;      // since the last untimed one (a box frame): the frame before is timed when > 0
  int32_t until_try = 16;  // frames until the other way is tried
  bool banded = true;      // the faster way lately
  bool choose = true;      // false: banded every frame
  bool last_banded = true;
  bool last_timed = true;  // false for the first frame of a try of the bands, which only warms them up
  bool trying = false;     // the frame before began a try of the bands: this one is timed
  std::chrono::steady_clock::time_point last_start{};
  std::array<float, 2> frame_ns{};  // the caller alone, banded; 0 until timed
};

// What the tasks of a round write: each band's list of cells, each piece's
// counts and rows of the patch, what each band took.
struct BandWork {
  // Per band: the cells reaching it, piece p's from piece p's start on, each
  // as its place in the piece's rows and its colour.
  struct Binned {
    uint16_t at;
    int16_t colour;
  };
  std::array<std::array<Binned, kMaxCellDraws>, kMaxThreads> bins{};
  // One cache line per piece, written by the thread that lists it: the cells
  // it binned per band, and the round it was listed for (bands draw a piece
  // as soon as it is listed); whether its rows of the patch overflowed (it
  // then lists nothing).
  struct alignas(64) PieceCounts {
    std::array<int16_t, kMaxThreads> cells;
    std::atomic<uint32_t> listed{0};
    bool overflowed = false;
  };
  std::array<PieceCounts, kMaxThreads> piece_counts{};
  // Each piece's rows of the patch: those with dr >= -1 and those below.
  struct PieceRows {
    PatchRows ahead, behind;
  };
  std::array<PieceRows, kMaxThreads> piece_rows{};
  std::array<int64_t, kMaxThreads> band_ns{};
};

struct Bands {
  Workers workers;
  BandCut cut;
  BandChoice choice;
  BandWork work;
  uint32_t round = 0;
  // The last frame's bands put their rows on the screen and cleared them.
  bool presented = false;
};

// Which painters draw the frames, chosen once at start-up: the fast paths,
// or the plain rule they are held to (render/reference.hpp), for study and
// for tests. The same bytes either way.
enum class RendererKind : uint8_t { kFast, kReference };

struct Renderer {
  RendererKind kind = RendererKind::kFast;
  Frame frame;
  TextureBlock texture;
  Projection projection;
  CellBoxes boxes;
  Bands bands;
};

}  // namespace flyover::render
