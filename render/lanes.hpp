// The renderer's lanes. A vector path of the renderer is written once, as a
// template over a lane set (platform/lanes.hpp says what a set offers):
//
//   template <class L> void FormSomething(...) {
//     using I16 = typename L::I16;       // eight 16-bit lanes with Sse2
//     const I16 x = I16::Load(&grid[at]);
//     Store(Select(Less(x, I16::Splat(0)), I16::Splat(0), x), &out[at]);
//   }
//   FormSomething<lanes::Native>(...);   // the build's own set
//
// and tested on every set the machine has (lanes::Array<16> beside
// lanes::Sse2 on x86). The pieces below are shared by the vector paths of
// the cells, the bands and the triangles.
#pragma once

#include <array>
#include <cstdint>

#include "platform/lanes.hpp"

namespace flyover::render {

namespace lanes = flyover::lanes;

// The least and the greatest of four, lane by lane: a cell's four corners,
// a lane's worth of cells at a time.
template <class V>
V Least4(V a, V b, V c, V d) {
  return Min(Min(a, b), Min(c, d));
}
template <class V>
V Most4(V a, V b, V c, V d) {
  return Max(Max(a, b), Max(c, d));
}

}  // namespace flyover::render
