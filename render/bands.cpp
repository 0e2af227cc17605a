#include <algorithm>
#include <chrono>
#include <thread>

#include "render/cell_order.hpp"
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

// Lists the cells of one piece that reach the frame's rows and bins each in
// every band its rows reach, in painter's order.
void ListPiece(Bands& b, int piece) {
  std::array<int16_t, kMaxThreads> counts{};
  const int start = PieceStart(b, piece);
  int listed = start;
  const auto list = [&](int16_t dc, int16_t dr, int16_t shade) {
    const auto slot = static_cast<std::size_t>(listed);
    CellCorners& cell = b.cells[slot];
    if (!ReadCell(*b.projection, dc, dr, shade, cell)) return;
    const int top = std::max<int>(*std::min_element(cell.y.begin(), cell.y.end()), 0);
    const int bottom = std::min<int>(*std::max_element(cell.y.begin(), cell.y.end()), kScreenHeight - 1);
    if (top > bottom) return;
    for (int k = b.band_of[static_cast<std::size_t>(top)]; k <= b.band_of[static_cast<std::size_t>(bottom)]; ++k) {
      int16_t& n = counts[static_cast<std::size_t>(k)];
      b.bins[static_cast<std::size_t>(k)][static_cast<std::size_t>(start + n++)] = static_cast<uint16_t>(listed);
    }
    ++listed;
  };
  for (int ring = PieceRing(b, piece); ring < PieceRing(b, piece + 1); ++ring)
    VisitCellRow(*b.tables, kCellRings - 1 - ring, list);
  auto& out = b.piece_counts[static_cast<std::size_t>(piece)];
  out.cells = counts;
  out.listed.store(b.round, std::memory_order_release);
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
  for (int piece = 0; piece < b.count; ++piece) {
    AwaitPiece(b, piece);
    const int first = PieceStart(b, piece), end = first + b.piece_counts[static_cast<std::size_t>(piece)].cells[k];
    for (int i = first; i < end; ++i)
      DrawCorners(*b.frame, *b.texture, b.texture_kind, b.mode, b.cells[bin[static_cast<std::size_t>(i)]], rows);
  }
  b.band_ns[k] = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

// Tasks 0..count-1 list the pieces, count..2 count-1 draw the bands. Tasks
// are taken in order, so every piece is taken (and being listed) before any
// band is; a band waits only for pieces that are being listed.
void ListOrDraw(void* context, int task) {
  Bands& b = *static_cast<Bands*>(context);
  if (task < b.count) {
    ListPiece(b, task);
  } else {
    DrawBand(b, task - b.count);
  }
}

}  // namespace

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

void PaintBanded(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t, int16_t render_mode,
                 Bands& b) {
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
  ++b.round;  // published by the round's start
  b.workers.Run(ListOrDraw, &b, 2 * b.count);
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

}  // namespace flyover::render
