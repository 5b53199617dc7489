// The file is small and plain: a catalogue, the page tree, and per page the
// page, its image and its content stream (3n + 2 objects), then the
// cross-reference table and the trailer. Line breaks are single line feeds.
#include "core/score_pdf/pdf_writer.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace velmora {

namespace {

// The content of every page: the image drawn over the whole page.
constexpr std::string_view kContent = "q 595.28 0 0 841.89 0 0 cm /Im Do Q";

// Collects the file and notes where each object starts. The offsets are stored in the order
// objects are begun, not by their number, so objects must be begun as 1, 2, 3 and so on for the
// cross-reference table to be right.
class PdfBytes {
 public:
  void reserve(size_t n) { out_.reserve(n); }
  void text(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
  void bytes(const Bytes& b) { out_.insert(out_.end(), b.begin(), b.end()); }
  size_t size() const { return out_.size(); }

  void beginObject(size_t number) {
    offsets_.push_back(out_.size());
    text(std::to_string(number) + " 0 obj\n");
  }
  void endObject() { text("\nendobj\n"); }
  void object(size_t number, std::string_view body) {
    beginObject(number);
    text(body);
    endObject();
  }

  const std::vector<size_t>& offsets() const { return offsets_; }
  // Empties the buffer, so size() has to be read before this.
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
  std::vector<size_t> offsets_;  // of objects 1, 2, ...
};

// The cross-reference table needs offsets of exactly ten digits: 19 becomes 0000000019.
std::string tenDigits(size_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%010zu", v);
  return buffer;
}

}  // namespace

Bytes writePdf(const std::vector<Bytes>& pages) {
  PdfBytes pdf;
  size_t jpegBytes = 0;
  for (const Bytes& p : pages) jpegBytes += p.size();
  pdf.reserve(jpegBytes + 400 + 300 * pages.size());
  // The second line is a comment of bytes above 127, which tells transfer programs that the file
  // is binary. The header takes 19 bytes, so object 1 starts at offset 19.
  pdf.text("%PDF-1.4\n%\u00e2\u00e3\u00cf\u00d3\n");
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t h = 0; h < pages.size(); ++h) kids += (h ? " " : "") + std::to_string(3 + 3 * h) + " 0 R";
  pdf.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (size_t h = 0; h < pages.size(); ++h) {
    // Page h owns objects p, p + 1 and p + 2 for the page, its image and its content: 3, 4, 5 for
    // the first page and 6, 7, 8 for the second. The Kids list above uses the same formula.
    size_t p = 3 + 3 * h;
    pdf.object(p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << /XObject << /Im " +
                      std::to_string(p + 1) + " 0 R >> >> /Contents " + std::to_string(p + 2) + " 0 R >>");
    pdf.beginObject(p + 1);
    // DCTDecode means the JPEG goes in unchanged, so Length is its exact byte count, without the
    // line feed before endstream.
    pdf.text("<< /Type /XObject /Subtype /Image /Width 2480 /Height 3508 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
             "/Filter /DCTDecode /Length " + std::to_string(pages[h].size()) + " >>\nstream\n");
    pdf.bytes(pages[h]);
    pdf.text("\nendstream");
    pdf.endObject();
    pdf.beginObject(p + 2);
    pdf.text("<< /Length " + std::to_string(kContent.size()) + " >>\nstream\n");
    pdf.text(kContent);
    pdf.text("\nendstream");
    pdf.endObject();
  }
  // Taken before the table is written, because startxref must give the table's first byte.
  size_t xref = pdf.size();
  // One more than the number of objects, for the free entry 0 that heads the table.
  size_t count = 3 + 3 * pages.size();
  pdf.text("xref\n0 " + std::to_string(count) + "\n0000000000 65535 f \n");
  // The space before the line feed brings an entry to the 20 bytes the format requires.
  for (size_t offset : pdf.offsets()) pdf.text(tenDigits(offset) + " 00000 n \n");
  pdf.text("trailer\n<< /Size " + std::to_string(count) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return pdf.take();
}

}  // namespace velmora
