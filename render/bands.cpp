#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/fatal.hpp"
#include "render/cell_order.hpp"
#include "render/lanes.hpp"
#include "render/render.hpp"

namespace flyover::render {

using platform::kScreenHeight;

namespace {

void CutEvenly(Bands& b) {
  for (int k = 0; k <= b.count; ++k)
    b.first_row[static_cast<std::size_t>(k)] = static_cast<int16_t>(k * kScreenHeight / b.count);
}

// Piece p of the cell list: ring rows (far to near) p * 31 / count up to
// (p + 1) * 31 / count, its cells and bin entries from PieceStart(p) on.
int PieceRing(const Bands& b, int piece) { return piece * kCellRings / b.count; }
int PieceStart(const Bands& b, int piece) { return PieceRing(b, piece) * 4 * kCellRings; }

// A cell of a piece's rows: its first corner's place in them (V1 one column
// on, V2 one row back, V3), the top bit set for the rows behind.
constexpr uint16_t kBehind = 0x8000;

// Lists the cells of one piece that reach the frame's rows, from the piece's
// own rows, and bins each in every band its rows reach, in painter's order.
void ListPiece(Bands& b, int piece) {
  const auto& rows = b.piece_rows[static_cast<std::size_t>(piece)];
  std::array<int16_t, kMaxThreads> counts{};
  const auto start = static_cast<std::size_t>(PieceStart(b, piece));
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
    const Bands::Binned cell{static_cast<uint16_t>(v0 | (ahead ? 0 : kBehind)),
                             static_cast<int16_t>(run.water[v0] * 128 + shade)};
    for (int k = b.band_of[static_cast<std::size_t>(top)]; k <= b.band_of[static_cast<std::size_t>(bottom)]; ++k) {
      int16_t& n = counts[static_cast<std::size_t>(k)];
      b.bins[static_cast<std::size_t>(k)][start + static_cast<std::size_t>(n++)] = cell;
    }
  };
  for (int ring = PieceRing(b, piece); ring < PieceRing(b, piece + 1); ++ring) {
    const int a = kCellRings - 1 - ring;
    FormRingRow(rows.ahead, a, tops[0], bottoms[0]);
    if (a > 0) FormRingRow(rows.behind, -a, tops[1], bottoms[1]);
    VisitCellRow(*b.tables, a, list);
  }
  auto& out = b.piece_counts[static_cast<std::size_t>(piece)];
  out.cells = counts;
  out.listed.store(b.round, std::memory_order_release);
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
void ProjectAndListPiece(Bands& b, int piece) {
  auto& rows = b.piece_rows[static_cast<std::size_t>(piece)];
  auto& counts = b.piece_counts[static_cast<std::size_t>(piece)];
  const int a_high = kCellRings - 1 - PieceRing(b, piece), a_low = kCellRings - PieceRing(b, piece + 1);
  const int ahead_last = a_high == kCellRings - 1 ? kPatchHalf : a_high, behind_last = -std::max(a_low, 1);
  counts.overflowed = false;
  if (b.map == nullptr) {
    CopyRows(rows.ahead, *b.projection, a_low - 1, ahead_last);
    CopyRows(rows.behind, *b.projection, -a_high - 1, behind_last);
  } else {
    try {
      ProjectPatchRows(rows.ahead, *b.projection, *b.map, *b.ripples, b.view, a_low - 1, ahead_last);
      ProjectPatchRows(rows.behind, *b.projection, *b.map, *b.ripples, b.view, -a_high - 1, behind_last);
    } catch (const platform::Fatal&) {
      counts.overflowed = true;  // the only fatal the projection raises: "Overflow"
    }
  }
  if (counts.overflowed) {
    counts.cells.fill(0);
    counts.listed.store(b.round, std::memory_order_release);
    return;
  }
  ListPiece(b, piece);
}

// Waits for a piece of this round that some other thread is listing.
void AwaitPiece(const Bands& b, int piece) {
  const auto& listed = b.piece_counts[static_cast<std::size_t>(piece)].listed;
  for (int looks = 0; listed.load(std::memory_order_acquire) != b.round; ++looks) {
    if (looks < 1000) {
      PauseToWait();
    } else {
      std::this_thread::yield();
    }
  }
}

void DrawBand(Bands& b, int band) {
  const auto start = std::chrono::steady_clock::now();
  const auto k = static_cast<std::size_t>(band);
  const RowWindow rows{b.first_row[k], static_cast<int16_t>(b.first_row[k + 1] - 1)};
  const auto& bin = b.bins[k];
  FlatCells flat(*b.frame, rows);
  for (int piece = 0; piece < b.count; ++piece) {
    AwaitPiece(b, piece);
    const auto& piece_rows = b.piece_rows[static_cast<std::size_t>(piece)];
    const int first = PieceStart(b, piece), end = first + b.piece_counts[static_cast<std::size_t>(piece)].cells[k];
    for (int i = first; i < end; ++i) {
      const Bands::Binned binned = bin[static_cast<std::size_t>(i)];
      const PatchRows& run = (binned.at & kBehind) != 0 ? piece_rows.behind : piece_rows.ahead;
      const std::size_t v0 = binned.at & ~kBehind, v1 = v0 + 1, v2 = v0 - kPatchRowStride, v3 = v2 + 1;
      const CellCorners cell{
          {run.x[v0], run.x[v1], run.x[v2], run.x[v3]}, {run.y[v0], run.y[v1], run.y[v2], run.y[v3]}, binned.colour};
      if (b.mode == 1) {
        flat.add(cell);
      } else if (b.mode == 2) {
        TextureCellTriangles(*b.frame, *b.texture, b.texture_kind, cell, rows);
      } else {
        DrawCorners(*b.frame, *b.texture, b.texture_kind, b.mode, cell, rows);
      }
    }
  }
  flat.flush();
  if (b.screen != nullptr) {
    bool overflowed = false;
    for (int piece = 0; piece < b.count; ++piece)
      overflowed |= b.piece_counts[static_cast<std::size_t>(piece)].overflowed;
    if (!overflowed) {
      const auto at = static_cast<std::size_t>(rows.first) * platform::kScreenWidth;
      const auto bytes = static_cast<std::size_t>(rows.last - rows.first + 1) * platform::kScreenWidth;
      std::memcpy(&b.screen->pixels[at], b.frame->pixels() + at, bytes);
      std::memset(b.frame->pixels() + at, 0, bytes);
    }
  }
  b.band_ns[k] = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

// Tasks 0..count-1 list the pieces, count..2 count-1 draw the bands. Tasks
// are taken in order, so every piece is taken (and being listed) before any
// band is; a band waits only for pieces that are being listed.
void ListOrDraw(void* context, int task) {
  Bands& b = *static_cast<Bands*>(context);
  if (task < b.count) {
    ProjectAndListPiece(b, task);
  } else {
    DrawBand(b, task - b.count);
  }
}

}  // namespace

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
  b.count = std::min(b.workers.threads(), kScreenHeight);
  b.row_cost.fill(1.0f);
  CutEvenly(b);
}

void CutBands(Bands& b) {
  double total = 0;
  for (float c : b.row_cost) total += c;
  if (!(total > 0)) {
    CutEvenly(b);
    return;
  }
  // Band k starts at the first row by which k shares of the cost are spent;
  // every band keeps at least one row.
  double spent = 0;
  int y = 0;
  b.first_row[0] = 0;
  for (int k = 1; k < b.count; ++k) {
    const double share = total * k / b.count;
    const int lowest = b.first_row[static_cast<std::size_t>(k - 1)] + 1, highest = kScreenHeight - (b.count - k);
    while (y < highest && spent + b.row_cost[static_cast<std::size_t>(y)] <= share)
      spent += b.row_cost[static_cast<std::size_t>(y++)];
    const int first = std::clamp(y, lowest, highest);
    while (y < first) spent += b.row_cost[static_cast<std::size_t>(y++)];
    b.first_row[static_cast<std::size_t>(k)] = static_cast<int16_t>(first);
  }
  b.first_row[static_cast<std::size_t>(b.count)] = kScreenHeight;
}

namespace {

void RunBands(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t, int16_t render_mode, Bands& b) {
  CutBands(b);
  for (int k = 0; k < b.count; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    std::fill(b.band_of.begin() + b.first_row[kk], b.band_of.begin() + b.first_row[kk + 1], static_cast<uint8_t>(k));
  }
  b.frame = &f;
  b.projection = &pr;
  b.tables = &t;
  b.texture = &tex;
  b.texture_kind = ClassifyTexture(tex);
  b.mode = render_mode;
  b.presented = false;
  ++b.round;  // published by the round's start
  b.workers.Run(ListOrDraw, &b, 2 * b.count, b.count);
  if (b.map != nullptr) {
    for (int p = 0; p < b.count; ++p)
      if (b.piece_counts[static_cast<std::size_t>(p)].overflowed) throw platform::Fatal{platform::FatalKind::Overflow};
  }
  b.presented = b.screen != nullptr;
  // What a band took, spread evenly over its rows, blended into the rows' record.
  for (int k = 0; k < b.count; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const int rows = b.first_row[kk + 1] - b.first_row[kk];
    const auto per_row = static_cast<float>(static_cast<double>(b.band_ns[kk]) / rows);
    for (int y = b.first_row[kk]; y < b.first_row[kk + 1]; ++y) {
      float& cost = b.row_cost[static_cast<std::size_t>(y)];
      cost = 0.5f * cost + 0.5f * std::max(per_row, 1.0f);
    }
  }
}

}  // namespace

void PaintBanded(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t, int16_t render_mode,
                 Bands& b) {
  b.map = nullptr;
  b.ripples = nullptr;
  b.screen = nullptr;
  RunBands(f, pr, tex, t, render_mode, b);
}

void ProjectAndPaintBanded(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t,
                           const terrain::Terrain& map, const terrain::RippleField& ripples, const View& view,
                           Bands& b) {
  b.map = &map;
  b.ripples = &ripples;
  b.view = view;
  RunBands(f, pr, tex, t, view.RenderMode, b);
}

}  // namespace flyover::render
