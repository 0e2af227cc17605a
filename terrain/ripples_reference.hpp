// The ripple step as its rule reads, in reals: the definition that the
// step's integer form (RippleRule) and its vector path must agree with, and
// what `flyover-headless --renderer reference` steps the water with.
#pragma once

#include "terrain/ripples.hpp"

namespace flyover::terrain::reference {

// Exchanges the roles, then every interior cell of the current grid from the
// five source cells around it and its own value before.
void StepRipples(RippleField& f);

}  // namespace flyover::terrain::reference
