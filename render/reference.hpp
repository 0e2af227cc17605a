// The renderer's rule, written as it reads: the patch projection, the
// painter's order, the box fill, the flat and the textured triangle and the
// map overlay, each a plain loop over 16-bit integers (and single or double
// reals where the projection holds them), one step of the rule to a comment.
//
// This is the definition of what the renderer draws. Every faster path (the
// vector projections, the formed boxes, the triangles in lanes and runs, the
// bands on several threads, the overlay eight pixels at a time) must write
// the very bytes these write, for every input, and the tests hold each of
// them against these. Nothing here calls them; nothing here is fast either.
// `flyover-headless --renderer reference` draws every frame with these (and
// steps the ripples with terrain::reference::StepRipples).
//
// Like the fast ones, these write only the frame's pixels with x in 0..319
// and y in 0..199, whatever they are given, and allocate nothing.
#pragma once

#include <cstdint>

#include "render/stages.hpp"

namespace flyover::render {
struct Tables;
}

namespace flyover::render::reference {

// One frame into r.frame: the view trigonometry, the patch, the cells in
// painter's order, and the map if it is on. The ripples are sampled as they
// stand. PresentAndClear then presents it, as it does a fast frame.
void DrawFrame(Renderer& r, const Tables& t, const View& view, const terrain::Terrain& map,
               const terrain::RippleField& ripples);

// SinPitch, CosPitch, SinYaw, CosYaw from the tables.
void ReadViewTrigonometry(Projection& pr, const Tables& t, int16_t pitch, int16_t yaw);
// The 63x63 patch around the camera's cell into ProjX, ProjY and WaterFlag,
// from the view trigonometry already in pr. A drawn vertex that does not
// round into 16 bits ends the program with "Overflow".
void ProjectPatch(Projection& pr, const terrain::Terrain& map, const terrain::RippleField& ripples, const View& view);

// The cells of the visible disc from the outside in, four quadrants together.
void PaintCells(Frame& f, const Projection& pr, const TextureBlock& tex, const Tables& t, int16_t render_mode);
// Cell (dc, dr): nothing if a corner is culled, else two textured triangles
// (mode 2), two flat ones (mode 1) or the box (any other mode).
void DrawCell(Frame& f, const Projection& pr, const TextureBlock& tex, int16_t render_mode, int16_t dc, int16_t dr,
              int16_t shade);
// The screen-aligned box over four corners, clipped to the frame.
void FillBox(Frame& f, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
             int16_t colour);

// One flat triangle, row by row between two edges of doubled differences.
void FillTriangle(Frame& f, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t colour);
// Row y (0..199) walked from column a to column b, both ends included,
// columns off the frame skipped; nothing when a = b.
void FillSpan(Frame& f, int16_t y, int16_t a, int16_t b, int16_t colour);
// One textured triangle, x, u and v carried by steppers along the edges and
// u and v across each row; each texel multiplied by the shade.
void TextureTriangle(Frame& f, const TextureBlock& tex, int16_t x1, int16_t y1, int16_t u1, int16_t v1, int16_t x2,
                     int16_t y2, int16_t u2, int16_t v2, int16_t x3, int16_t y3, int16_t u3, int16_t v3, int16_t shade);

// The whole height map turned with the view into the frame's top-left
// 128x128 corner, blended over what is there; the camera's pixel white.
void DrawMapOverlay(Frame& f, const Projection& pr, const terrain::Terrain& map, int16_t cell_x, int16_t cell_y);

}  // namespace flyover::render::reference
