/*
 * Builds PDF files front to back, sending bytes straight to a sink and keeping just the count of
 * bytes written and the offset of each object. PdfFile hands out object numbers first and takes
 * the bodies later, so objects can refer to ones that follow; finish turns the offsets into the
 * cross-reference table and has to come last. ImagePdf sits on top and relies on a fixed
 * numbering, which lets it write the page tree before a single page exists. The free functions
 * supply the number, text, placement and compression formats.
 */
#include "core/score_pdf/pdf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/score_pdf/page_layout.h"
#include "core/zip/zip.h"

namespace velmora {

namespace {

// Cross-reference entries have a fixed width, so offsets are padded: 17 becomes 0000000017.
std::string tenDigits(size_t v) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%010zu", v);
  return buffer;
}

// The modulo is put off to the end of each run for speed. For the single byte 0x61 both sums end
// at 98, giving 0x00620062.
uint32_t adler32(ByteView data) {
  uint32_t a = 1, b = 0;
  size_t i = 0;
  while (i < data.size()) {
    size_t end = std::min(data.size(), i + 5552);  // the longest run without overflow
    for (; i < end; ++i) {
      a += data[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return b << 16 | a;
}

}  // namespace

PagePlacement pagePlacement(Paper paper) {
  PagePlacement p;
  if (paper == Paper::Letter) {
    p.width = 612, p.height = 792;
  } else {
    p.width = 595.28, p.height = 841.89;
  }
  // A4 scales each axis on its own so the page meets all four edges exactly; Letter below takes
  // the smaller ratio for both axes, which keeps proportions and leaves equal margins on the other
  // axis.
  if (paper == Paper::A4) {
    p.sx = p.width / page::kWidth;
    p.sy = p.height / page::kHeight;
    return p;
  }
  p.sx = p.sy = std::min(p.width / page::kWidth, p.height / page::kHeight);
  p.dx = (p.width - p.sx * page::kWidth) / 2;
  p.dy = (p.height - p.sy * page::kHeight) / 2;
  return p;
}

void appendPdfNumber(std::string& out, double v, int decimals) {
  static const double kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  decimals = std::clamp(decimals, 0, 6);
  double scaled = std::round(v * kPowers[decimals]);
  // Catches tiny negatives too: -0.001 at two decimals rounds to zero and is written as 0, not -0.
  if (scaled == 0) {
    out.push_back('0');
    return;
  }
  if (scaled < 0) {
    out.push_back('-');
    scaled = -scaled;
  }
  auto n = static_cast<unsigned long long>(scaled);
  auto unit = static_cast<unsigned long long>(kPowers[decimals]);
  out += std::to_string(n / unit);
  unsigned long long frac = n % unit;
  if (frac == 0) return;
  char digits[8];
  int len = decimals;
  // Filled from the right so leading zeros survive: 5.05 gives frac 5 and digits "05", while 5.10
  // gives "10", trimmed to "1" below.
  for (int i = decimals - 1; i >= 0; --i, frac /= 10) digits[i] = static_cast<char>('0' + frac % 10);
  while (len > 0 && digits[len - 1] == '0') --len;
  out.push_back('.');
  out.append(digits, static_cast<size_t>(len));
}

Bytes zlibDeflate(ByteView data) {
  Bytes raw = deflateRaw(data, 6);
  Bytes out;
  out.reserve(raw.size() + 6);
  out.push_back(0x78);
  out.push_back(0x9C);
  out.insert(out.end(), raw.begin(), raw.end());
  // The checksum covers the uncompressed input, not raw, and goes out high byte first.
  uint32_t sum = adler32(data);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(sum >> shift));
  return out;
}

std::string pdfTextString(std::string_view utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "<FEFF";
  auto unit = [&](uint32_t u) {
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(u >> shift) & 0xF]);
  };
  for (size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    // Number of continuation bytes the lead byte announces; -1 marks a continuation byte with no
    // lead, which becomes U+FFFD.
    int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    uint32_t cp = extra < 0 ? 0xFFFD : extra == 0 ? c : c & (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) cp = cp << 6 | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    // Beyond 16 bits a surrogate pair is needed: U+1D11E leaves 0xD11E, written as D834 DD1E.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out + ">";
}

// ---------------------------------------------------------------- file

PdfFile::PdfFile(ByteSink& out) : out_(out) { text("%PDF-1.4\n%\u00e2\u00e3\u00cf\u00d3\n"); }

void PdfFile::text(std::string_view s) { bytes(ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size())); }

// Everything written passes through here, header included, so written_ is the current file offset.
// Writing to out_ directly would shift the offsets recorded afterwards.
void PdfFile::bytes(ByteView b) {
  out_.write(b);
  written_ += b.size();
}

uint32_t PdfFile::reserve() {
  // Zero means not yet written; no object can really start there because the header comes first.
  offsets_.push_back(0);
  return static_cast<uint32_t>(offsets_.size());
}

void PdfFile::object(uint32_t number, std::string_view body) {
  // Taken before any text goes out, since the table must point at the object's number. A number
  // that was never reserved throws here.
  offsets_.at(number - 1) = written_;
  text(std::to_string(number) + " 0 obj\n");
  text(body);
  text("\nendobj\n");
}

void PdfFile::stream(uint32_t number, std::string_view dictionary, ByteView data) {
  offsets_.at(number - 1) = written_;
  std::string head = std::to_string(number) + " 0 obj\n<< ";
  head += dictionary;
  if (!dictionary.empty()) head += " ";
  // The length counts the data alone, not the line feed before endstream.
  head += "/Length " + std::to_string(data.size()) + " >>\nstream\n";
  text(head);
  bytes(data);
  text("\nendstream\nendobj\n");
}

void PdfFile::deflatedStream(uint32_t number, std::string_view dictionary, ByteView data) {
  std::string d = "/Filter /FlateDecode";
  if (!dictionary.empty()) d = std::string(dictionary) + " " + d;
  stream(number, d, zlibDeflate(data));
}

void PdfFile::finish(uint32_t root, std::optional<uint32_t> info) {
  size_t xref = written_;
  // One more than the objects, for the free entry 0 that opens the table.
  size_t count = offsets_.size() + 1;
  std::string tail = "xref\n0 " + std::to_string(count) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets_) {
    if (offset == 0) throw std::logic_error("a PDF object was reserved and never written");
    tail += tenDigits(offset) + " 00000 n \n";
  }
  tail += "trailer\n<< /Size " + std::to_string(count) + " /Root " + std::to_string(root) + " 0 R";
  if (info) tail += " /Info " + std::to_string(*info) + " 0 R";
  tail += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  text(tail);
}

// ------------------------------------------------------- picture pages

ImagePdf::ImagePdf(ByteSink& out, size_t pages, Paper paper) : file_(out), pages_(pages), place_(pagePlacement(paper)) {
  // These must be the first two reservations: the literal references to objects 1 and 2 elsewhere
  // depend on it.
  uint32_t catalog = file_.reserve(), tree = file_.reserve();
  file_.object(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t h = 0; h < pages; ++h) {
    if (h) kids += " ";
    // Foretells the numbers page() will reserve, three at a time: pages 0, 1 and 2 become objects
    // 3, 6 and 9.
    kids += std::to_string(3 + 3 * h) + " 0 R";
  }
  file_.object(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
}

void ImagePdf::page(ByteView jpeg) {
  if (written_ == pages_) throw std::logic_error("more pages than the PDF was begun with");
  uint32_t p = file_.reserve(), image = file_.reserve(), content = file_.reserve();
  std::string box;
  appendPdfNumber(box, place_.width);
  box += " ";
  appendPdfNumber(box, place_.height);
  file_.object(p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + box + "] /Resources << /XObject << /Im " +
                      std::to_string(image) + " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>");
  // The JPEG is embedded as it is, so its size and colour format must match these fixed entries.
  file_.stream(image, "/Type /XObject /Subtype /Image /Width 2480 /Height 3508 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
               jpeg);
  // The image drawn over the whole page: q width 0 0 height x y cm /Im Do Q.
  std::string c = "q ";
  appendPdfNumber(c, place_.sx * page::kWidth);
  c += " 0 0 ";
  appendPdfNumber(c, place_.sy * page::kHeight);
  c += " ";
  appendPdfNumber(c, place_.dx);
  c += " ";
  // PDF measures y from the bottom edge, but the page is centred, so the top offset serves equally
  // as the bottom one.
  appendPdfNumber(c, place_.dy);
  c += " cm /Im Do Q";
  file_.stream(content, "", ByteView(reinterpret_cast<const uint8_t*>(c.data()), c.size()));
  ++written_;
}

void ImagePdf::finish() {
  // The tree already in the sink promised pages_ pages, so a shortfall can't be mended here.
  if (written_ != pages_) throw std::logic_error("fewer pages than the PDF was begun with");
  file_.finish(1);
}

Bytes writePdf(const std::vector<Bytes>& pages) {
  MemorySink sink;
  ImagePdf pdf(sink, pages.size());
  for (const Bytes& p : pages) pdf.page(p);
  pdf.finish();
  return sink.take();
}

}  // namespace velmora
