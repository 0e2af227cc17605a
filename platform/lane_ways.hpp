// Lists of lane sets, and a path's ways on them: what the tests run every
// vector path on. Apart from platform/lanes.hpp so that a header can name a
// path's ways without the instruction sets' headers.
#pragma once

#include <array>
#include <cstddef>

namespace flyover::lanes {

template <class... L>
struct SetList {};

// A path on one lane set: the set's name and the path.
template <class Run>
struct Way {
  const char* set;
  Run* run;
};

// The ways of a path on the sets of a list that this machine runs, `of`
// giving the path for a set (of.template operator()<L>()).
template <class Run, int kMost = 4>
struct Ways {
  std::array<Way<Run>, kMost> way{};
  int count = 0;
  template <class... L, class Of>
  Ways(SetList<L...>, Of of) {
    static_assert(sizeof...(L) <= kMost);
    ((L::Runs() ? void(way[static_cast<std::size_t>(count++)] = {L::kName, of.template operator()<L>()}) : void()),
     ...);
  }
  const Way<Run>* begin() const { return way.data(); }
  const Way<Run>* end() const { return way.data() + count; }
};

}  // namespace flyover::lanes
