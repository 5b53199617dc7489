#pragma once
// PDF files written as they are made: objects go out one after another to a
// sink, their offsets are kept, and the cross-reference table and trailer
// close the file. Line breaks are single line feeds.
//
// Two kinds of score PDF are built on it: the vector pages (vector_pdf.h)
// and the picture pages, each page one JPEG image of A4 at 300 dpi scaled to
// the whole page, for printers that need them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/text.h"

namespace velmora {

// Where the bytes of a file go as they are made.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(ByteView bytes) = 0;
};

class MemorySink : public ByteSink {
 public:
  void write(ByteView bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  // What was written so far; the sink starts empty again.
  Bytes take() {
    Bytes out;
    out.swap(bytes_);
    return out;
  }
  size_t size() const { return bytes_.size(); }

 private:
  Bytes bytes_;
};

enum class Paper : uint8_t { A4, Letter };

// Where a page drawn in pixels of A4 at 300 dpi lies on the paper, in
// points: A4 fills the paper (as the picture pages always did); on US Letter,
// wider and shorter than A4, the page fits whole and is centred.
struct PagePlacement {
  double width = 0, height = 0;  // the paper
  double sx = 0, sy = 0;         // points per pixel
  double dx = 0, dy = 0;         // the page's top left corner from the paper's
};
PagePlacement pagePlacement(Paper paper);

// A number as a PDF writes it: at most `decimals` digits after the point,
// no trailing zeros, no exponent.
void appendPdfNumber(std::string& out, double v, int decimals = 2);

class PdfFile {
 public:
  explicit PdfFile(ByteSink& out);
  // A new object number (objects may be written in any order).
  uint32_t reserve();
  void object(uint32_t number, std::string_view body);
  // A stream object: `dictionary` holds the entries besides /Length.
  void stream(uint32_t number, std::string_view dictionary, ByteView data);
  // Deflated with /Filter /FlateDecode.
  void deflatedStream(uint32_t number, std::string_view dictionary, ByteView data);
  // The cross-reference table and the trailer; every reserved object must have been written.
  void finish(uint32_t root, std::optional<uint32_t> info = std::nullopt);
  size_t written() const { return written_; }

 private:
  void text(std::string_view s);
  void bytes(ByteView b);
  ByteSink& out_;
  size_t written_ = 0;
  std::vector<size_t> offsets_;  // of objects 1, 2, ...
};

// A zlib stream (what /FlateDecode reads) of the bytes.
Bytes zlibDeflate(ByteView data);

// A PDF string of text: UTF-16 with its byte order mark, in hex.
std::string pdfTextString(std::string_view utf8);

// The picture pages, written as each JPEG page comes (the page count known
// at the start): the catalogue, the page tree, and per page the page, its
// image and its content stream (3n + 2 objects).
class ImagePdf {
 public:
  ImagePdf(ByteSink& out, size_t pages, Paper paper = Paper::A4);
  void page(ByteView jpeg);
  void finish();

 private:
  PdfFile file_;
  size_t pages_, written_ = 0;
  PagePlacement place_;
};

// JPEG images of 2480 x 3508 pixels, one per page, as the bytes of an A4 file.
Bytes writePdf(const std::vector<Bytes>& pages);

}  // namespace velmora
