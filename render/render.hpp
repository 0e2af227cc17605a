// The renderer's state and stages: the off-screen frame, the texture, the
// projected patch and the per-frame view trigonometry. A frame is drawn from
// the view, the tables, the height map and the ripples alone.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/lane_ways.hpp"
#include "platform/machine.hpp"
#include "render/workers.hpp"

namespace flyover::terrain {
struct Terrain;
struct RippleField;
}  // namespace flyover::terrain

namespace flyover::render {

struct Tables;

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

// The rows of the frame that the cells dc = -30..30 of a piece's patch row dr
// reach, first and last, at dc + 30 (the bands' list of cells reads them):
// first > last where a culled corner hides the cell or it has no row on the
// frame. A lane's worth of cells at a time; FormRingRowByCell is the rule,
// cell by cell, that the tests hold every lane set's way to.
using RingRow = std::array<int16_t, 64>;
void FormRingRow(const PatchRows& run, int dr, RingRow& top, RingRow& bottom);
void FormRingRowByCell(const PatchRows& run, int dr, RingRow& top, RingRow& bottom);
using FormRingRowRun = void(const PatchRows&, int, RingRow&, RingRow&);
const lanes::Ways<FormRingRowRun>& FormRingRowWays();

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
TextureKind ClassifyTexture(const TextureBlock& tex);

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

// Start-up: `threads` drawing threads (1 draws on the caller alone), as many
// bands, cut evenly until the first frame has been timed.
void StartBands(Bands& bands, int threads);
// Cuts the frame into cut.count bands of equal cost by what the rows took in
// the frames before.
void CutBands(BandCut& cut);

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

// ---- frame composition ----
// Reads the view trigonometry, projects the patch, paints the cells and draws
// the map if it is on, into r.frame; the ripples are sampled as they stand.
// A frame painted in bands with the map off is put on `screen` and cleared by
// its bands as they finish.
void DrawFrame(Renderer& r, const Tables& t, const View& view, const terrain::Terrain& map,
               const terrain::RippleField& ripples, platform::Surface& screen);
// Copies the frame to the screen (unless its bands did), hands it to the host
// and clears it.
void PresentAndClear(Renderer& r, platform::Machine& m);

// ---- palette ----
void SetDacEntry(platform::Machine& m, int16_t index, int16_t r, int16_t g, int16_t b);
void SetPaletteRamp(platform::Machine& m, int16_t first, int16_t r1, int16_t g1, int16_t b1, int16_t last, int16_t r2,
                    int16_t g2, int16_t b2);
void SetPaletteRamps(platform::Machine& m);  // the four ramps of start-up

// ---- projection ----
void ReadViewTrigonometry(Projection& pr, const Tables& t, int16_t pitch, int16_t yaw);
void ProjectPatch(Projection& pr, const terrain::Terrain& map, const terrain::RippleField& ripples, const View& view);
// Rows first..last (dr) of the patch, every column, into `rows`: the very
// values ProjectPatch gives them, the same "Overflow". The view's
// trigonometry is read from `trig`.
void ProjectPatchRows(PatchRows& rows, const Projection& trig, const terrain::Terrain& map,
                      const terrain::RippleField& ripples, const View& view, int first, int last);
// For the tests: each of the two on every lane set this machine runs (the
// arrays, SSE2, AVX), the same numbers. ProjectPatch and ProjectPatchRows
// take the widest, asked once.
using ProjectPatchRun = void(Projection&, const terrain::Terrain&, const terrain::RippleField&, const View&);
using ProjectPatchRowsRun = void(PatchRows&, const Projection&, const terrain::Terrain&, const terrain::RippleField&,
                                 const View&, int, int);
const lanes::Ways<ProjectPatchRun>& ProjectPatchWays();
const lanes::Ways<ProjectPatchRowsRun>& ProjectPatchRowsWays();

// ---- cells ----
// The cells in painter's order on the caller alone, their boxes formed into
// `boxes` first.
void PaintCells(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t, Ground ground,
                CellBoxes& boxes);
// The boxes of the patch's cells as `ground` draws them (of their flat or
// textured triangles): a lane's worth of cells of a column at a time;
// FormCellBoxesByCell is the rule, cell by cell, that the tests hold every
// lane set's way to.
void FormCellBoxes(CellBoxes& boxes, const Projection& pr, Ground ground = Ground::Boxes);
void FormCellBoxesByCell(CellBoxes& boxes, const Projection& pr, Ground ground = Ground::Boxes);
using FormCellBoxesRun = void(CellBoxes&, const Projection&, Ground);
const lanes::Ways<FormCellBoxesRun>& FormCellBoxesWays();
void DrawCell(Frame& f, const Projection& pr, const TextureBlock& tex, Ground ground, int16_t dc, int16_t dr,
              int16_t shade);
// The corners of cell (dc, dr); false when a corner is culled.
bool ReadCell(const Projection& pr, int16_t dc, int16_t dr, int16_t shade, CellCorners& cell);
void DrawCorners(Frame& f, const TextureBlock& tex, Ground ground, const CellCorners& cell, RowWindow rows = {});
// The same with the texture looked at beforehand (by ClassifyTexture).
void DrawCorners(Frame& f, const TextureBlock& tex, const TextureKind& kind, Ground ground, const CellCorners& cell,
                 RowWindow rows = {});
// Cell (dc, dr) as a box, read straight from the projection: what DrawCell
// draws in the box modes, ReadCell and FillCellBox in one.
void DrawCellBox(Frame& f, const Projection& pr, int16_t dc, int16_t dr, int16_t shade, RowWindow rows = {});
void FillCellBox(Frame& f, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3,
                 int16_t y3, int16_t colour, RowWindow rows = {});

// ---- bands ----
// At the start of a frame: whether the patch is projected and its cells
// painted band by band (never with one thread) or on the caller alone,
// whichever made whole frames faster lately. Boxes are always painted on the
// caller alone, unless choice.choose is off. The workers are told how long
// to look for a round before they sleep, and woken a frame ahead of a round.
bool ChooseBanded(Bands& bands, Ground ground);
// The same, with the time the frame starts at given: the last frame is timed
// from the start before.
bool ChooseBanded(Bands& bands, Ground ground, std::chrono::steady_clock::time_point start);
// Always band by band, on as many threads as the bands were started with.
void PaintBanded(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t, Ground ground, Bands& bands);
// ProjectPatch and PaintBanded in one round of the threads, each thread
// projecting the rows of the patch it lists the cells of; the view's
// trigonometry is read from pr, whose grids are left as they are. A drawn
// vertex out of 16 bits is ProjectPatch's "Overflow" once the round is over
// (the frame, never shown then, may hold some of the cells). With a
// `screen`, each band, once drawn, puts its rows there and clears them in
// the frame (unless a vertex overflowed), and bands.presented then says the
// whole frame is there.
void ProjectAndPaintBanded(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t,
                           const terrain::Terrain& map, const terrain::RippleField& ripples, const View& view,
                           Bands& bands, platform::Surface* screen = nullptr);

// ---- triangles ----
void FillTriangle(Frame& f, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t colour,
                  RowWindow rows = {});
// A cell's two flat triangles, V0 V1 V2 then V3 V1 V2, as DrawCell draws them.
void FillCellTriangles(Frame& f, const CellCorners& cell, RowWindow rows = {});
void FillSpan(Frame& f, int16_t y, int16_t a, int16_t b, int16_t colour);
// Cells' flat triangles drawn in the order they are added, as
// FillCellTriangles draws them one by one, with the edges of eight triangles
// stepped side by side in 16-bit lanes: a triangle is held
// until eight are waiting or flush() is called, and a cell the lanes cannot
// take is drawn once those before it are. Fixed arrays, no allocation.
class FlatCells {
 public:
  static constexpr int kLanes = 8;
  // The most rows a triangle walks in the lanes, above the window included;
  // a taller one is walked on its own, in its turn.
  static constexpr int kMaxSteps = 256;
  explicit FlatCells(Frame& f, RowWindow rows = {}) : frame_(f), rows_(rows) {}
  FlatCells(const FlatCells&) = delete;
  FlatCells& operator=(const FlatCells&) = delete;
  ~FlatCells() { flush(); }
  void add(const CellCorners& cell);
  void flush();

 private:
  Frame& frame_;
  RowWindow rows_;
  int waiting_ = 0;
  // The waiting triangles' vertices as the cell gives them, one lane each.
  alignas(16) std::array<std::array<int16_t, kLanes>, 3> x_{}, y_{};
  std::array<uint8_t, kLanes> value_{};
  // Worked out for the walk, per lane: its steps (rows, above the window
  // included).
  alignas(16) std::array<int16_t, kLanes> steps_{};
  // Each step's span, lane by lane: row, first column and width (0: nothing);
  // written before they are read.
  alignas(16) std::array<std::array<int16_t, kLanes>, kMaxSteps> span_row_, span_left_, span_width_;
};
// A cell's two textured triangles, V0 V1 V2 then V3 V1 V2, as DrawCell draws
// them, `kind` being ClassifyTexture(tex).
void TextureCellTriangles(Frame& f, const TextureBlock& tex, const TextureKind& kind, const CellCorners& cell,
                          RowWindow rows = {});
void TextureTriangle(Frame& f, const TextureBlock& tex, int16_t x1, int16_t y1, int16_t u1, int16_t v1, int16_t x2,
                     int16_t y2, int16_t u2, int16_t v2, int16_t x3, int16_t y3, int16_t u3, int16_t v3, int16_t shade,
                     RowWindow rows = {});

// ---- map overlay ----
void DrawMapOverlay(Frame& f, const Projection& pr, const terrain::Terrain& map, int16_t cell_x, int16_t cell_y);
// For the tests: the overlay on every lane set this machine runs.
using DrawMapOverlayRun = void(Frame&, const Projection&, const terrain::Terrain&, int16_t, int16_t);
const lanes::Ways<DrawMapOverlayRun>& DrawMapOverlayWays();

}  // namespace flyover::render
