/*
 * Turns 32-bit pixels into JPEG bytes by feeding libjpeg one row at a time. encodeJpeg checks the
 * sizes and owns a Compression; compress() fills it, and an error in libjpeg jumps back there
 * through onError, leaving its text for the Failure.
 */
#include "native/pdf_export/jpeg_encoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace velmora::render {

namespace {

// libjpeg reports errors through a callback that must not return.
struct ErrorManager {
  // Must stay first: onError casts a pointer to this member back to the whole ErrorManager.
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Everything libjpeg allocates lives here, so that a jump out of it leaks nothing.
struct Compression {
  // Zeroed, so that the destructor may destroy it even if creating it failed.
  jpeg_compress_struct info{};
  ErrorManager errors{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  ~Compression() {
    jpeg_destroy_compress(&info);
    std::free(buffer);
  }
};

bool compress(Compression& c, const uint8_t* pixels, int width, int height, int stride, int quality) {
  c.info.err = jpeg_std_error(&c.errors.base);
  c.errors.base.error_exit = onError;
  // Must come before the calls that can fail, as onError jumps here.
  if (setjmp(c.errors.jump)) return false;
  jpeg_create_compress(&c.info);
  jpeg_mem_dest(&c.info, &c.buffer, &c.size);
  c.info.image_width = static_cast<JDIMENSION>(width);
  c.info.image_height = static_cast<JDIMENSION>(height);
  c.info.input_components = 4;
  // Little-endian 0xXXRRGGBB is blue, green, red, unused in memory.
  c.info.in_color_space = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? JCS_EXT_BGRX : JCS_EXT_XRGB;
  // Reads the input colour space, so that is set first; the quality then replaces a default.
  jpeg_set_defaults(&c.info);
  jpeg_set_quality(&c.info, quality, TRUE);
  jpeg_start_compress(&c.info, TRUE);
  while (c.info.next_scanline < c.info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<size_t>(c.info.next_scanline) * static_cast<size_t>(stride));
    jpeg_write_scanlines(&c.info, &row, 1);
  }
  jpeg_finish_compress(&c.info);
  return true;
}

}  // namespace

Result<Bytes> encodeJpeg(const uint8_t* pixels, int width, int height, int stride, double quality) {
  if (width <= 0 || height <= 0 || stride < width * 4) return Failure{"bad-image", "the image has no pixels"};
  Compression c;
  // Rounds to whole percent, so 0.5 gives 50; the call below keeps it within 1 to 100.
  int q = static_cast<int>(quality * 100 + 0.5);
  if (!compress(c, pixels, width, height, stride, q < 1 ? 1 : q > 100 ? 100 : q))
    return Failure{"jpeg-failed", c.errors.message};
  // Copied before the destructor of c frees the buffer.
  return Bytes(c.buffer, c.buffer + c.size);
}

}  // namespace velmora::render
