// The score's PDF for the editor's export: the vector file, the same the
// command line writes; and for the picture pages, the page count, the drawing
// of one page as commands for the page's canvas (which encodes it as JPEG),
// and the PDF file around the JPEG pages.
#include <map>
#include <memory>
#include <mutex>

#include "core/api/args.h"
#include "core/api/engine.h"
#include "core/api/score_export.h"
#include "core/notation/drawing/command_list.h"
#include "core/notation/staff_input.h"
#include "core/score_pdf/page_layout.h"
#include "core/score_pdf/pdf_writer.h"
#include "core/score_pdf/vector_pdf.h"

namespace velmora::api {

namespace {

// The notation, texts and layout of the score being exported: the editor asks
// for the page count and then for each page of the same project in turn.
struct Engraving {
  std::weak_ptr<const Project> project;
  std::string language, name;
  PrintMarks marks;
  std::string chords;
  Notation notation;
  ScoreTexts texts;
  ScoreLayout layout;
};

std::shared_ptr<const Engraving> engravingOf(const ProjectPtr& project, const std::string& language, const std::string& name,
                                             const PrintMarks& marks, const std::string& chords) {
  static std::mutex mutex;
  static std::shared_ptr<const Engraving> last;
  std::lock_guard<std::mutex> lock(mutex);
  if (last && !last->project.owner_before(project) && !project.owner_before(last->project) && !last->project.expired() &&
      last->language == language && last->name == name && last->marks == marks && last->chords == chords)
    return last;
  auto e = std::make_shared<Engraving>();
  e->project = project;
  e->language = language;
  e->name = name;
  e->marks = marks;
  e->chords = chords;
  e->notation = projectNotation(*project);
  e->texts = scoreTexts(*project, language, name);
  e->layout = layoutScore(e->notation, e->texts, marks);
  e->layout.chordStyle = chords;
  last = e;
  return e;
}

std::shared_ptr<const Engraving> engravingArg(Engine& engine, const Json& args) {
  std::string language = "en", name = "score";
  if (const Json* v = optionalMember(args, "language")) language = asString(*v, "language");
  if (const Json* v = optionalMember(args, "name")) name = asString(*v, "name");
  return engravingOf(projectArg(engine, args), language, name, marksArg(args), chordStyleArg(args));
}

Paper paperArg(const Json& args) {
  const Json* v = optionalMember(args, "paper");
  if (!v) return Paper::A4;
  std::string p = asString(*v, "paper");
  if (p != "a4" && p != "letter") throw JsonShapeError("paper: expected \"a4\" or \"letter\"");
  return p == "letter" ? Paper::Letter : Paper::A4;
}

// A vector PDF the editor writes a few pages at a time: the bytes of each
// step go back to the page, which puts the file together.
struct PdfExport {
  std::shared_ptr<const Engraving> engraving;
  MemorySink sink;
  std::unique_ptr<VectorPdfWriter> writer;
};

class PdfExports {
 public:
  // At most a few at once: one the page gave up on is let go when others begin.
  int64_t add(std::unique_ptr<PdfExport> e) {
    std::lock_guard<std::mutex> lock(mutex_);
    while (open_.size() >= 4) open_.erase(open_.begin());
    open_.emplace(++last_, std::move(e));
    return last_;
  }
  PdfExport& at(int64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = open_.find(id);
    if (it == open_.end()) throw JsonShapeError("export: no PDF export " + std::to_string(id) + " is open");
    return *it->second;
  }
  void remove(int64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(id);
  }

 private:
  std::mutex mutex_;
  std::map<int64_t, std::unique_ptr<PdfExport>> open_;
  int64_t last_ = 0;
};

PdfExports& pdfExports() {
  static PdfExports exports;
  return exports;
}

}  // namespace

void registerScorePdfOps(OpTable& ops) {
  // {project, language?, name?, marks?, chords?, paper?: "a4" | "letter"} -> {pages, bytes} and the vector PDF file.
  ops["scorePdf"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    auto e = engravingArg(engine, args);
    auto pdf = vectorPdf(e->notation, e->texts, e->layout, paperArg(args));
    if (!pdf) return pdf.failure();
    size_t size = pdf->size();
    return OpOutput{Json{{"pages", e->layout.pages.size()}, {"bytes", size}}, std::move(*pdf)};
  };

  // {project, language?, name?, marks?, chords?} -> {pages, width, height, quality, tempoWords, tempoFont}: what the
  // export engraves; the page measures the tempo words in its own fonts.
  ops["scorePages"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    auto e = engravingArg(engine, args);
    return OpOutput{Json{{"pages", e->layout.pages.size()},
                         {"width", page::kWidth},
                         {"height", page::kHeight},
                         {"quality", page::kJpegQuality},
                         {"tempoWords", hasTempoLine(e->texts) ? printableText(e->texts.tempo.words) : std::string()},
                         {"tempoFont", cssFont(tempoWordsFont())}},
                    {}};
  };

  // The same file a few pages at a time. {project, language?, name?, marks?, chords?, paper?} -> {export, pages} and the file's start.
  ops["scorePdfBegin"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    auto e = std::make_unique<PdfExport>();
    e->engraving = engravingArg(engine, args);
    auto writer = VectorPdfWriter::begin(e->engraving->notation, e->engraving->texts, e->engraving->layout, paperArg(args), e->sink);
    if (!writer) return writer.failure();
    e->writer = std::move(*writer);
    size_t pages = e->writer->pageCount();
    Bytes start = e->sink.take();
    int64_t id = pdfExports().add(std::move(e));
    return OpOutput{Json{{"export", id}, {"pages", pages}}, std::move(start)};
  };

  // {export, pages?} -> {done} and the bytes of the next pages (one by default).
  ops["scorePdfPages"] = [](Engine&, const Json& args, ByteView) -> Result<OpOutput> {
    PdfExport& e = pdfExports().at(asInt(member(args, "export"), "export"));
    int64_t count = 1;
    if (const Json* v = optionalMember(args, "pages")) count = asInt(*v, "pages");
    if (count < 1) throw JsonShapeError("pages: expected at least 1");
    for (int64_t i = 0; i < count; ++i)
      if (!e.writer->nextPage()) break;
    return OpOutput{Json{{"done", e.writer->pagesWritten()}}, e.sink.take()};
  };

  // {export, cancel?} -> the end of the file, once every page is written; the export is let go.
  ops["scorePdfEnd"] = [](Engine&, const Json& args, ByteView) -> Result<OpOutput> {
    int64_t id = asInt(member(args, "export"), "export");
    PdfExport& e = pdfExports().at(id);
    if (const Json* v = optionalMember(args, "cancel"); v && v->is_boolean() && v->get<bool>()) {
      pdfExports().remove(id);
      return OpOutput{Json{{"cancelled", true}}, {}};
    }
    auto finished = e.writer->finish();
    Bytes end = e.sink.take();
    pdfExports().remove(id);
    if (!finished) return finished.failure();
    return OpOutput{Json{{"bytes", end.size()}}, std::move(end)};
  };

  // {project, language?, name?, marks?, chords?, page, tempoWordsWidth?} -> {strings} and the page's drawing commands.
  ops["drawScorePage"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    auto e = engravingArg(engine, args);
    int64_t index = asInt(member(args, "page"), "page");
    if (index < 0 || static_cast<size_t>(index) >= e->layout.pages.size())
      throw JsonShapeError("page: expected 0 to " + std::to_string(e->layout.pages.size() - 1));
    std::optional<double> width;
    if (const Json* v = optionalMember(args, "tempoWordsWidth")) width = asNumber(*v, "tempoWordsWidth");
    CommandRecorder recorder;
    drawScorePage(recorder, e->notation, e->texts, e->layout, static_cast<size_t>(index), width);
    DrawingCommands commands = recorder.take();
    return OpOutput{Json{{"strings", std::move(commands.strings)}}, commandBytes(commands)};
  };

  // {sizes: [bytes of each JPEG page]} with the pages one after another -> the PDF file.
  ops["writePdf"] = [](Engine&, const Json& args, ByteView input) -> Result<OpOutput> {
    std::vector<Bytes> pages;
    size_t at = 0;
    for (const Json& size : asArray(member(args, "sizes"), "sizes")) {
      int64_t n = asInt(size, "sizes");
      if (n <= 0 || static_cast<size_t>(n) > input.size() - at) throw JsonShapeError("sizes: the pages do not add up to the bytes given");
      pages.emplace_back(input.begin() + static_cast<std::ptrdiff_t>(at), input.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += static_cast<size_t>(n);
    }
    if (at != input.size()) throw JsonShapeError("sizes: the pages do not add up to the bytes given");
    if (pages.empty()) throw JsonShapeError("sizes: a PDF needs at least one page");
    Bytes pdf = writePdf(pages);
    return OpOutput{Json{{"bytes", pdf.size()}}, std::move(pdf)};
  };
}

}  // namespace velmora::api
