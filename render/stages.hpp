// The renderer's stages, each a step of DrawFrame: the projection, the
// cells' boxes and painters, the bands, the triangles and the map overlay,
// with the ways (one per lane set) the tests hold to the rule
// (render/reference.hpp). Internal to the renderer and its tests.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/lane_ways.hpp"
#include "render/render.hpp"

namespace flyover::render {

// ---- texture ----
TextureKind ClassifyTexture(const TextureBlock& tex);

// ---- bands' list of cells ----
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

// ---- bands' cut ----
// Cuts the frame into cut.count bands of equal cost by what the rows took in
// the frames before.
void CutBands(BandCut& cut);

// ---- palette ----
void SetDacEntry(platform::Machine& m, int16_t index, int16_t r, int16_t g, int16_t b);
void SetPaletteRamp(platform::Machine& m, int16_t first, int16_t r1, int16_t g1, int16_t b1, int16_t last, int16_t r2,
                    int16_t g2, int16_t b2);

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
