#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/fatal.hpp"
#include "render/cell_order.hpp"
#include "render/lanes.hpp"
#include "render/painters.hpp"
#include "render/stages.hpp"

namespace flyover::render {

using platform::kScreenHeight;

// What one round of the drawing threads draws, the same for every task of
// the round and read-only to them: where the bands lie, the frame and what
// it is drawn from, how a band paints its cells. What the tasks write goes
// to `work` and the frame (and the screen).
struct BandRound {
  uint32_t round;
  const BandCut& cut;
  BandWork& work;
  Frame& frame;
  // The patch as projected before the round, or, with `map`, projected on
  // the threads from the view's trigonometry in `projection`.
  const Projection& projection;
  const terrain::Terrain* map;
  const terrain::RippleField* ripples;
  View view;
  const Tables& tables;
  const TextureBlock& texture;
  TextureKind texture_kind;
  BandPainter draw;
  // Where each band, once drawn, puts its rows and clears them in the frame.
  platform::Surface* screen;
};

namespace {

void CutEvenly(BandCut& c) {
  for (int k = 0; k <= c.count; ++k)
    c.first_row[static_cast<std::size_t>(k)] = static_cast<int16_t>(k * kScreenHeight / c.count);
}

// Piece p of the cell list: ring rows (far to near) p * 31 / count up to
// (p + 1) * 31 / count, its cells and bin entries from PieceStart(p) on.
int PieceRing(const BandCut& c, int piece) { return piece * kCellRings / c.count; }
int PieceStart(const BandCut& c, int piece) { return PieceRing(c, piece) * 4 * kCellRings; }

// A cell of a piece's rows: its first corner's place in them (V1 one column
// on, V2 one row back, V3), the top bit set for the rows behind.
constexpr uint16_t kBehind = 0x8000;

// A piece of this round is listed: the bands that wait for it may draw.
void MarkListed(const BandRound& r, BandWork::PieceCounts& counts) {
  counts.listed.store(r.round, std::memory_order_release);
  counts.listed.notify_all();
}

// Lists the cells of one piece that reach the frame's rows, from the piece's
// own rows, and bins each in every band its rows reach, in painter's order.
void ListPiece(const BandRound& r, int piece) {
  const BandCut& c = r.cut;
  BandWork& w = r.work;
  const auto& rows = w.piece_rows[static_cast<std::size_t>(piece)];
  std::array<int16_t, kMaxThreads> counts{};
  const auto start = static_cast<std::size_t>(PieceStart(c, piece));
  // Rows a and -a of the ring; row 0 is visited as both.
  std::array<RingRow, 2> tops, bottoms;
  const auto list = [&](int16_t dc, int16_t dr, int16_t shade) {
    const bool ahead = dr >= 0;
    const auto at = static_cast<std::size_t>(dc + kCellRings - 1), side = static_cast<std::size_t>(!ahead);
    const int top = tops[side][at], bottom = bottoms[side][at];
    if (top > bottom) return;
    const PatchRows& run = ahead ? rows.ahead : rows.behind;
    const std::size_t v0 = run.place(dr, dc);
    // Only the first corner's water flag decides the colour of the whole cell.
    const BandWork::Binned cell{static_cast<uint16_t>(v0 | (ahead ? 0 : kBehind)),
                                static_cast<int16_t>(run.water[v0] * 128 + shade)};
    for (int k = c.band_of[static_cast<std::size_t>(top)]; k <= c.band_of[static_cast<std::size_t>(bottom)]; ++k) {
      int16_t& n = counts[static_cast<std::size_t>(k)];
      w.bins[static_cast<std::size_t>(k)][start + static_cast<std::size_t>(n++)] = cell;
    }
  };
  for (int ring = PieceRing(c, piece); ring < PieceRing(c, piece + 1); ++ring) {
    const int a = kCellRings - 1 - ring;
    FormRingRow(rows.ahead, a, tops[0], bottoms[0]);
    if (a > 0) FormRingRow(rows.behind, -a, tops[1], bottoms[1]);
    VisitCellRow(r.tables, a, list);
  }
  auto& out = w.piece_counts[static_cast<std::size_t>(piece)];
  out.cells = counts;
  MarkListed(r, out);
}

// Rows first..last of a whole projected patch, as a piece's rows.
void CopyRows(PatchRows& rows, const Projection& pr, int first, int last) {
  rows.first = static_cast<int16_t>(first);
  rows.count = static_cast<int16_t>(last - first + 1);
  for (int dr = first; dr <= last; ++dr) {
    for (int dc = -kPatchHalf; dc <= kPatchHalf; ++dc) {
      const auto from = static_cast<std::size_t>(PatchIndex(dr, dc));
      const std::size_t to = rows.place(dr, dc);
      rows.x[to] = pr.ProjX[from];
      rows.y[to] = pr.ProjY[from];
      rows.water[to] = pr.WaterFlag[from];
    }
  }
}

// A piece's rings a = a_low..a_high hold the cells with dr = +-a, which read
// rows dr and dr - 1: rows a_low - 1..a_high and -a_high - 1..-a_low. Row 31,
// read by no cell but projected all the same (it can overflow), goes with
// the farthest rings. The rows are projected here, or copied from a patch
// projected before the round.
void ProjectAndListPiece(const BandRound& r, int piece) {
  auto& rows = r.work.piece_rows[static_cast<std::size_t>(piece)];
  auto& counts = r.work.piece_counts[static_cast<std::size_t>(piece)];
  const int a_high = kCellRings - 1 - PieceRing(r.cut, piece), a_low = kCellRings - PieceRing(r.cut, piece + 1);
  const int ahead_last = a_high == kCellRings - 1 ? kPatchHalf : a_high, behind_last = -std::max(a_low, 1);
  counts.overflowed = false;
  if (r.map == nullptr) {
    CopyRows(rows.ahead, r.projection, a_low - 1, ahead_last);
    CopyRows(rows.behind, r.projection, -a_high - 1, behind_last);
  } else {
    try {
      ProjectPatchRows(rows.ahead, r.projection, *r.map, *r.ripples, r.view, a_low - 1, ahead_last);
      ProjectPatchRows(rows.behind, r.projection, *r.map, *r.ripples, r.view, -a_high - 1, behind_last);
    } catch (const platform::Fatal&) {
      counts.overflowed = true;  // the only fatal the projection raises: "Overflow"
    }
  }
  if (counts.overflowed) {
    counts.cells.fill(0);
    MarkListed(r, counts);
    return;
  }
  ListPiece(r, piece);
}

// Waits for a piece of this round that some other thread is listing.
void AwaitPiece(const BandRound& r, int piece) {
  const auto& listed = r.work.piece_counts[static_cast<std::size_t>(piece)].listed;
  for (uint32_t seen = 0; (seen = listed.load(std::memory_order_acquire)) != r.round;)
    AwaitChange(listed, seen, kLookWithinRound);
}

// Band `band`'s cells, piece by piece as each is listed, painted as the
// ground is, then its rows handed to the screen.
template <Ground kGround>
void DrawBand(const BandRound& r, int band) {
  const auto start = std::chrono::steady_clock::now();
  const auto k = static_cast<std::size_t>(band);
  const RowWindow rows{r.cut.first_row[k], static_cast<int16_t>(r.cut.first_row[k + 1] - 1)};
  const auto& bin = r.work.bins[k];
  FlatCells flat(r.frame, rows);
  for (int piece = 0; piece < r.cut.count; ++piece) {
    AwaitPiece(r, piece);
    const auto& piece_rows = r.work.piece_rows[static_cast<std::size_t>(piece)];
    const int first = PieceStart(r.cut, piece);
    const int end = first + r.work.piece_counts[static_cast<std::size_t>(piece)].cells[k];
    for (int i = first; i < end; ++i) {
      const BandWork::Binned binned = bin[static_cast<std::size_t>(i)];
      const PatchRows& run = (binned.at & kBehind) != 0 ? piece_rows.behind : piece_rows.ahead;
      const std::size_t v0 = binned.at & ~kBehind, v1 = v0 + 1, v2 = v0 - kPatchRowStride, v3 = v2 + 1;
      const CellCorners cell{
          {run.x[v0], run.x[v1], run.x[v2], run.x[v3]}, {run.y[v0], run.y[v1], run.y[v2], run.y[v3]}, binned.colour};
      if constexpr (kGround == Ground::Flat) {
        flat.add(cell);
      } else if constexpr (kGround == Ground::Textured) {
        TextureCellTriangles(r.frame, r.texture, r.texture_kind, cell, rows);
      } else {
        FillCellBox(r.frame, cell.x[0], cell.y[0], cell.x[1], cell.y[1], cell.x[2], cell.y[2], cell.x[3], cell.y[3],
                    cell.colour, rows);
      }
    }
  }
  flat.flush();
  if (r.screen != nullptr) {
    bool overflowed = false;
    for (int piece = 0; piece < r.cut.count; ++piece)
      overflowed |= r.work.piece_counts[static_cast<std::size_t>(piece)].overflowed;
    if (!overflowed) {
      const auto at = static_cast<std::size_t>(rows.first) * platform::kScreenWidth;
      const auto bytes = static_cast<std::size_t>(rows.last - rows.first + 1) * platform::kScreenWidth;
      std::memcpy(&r.screen->pixels[at], r.frame.pixels() + at, bytes);
      std::memset(r.frame.pixels() + at, 0, bytes);
    }
  }
  r.work.band_ns[k] =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

// Tasks 0..count-1 list the pieces, count..2 count-1 draw the bands. Tasks
// are taken in order, so every piece is taken (and being listed) before any
// band is; a band waits only for pieces that are being listed.
void ListOrDraw(const BandRound& r, int task) {
  if (task < r.cut.count) {
    ProjectAndListPiece(r, task);
  } else {
    r.draw(r, task - r.cut.count);
  }
}

}  // namespace

void DrawBoxBand(const BandRound& round, int band) { DrawBand<Ground::Boxes>(round, band); }
void DrawFlatBand(const BandRound& round, int band) { DrawBand<Ground::Flat>(round, band); }
void DrawTexturedBand(const BandRound& round, int band) { DrawBand<Ground::Textured>(round, band); }

void FormRingRowByCell(const PatchRows& run, int dr, RingRow& top, RingRow& bottom) {
  for (int dc = -(kCellRings - 1); dc <= kCellRings - 1; ++dc) {
    const std::size_t v0 = run.place(dr, dc), v1 = v0 + 1, v2 = v0 - kPatchRowStride, v3 = v2 + 1;
    const auto at = static_cast<std::size_t>(dc + kCellRings - 1);
    const auto [low, high] = std::minmax({run.y[v0], run.y[v1], run.y[v2], run.y[v3]});
    const bool hidden = std::min({run.x[v0], run.x[v1], run.x[v2], run.x[v3]}) <= CULLED;
    top[at] = static_cast<int16_t>(hidden ? 1 : std::max<int>(low, 0));
    bottom[at] = static_cast<int16_t>(hidden ? 0 : std::min<int>(high, kScreenHeight - 1));
  }
}

namespace {

// A lane's worth of cells at a time, in groups, the last overlapping the one
// before: their corners V0, V1 (one column on), V2 (one row back) and V3 lie
// in order in the rows.
template <class L>
void FormRingRowByLanes(const PatchRows& run, int dr, RingRow& top, RingRow& bottom) {
  using I16 = typename L::I16;
  constexpr int kWidth = I16::kLanes, kFirst = -(kCellRings - 1), kCells = 2 * kCellRings - 1;
  const I16 culled = I16::Splat(CULLED + 1), zero = I16::Splat(0), one = I16::Splat(1);
  const I16 last_row = I16::Splat(kScreenHeight - 1);
  const auto load = [](const std::array<int16_t, kMaxPatchRows * kPatchRowStride>& grid, std::size_t at) {
    return I16::Load(&grid[at]);
  };
  for (int k = 0; k < kCells; k += kWidth) {
    const int first = kFirst + std::min(k, kCells - kWidth);
    const std::size_t v0 = run.place(dr, first), v1 = v0 + 1, v2 = v0 - kPatchRowStride, v3 = v2 + 1;
    const I16 xmin = Least4(load(run.x, v0), load(run.x, v1), load(run.x, v2), load(run.x, v3));
    const I16 y0 = load(run.y, v0), y1 = load(run.y, v1), y2 = load(run.y, v2), y3 = load(run.y, v3);
    const I16 low = Least4(y0, y1, y2, y3), high = Most4(y0, y1, y2, y3);
    const I16 hidden = Less(xmin, culled);
    const auto at = static_cast<std::size_t>(first - kFirst);
    Store(Select(hidden, one, Max(low, zero)), &top[at]);
    Store(AndNot(hidden, Min(high, last_row)), &bottom[at]);
  }
}

}  // namespace

void FormRingRow(const PatchRows& run, int dr, RingRow& top, RingRow& bottom) {
  FormRingRowByLanes<lanes::Native>(run, dr, top, bottom);
}

const lanes::Ways<FormRingRowRun>& FormRingRowWays() {
  static const lanes::Ways<FormRingRowRun> ways(lanes::IntegerSets{}, []<class L>() { return &FormRingRowByLanes<L>; });
  return ways;
}

void StartBands(Bands& b, int threads) {
  b.workers.Start(threads);
  b.cut.count = std::min(b.workers.threads(), kScreenHeight);
  b.cut.row_cost.fill(1.0f);
  CutEvenly(b.cut);
}

void CutBands(BandCut& c) {
  double total = 0;
  for (float cost : c.row_cost) total += cost;
  if (!(total > 0)) {
    CutEvenly(c);
    return;
  }
  // Band k starts at the first row by which k shares of the cost are spent;
  // every band keeps at least one row.
  double spent = 0;
  int y = 0;
  c.first_row[0] = 0;
  for (int k = 1; k < c.count; ++k) {
    const double share = total * k / c.count;
    const int lowest = c.first_row[static_cast<std::size_t>(k - 1)] + 1, highest = kScreenHeight - (c.count - k);
    while (y < highest && spent + c.row_cost[static_cast<std::size_t>(y)] <= share)
      spent += c.row_cost[static_cast<std::size_t>(y++)];
    const int first = std::clamp(y, lowest, highest);
    while (y < first) spent += c.row_cost[static_cast<std::size_t>(y++)];
    c.first_row[static_cast<std::size_t>(k)] = static_cast<int16_t>(first);
  }
  c.first_row[static_cast<std::size_t>(c.count)] = kScreenHeight;
}

bool ChooseBanded(Bands& bands, Ground ground) {
  // One thread has nothing to choose: the clock is not read (in the browser
  // a reading is a call out of the program).
  if (bands.workers.threads() <= 1) return false;
  return ChooseBanded(bands, ground, std::chrono::steady_clock::now());
}

bool ChooseBanded(Bands& bands, Ground ground, std::chrono::steady_clock::time_point start) {
  if (bands.workers.threads() <= 1) return false;
  BandChoice& c = bands.choice;
  if (c.choose && ground == Ground::Boxes) {
    // Boxes on the caller alone: a band spends most of its time reading
    // corners written on other cores, several times what its share of the
    // boxes takes, so bands are never tried for them. The frame is left
    // untimed: it says nothing about the triangles' frames.
    c.frames = 0;
    c.last_banded = false;
    return false;
  }
  // Several threads are not always faster than one (a small frame, busy
  // cores): the way that made frames faster lately is taken, and now and
  // then the other one, so that the choice can change.
  if (c.frames > 0 && c.last_timed) {
    // The frame just ended, painted the way the last one was.
    const auto ns = static_cast<float>(std::chrono::duration<double, std::nano>(start - c.last_start).count());
    float& lately = c.frame_ns[c.last_banded ? 1 : 0];
    // Whatever else the machine does makes a frame slower, never faster: a
    // faster frame is taken at its word, a slower one moves the figure by a
    // quarter of the difference, and by at most a quarter of the figure, so
    // that one stalled frame cannot keep its way out for long.
    if (!(lately > 0) || ns < lately) {
      lately = ns;
    } else {
      lately += 0.25f * std::min(ns - lately, lately);
    }
    // Untimed counts as slower.
    c.banded = c.frame_ns[0] <= 0 || (c.frame_ns[1] > 0 && c.frame_ns[1] < c.frame_ns[0]);
  }
  // The other way is tried now and then: every 16th frame while the two are
  // close, more rarely the further apart they are (16 apart^6 frames apart,
  // at least every 1,024th frame). A try of the slower way is a slow frame:
  // once the ways are twice apart, one frame in 1,024 is, well inside the
  // slowest hundredth of the frames. A way that gets slower while it is
  // taken is timed at every frame and left at once; only a way that got
  // faster while it was not taken waits for its try.
  //
  // A try of the bands is two banded frames, the first untimed: the first
  // round after a stretch on the caller alone finds the cut of the bands
  // stale and their cores' caches cold, which a run of bands never does.
  ++c.frames;
  const bool probe = --c.until_try <= 0;
  if (probe) {
    const auto [faster, slower] = std::minmax(c.frame_ns[0], c.frame_ns[1]);
    const float apart = faster > 0 ? slower / faster : 1.0f;
    c.until_try = static_cast<int32_t>(std::min(16.0f * (apart * apart) * (apart * apart) * (apart * apart), 1024.0f));
  }
  bool banded = true;
  c.last_timed = true;
  if (c.trying) {
    c.trying = false;
  } else {
    banded = !c.choose || c.banded != probe;
    c.trying = c.choose && probe && banded;
    c.last_timed = !c.trying;
  }
  c.last_banded = banded;
  c.last_start = start;
  // An idle worker looks for the next round for about what a frame takes on
  // the caller alone, so that it is awake through the rest of a banded frame
  // and through a try of the caller alone; it sleeps once no round comes.
  // A frame on the caller alone that a banded one is likely to follow (the
  // bands are the faster way, or the next frame tries them) wakes the
  // workers at its start, so that the round does not wait for them to wake.
  const float alone_ns = c.frame_ns[0] > 0 ? c.frame_ns[0] : 100'000.0f;
  bands.workers.LookFor(std::chrono::nanoseconds(static_cast<int64_t>(1.25f * alone_ns)));
  if (!banded && (c.banded || c.until_try == 1)) bands.workers.Rouse();
  return banded;
}

namespace {

void RunBands(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t, Ground ground, Bands& b,
              const terrain::Terrain* map, const terrain::RippleField* ripples, const View& view,
              platform::Surface* screen) {
  BandCut& c = b.cut;
  CutBands(c);
  for (int k = 0; k < c.count; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    std::fill(c.band_of.begin() + c.first_row[kk], c.band_of.begin() + c.first_row[kk + 1], static_cast<uint8_t>(k));
  }
  b.presented = false;
  const BandRound round{
      ++b.round, c, b.work, f, pr, map, ripples, view, t, tex, ClassifyTexture(tex), PainterFor(ground).band, screen};
  b.workers.Run<BandRound, ListOrDraw>(round, 2 * c.count, c.count);
  if (map != nullptr) {
    for (int p = 0; p < c.count; ++p)
      if (b.work.piece_counts[static_cast<std::size_t>(p)].overflowed)
        throw platform::Fatal{platform::FatalKind::Overflow};
  }
  b.presented = screen != nullptr;
  // What a band took, spread evenly over its rows, blended into the rows' record.
  for (int k = 0; k < c.count; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const int rows = c.first_row[kk + 1] - c.first_row[kk];
    const auto per_row = static_cast<float>(static_cast<double>(b.work.band_ns[kk]) / rows);
    for (int y = c.first_row[kk]; y < c.first_row[kk + 1]; ++y) {
      float& cost = c.row_cost[static_cast<std::size_t>(y)];
      cost = 0.5f * cost + 0.5f * std::max(per_row, 1.0f);
    }
  }
}

}  // namespace

void PaintBanded(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t, Ground ground, Bands& b) {
  RunBands(f, pr, tex, t, ground, b, nullptr, nullptr, View{}, nullptr);
}

void ProjectAndPaintBanded(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t,
                           const terrain::Terrain& map, const terrain::RippleField& ripples, const View& view, Bands& b,
                           platform::Surface* screen) {
  RunBands(f, pr, tex, t, GroundOf(view.RenderMode), b, &map, &ripples, view, screen);
}

}  // namespace flyover::render
