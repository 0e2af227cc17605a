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
// lanes::Sse2 on x86): the path lists its ways for the tests,
//
//   const lanes::Ways<FormSomethingRun>& FormSomethingWays() {
//     static const lanes::Ways<FormSomethingRun> ways(
//         lanes::IntegerSets{}, []<class L>() { return &FormSomething<L>; });
//     return ways;
//   }
//
// and a test runs each (`for (const auto& [set, run] : FormSomethingWays())`)
// against the rule. A path that pays for AVX is built a second time for it
// (render/projection.cpp shows how). What follows is shared by the
// vector paths of the cells, the bands and the triangles.
#pragma once

#include <array>
#include <cstdint>

#include "platform/lanes.hpp"

namespace flyover::render {

// The least and the greatest of four, lane by lane: a cell's four corners,
// a lane's worth of cells at a time.
template <class V>
[[gnu::always_inline]] inline V Least4(V a, V b, V c, V d) {
  return Min(Min(a, b), Min(c, d));
}
template <class V>
[[gnu::always_inline]] inline V Most4(V a, V b, V c, V d) {
  return Max(Max(a, b), Max(c, d));
}

}  // namespace flyover::render
