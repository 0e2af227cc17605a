// The two ways a platform service ends the program. They are thrown, carried up
// to the program's entry point and reported there; nothing deeper exits.
#pragma once

#include <string_view>

namespace flyover::platform {

enum class FatalKind { IllegalFunctionCall, Overflow };

struct Fatal {
  FatalKind kind;
};

constexpr std::string_view FatalMessage(FatalKind kind) {
  return kind == FatalKind::Overflow ? "Overflow" : "Illegal function call";
}

}  // namespace flyover::platform
