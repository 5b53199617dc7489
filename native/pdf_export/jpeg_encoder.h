#pragma once
// Baseline JPEG from pixels in memory, through libjpeg-turbo.
#include <cstdint>

#include "core/base/result.h"
#include "core/base/text.h"

namespace velmora::render {

// Pixels of 32 bits in native byte order with the colour in the low 24 bits
// (0xXXRRGGBB, as cairo keeps an opaque image), `stride` bytes a row; the
// quality from 0 to 1 as the page's canvas takes it.
Result<Bytes> encodeJpeg(const uint8_t* pixels, int width, int height, int stride, double quality);

}  // namespace velmora::render
