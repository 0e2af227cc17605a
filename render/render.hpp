// The renderer as the program sees it: a frame drawn from the view, put on
// the screen and cleared; the palette set at start-up; the drawing threads
// made at start-up. The stages these are made of, which the renderer's own
// files and the tests reach, are in render/stages.hpp.
#pragma once

#include <cstdint>

#include "platform/machine.hpp"
#include "render/state.hpp"

namespace flyover::terrain {
struct Terrain;
struct RippleField;
}  // namespace flyover::terrain

namespace flyover::render {

struct Tables;

// Reads the view trigonometry, projects the patch, paints the cells and draws
// the map if it is on, into r.frame; the ripples are sampled as they stand.
// A frame painted in bands with the map off is put on `screen` and cleared by
// its bands as they finish.
void DrawFrame(Renderer& r, const Tables& t, const View& view, const terrain::Terrain& map,
               const terrain::RippleField& ripples, platform::Surface& screen);
// Copies the frame to the screen (unless its bands did), hands it to the host
// and clears it.
void PresentAndClear(Renderer& r, platform::Machine& m);

// Start-up: the four ramps of the palette.
void SetPaletteRamps(platform::Machine& m);
// Start-up: `threads` drawing threads (1 draws on the caller alone), as many
// bands, cut evenly until the first frame has been timed.
void StartBands(Bands& bands, int threads);

}  // namespace flyover::render
