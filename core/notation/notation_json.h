#pragma once
// The notation as JSON, in the shape of its records (segments and graces by hand).
#include "core/base/json.h"
#include "core/notation/notation.h"

namespace velmora {

Json notationToJson(const Notation& notation);
Json articulationsToJson(uint8_t articulations);  // ["staccato", "accent"]

}  // namespace velmora
