#pragma once
// An instrument as a list of instruments shows it.
#include "core/base/json.h"
#include "core/model/instrument/instrument.h"

namespace velmora {

// Id, name, family, the number of left-hand modes ("leftModes") and the
// right hand's kind ("rightKind"): the fields of instrument.json a choice of
// instrument needs, without the layouts.
Json instrumentEntryJson(const Instrument& instrument);

}  // namespace velmora
