#include "core/score_pdf/engrave.h"

#include <string>

namespace velmora {

Result<std::vector<Bytes>> engravePages(const Notation& notation, const ScoreTexts& texts, PageCanvas& canvas,
                                        const EngraveProgress& progress) {
  ScoreLayout layout = layoutScore(notation, texts);
  if (layout.pages.size() > page::kMaxPages)
    return Failure{"too-large", "the score takes " + std::to_string(layout.pages.size()) + " pages; at most " +
                                    std::to_string(page::kMaxPages) + " can be printed"};
  std::vector<Bytes> pages;
  pages.reserve(layout.pages.size());
  for (size_t i = 0; i < layout.pages.size(); ++i) {
    drawScorePage(canvas.beginPage(), notation, texts, layout, i);
    auto jpeg = canvas.encodePage();
    if (!jpeg) return jpeg.failure();
    pages.push_back(std::move(*jpeg));
    if (progress) progress(i + 1, layout.pages.size());
  }
  return pages;
}

}  // namespace velmora
