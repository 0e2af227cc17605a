// The painters of the cells, one per ground, and the table that picks them
// once per frame (frame.cpp): how the patch is projected for the caller
// alone (by the processor), how its cells are painted there, and how a band
// paints its cells. Internal to the renderer.
#pragma once

#include "render/stages.hpp"

namespace flyover::render {

struct BandRound;  // bands.cpp: what one round of the drawing threads draws

using PatchProjector = void (*)(Projection& pr, const terrain::Terrain& map, const terrain::RippleField& ripples,
                                const View& view);
using CellPainter = void (*)(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t,
                             CellBoxes& boxes);
using BandPainter = void (*)(const BandRound& round, int band);

struct Painter {
  PatchProjector project;  // the whole patch, before the caller paints alone
  CellPainter alone;       // the cells in painter's order on the caller alone
  BandPainter band;        // what a band drew, from the bins of one round
};

// The painter of a ground on this processor.
const Painter& PainterFor(Ground ground);

// cells.cpp: the caller alone, the cells' boxes formed into `boxes` first.
void PaintBoxCells(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t, CellBoxes& boxes);
void PaintFlatCells(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t, CellBoxes& boxes);
void PaintTexturedCells(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t, CellBoxes& boxes);

// bands.cpp: band `band` of a round, its cells as binned.
void DrawBoxBand(const BandRound& round, int band);
void DrawFlatBand(const BandRound& round, int band);
void DrawTexturedBand(const BandRound& round, int band);

}  // namespace flyover::render
