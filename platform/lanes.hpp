// Lanes: one algorithm, written once, run on several instruction sets.
//
// A vector path is a template over a lane set L, which names its lane types:
//   L::U8   bytes                 L::I16  16-bit signed integers
//   L::I32  32-bit signed         L::F32  single precision  L::F64  double
// (with Sse2: 16, 8, 4, 4 and 2 lanes; V::kLanes says). Values are made with
// V::Load(p), V::Splat(x), I16::LoadBytes(p) and written with Store(v, p),
// StoreBytes(v, p), StoreSaturated16(v, p); every operation is a free
// function found by argument:
//   + - (integers wrap), * / (reals: rounded once each, never fused),
//   & | ^ AndNot(a, b) = ~a & b, Select(mask, yes, no), Any(mask),
//   Less Greater Equal (a mask: every bit of a lane set where it holds; of
//   reals, a mask of 32-bit lanes, false for NaN), Min Max,
//   AddSat SubSat MulLow MulHighUnsigned (16-bit), ShiftLeft<k>
//   ShiftRight<k> (keeps the sign) ShiftRightLogical<k>,
//   WidenLower/WidenUpper (a half of the lanes, twice as wide: bytes with
//   zeros above, singles exactly), Narrow (32 to 16 bits), NarrowBytes (16
//   bits to bytes) and NarrowToFloat, each of two sets, saturating or
//   rounding to nearest, ties to even; RoundToI16 (nearest, ties to even,
//   into 32-bit lanes, with a mask of those outside 16 bits, whose values
//   are open); Kept(v) (v, held across a loop rather than built anew).
// Nothing rounds, saturates or fuses unless its name says so, and every set
// gives the same bits (a NaN's bits and the values said to be open
// excepted: no path keeps either).
//
//   template <class L> void Clamp(int16_t* p) {
//     using I16 = typename L::I16;
//     for (int k = 0; k < 64; k += I16::kLanes)
//       Store(Min(Max(I16::Load(p + k), I16::Splat(0)), I16::Splat(319)), p + k);
//   }
//   Clamp<lanes::Native>(p);
//
// The sets: Array<kBytes> (plain arrays of any width, the portable path and
// the definition of every operation), Sse2 (x86), Avx (x86-64, eight real
// lanes; only for code built for it, see platform/lanes_avx.hpp, and chosen
// at run time), Wasm (WebAssembly SIMD). Native is the one this build runs
// everywhere, Widest the widest it has (Widest::Runs() says whether this
// processor runs it). IntegerSets and RealSets list the sets a path may be
// tested on (platform/lane_ways.hpp), and the tests run every path on each.
//
// The choice is made here alone, into one macro: FLYOVER_LANES_SSE2 (with
// FLYOVER_LANES_AVX on x86-64), FLYOVER_LANES_WASM or FLYOVER_LANES_ARRAY.
// A build with FLYOVER_PORTABLE (a CMake option) takes the arrays on any
// processor.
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
using AllRealSets = SetList<Array<16>, Array<32>, Sse2, Avx>;
#else
using AllRealSets = RealSets;
#endif

}  // namespace flyover::lanes
