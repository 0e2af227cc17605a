#include <algorithm>
#include <chrono>

#include "render/render.hpp"

namespace flyover::render {

using platform::kScreenHeight;

namespace {

void CutEvenly(Bands& b) {
  for (int k = 0; k <= b.count; ++k)
    b.first_row[static_cast<std::size_t>(k)] = static_cast<int16_t>(k * kScreenHeight / b.count);
}

void DrawBand(void* context, int band) {
  Bands& b = *static_cast<Bands*>(context);
  const auto start = std::chrono::steady_clock::now();
  const auto k = static_cast<std::size_t>(band);
  const RowWindow rows{b.first_row[k], static_cast<int16_t>(b.first_row[k + 1] - 1)};
  const auto& bin = b.bins[k];
  for (int i = 0; i < b.bin_count[k]; ++i)
    DrawCorners(*b.frame, *b.texture, b.mode, b.cells[bin[static_cast<std::size_t>(i)]], rows);
  b.band_ns[k] = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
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

void PaintBands(Bands& b, Frame& f, const TextureBlock& tex, int16_t render_mode) {
  // Each cell goes to every band its rows reach, in painter's order.
  std::array<uint8_t, kScreenHeight> band_of{};
  for (int k = 0; k < b.count; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    std::fill(band_of.begin() + b.first_row[kk], band_of.begin() + b.first_row[kk + 1], static_cast<uint8_t>(k));
    b.bin_count[kk] = 0;
  }
  for (int i = 0; i < b.cell_count; ++i) {
    const auto& [top, bottom] = b.cell_rows[static_cast<std::size_t>(i)];
    for (int k = band_of[static_cast<std::size_t>(top)]; k <= band_of[static_cast<std::size_t>(bottom)]; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      b.bins[kk][static_cast<std::size_t>(b.bin_count[kk]++)] = static_cast<uint16_t>(i);
    }
  }
  b.frame = &f;
  b.texture = &tex;
  b.mode = render_mode;
  b.workers.Run(DrawBand, &b, b.count);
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
