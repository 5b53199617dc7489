#pragma once
// A stream over bytes in memory that hands them out at most `piece` bytes at
// a time, however much a reader asks for.
#include <gio/gio.h>

namespace velmora::shell {

// Keeps a reference to `bytes`.
GInputStream* newPieceStream(GBytes* bytes, gsize piece);

}  // namespace velmora::shell
