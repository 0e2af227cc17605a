// Lanes: one algorithm, written once, run on several instruction sets.
//
// A vector path is a template over a lane set L, which names its lane types:
//   L::I16  16-bit signed lanes (L::I16::kLanes of them)
//   L::I32  32-bit signed lanes
// Values are made with L::I16::Load(p), Splat(x), LoadBytes(p) and written
// with Store(v, p), StoreBytes(v, p); the operations are free functions found
// by argument (+ - & | ^, AndNot, Select, Any, Less, Greater, Equal, Min, Max,
// AddSat, SubSat, MulLow, MulHighUnsigned, ShiftLeft<k>, ShiftRight<k>,
// ShiftRightLogical<k>, Narrow). A comparison gives a mask: every bit of a
// lane set where it holds. Integer sums and products wrap; nothing rounds,
// saturates or fuses unless its name says so.
//
//   template <class L> void Clamp(int16_t* p) {
//     using I16 = typename L::I16;
//     for (int k = 0; k < 64; k += I16::kLanes)
//       Store(Min(Max(I16::Load(p + k), I16::Splat(0)), I16::Splat(319)), p + k);
//   }
//   Clamp<lanes::Native>(p);
//
// The sets: Array<kBytes> (plain arrays, any width: the portable path and
// the definition of every operation), Sse2 (x86), and Native, the one this
// build runs. Every set gives the same bits; the tests run each path on
// every set the machine has.
//
// The choice is made here alone, from one macro: FLYOVER_LANES_SSE2 or
// FLYOVER_LANES_ARRAY. A build with FLYOVER_PORTABLE (a CMake option) takes
// the arrays on any processor.
#pragma once

#include "platform/lane_ways.hpp"

#if defined(FLYOVER_PORTABLE)
#define FLYOVER_LANES_ARRAY 1
#elif defined(__SSE2__)
#define FLYOVER_LANES_SSE2 1
#elif defined(__wasm_simd128__)
#define FLYOVER_LANES_WASM 1
#else
#define FLYOVER_LANES_ARRAY 1
#endif
// AVX beside SSE2, chosen at run time (AvxRuns).
#if defined(FLYOVER_LANES_SSE2) && defined(__x86_64__) && defined(__GNUC__)
#define FLYOVER_LANES_AVX 1
#endif

#include "platform/lanes_array.hpp"
#if defined(FLYOVER_LANES_SSE2)
#include "platform/lanes_sse2.hpp"
#endif
#if defined(FLYOVER_LANES_AVX)
#include "platform/lanes_avx.hpp"
#endif
#if defined(FLYOVER_LANES_WASM)
#include "platform/lanes_wasm.hpp"
#endif

namespace flyover::lanes {

#if defined(FLYOVER_LANES_SSE2)
using Native = Sse2;
#elif defined(FLYOVER_LANES_WASM)
using Native = Wasm;
#else
using Native = Array<16>;
#endif

// The widest set this build has, which may need a processor this one lacks
// (Widest::Runs()): the projection takes it where it runs.
#if defined(FLYOVER_LANES_AVX)
using Widest = Avx;
#else
using Widest = Native;
#endif

// Every set of 16- and 32-bit integer lanes this build has, the arrays first:
// the tests run each vector path on each of them.
#if defined(FLYOVER_LANES_SSE2)
using IntegerSets = SetList<Array<16>, Sse2>;
#elif defined(FLYOVER_LANES_WASM)
using IntegerSets = SetList<Array<16>, Wasm>;
#else
using IntegerSets = SetList<Array<16> >;
#endif
// And of the real lanes (with the 32-bit integers of the same count); with
// them the sets that only code built for them may use (Avx), which also may
// need a processor this one lacks (L::Runs()).
#if defined(FLYOVER_LANES_SSE2)
using RealSets = SetList<Array<16>, Array<32>, Sse2>;
#elif defined(FLYOVER_LANES_WASM)
using RealSets = SetList<Array<16>, Array<32>, Wasm>;
#else
using RealSets = SetList<Array<16>, Array<32> >;
#endif
#if defined(FLYOVER_LANES_AVX)
using RealSetsAndBuiltFor = SetList<Array<16>, Array<32>, Sse2, Avx>;
#else
using RealSetsAndBuiltFor = RealSets;
#endif

}  // namespace flyover::lanes
