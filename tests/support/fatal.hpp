// Which fatal condition, if any, a call ends the program with.
#pragma once

#include <optional>

#include "platform/fatal.hpp"

namespace flyover::testing {

template <class Call>
std::optional<platform::FatalKind> FatalOf(Call&& call) {
  try {
    call();
  } catch (const platform::Fatal& fatal) {
    return fatal.kind;
  }
  return std::nullopt;
}

}  // namespace flyover::testing
