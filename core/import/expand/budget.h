#pragma once
// How much a score may become once it is played out. Repeats and ornaments
// multiply what a file writes; a small hostile file could otherwise fill
// memory. An import that would pass the budget stops with a coded error
// ("too-large") that says what the file asked for.
#include <cstddef>
#include <optional>

#include "core/model/document/imported_score.h"

namespace velmora {

// No project holds more played notes than this: a project of this size is
// arranged and written by the command line within about 600 MB and 15 s of
// one core, many times the notes of a long symphony.
constexpr size_t kMaxImportedNotes = 250'000;
// Repeats and ornaments may turn each written note into at most this many
// played notes...
constexpr size_t kMaxExpansionFactor = 64;
// ...once the score plays more notes than this, which any file may reach
// (a single long trill plays thousands of notes from one written note).
constexpr size_t kExpansionAllowance = 100'000;

// The refusal for a score of `written` notes that plays `played` notes, or
// none when that is within the budget.
std::optional<ImportError> noteBudgetRefusal(size_t written, size_t played);
// The refusal for a score found to hold more than kMaxImportedNotes notes
// before all were counted.
ImportError tooManyNotes();

// Counts the played notes of one import against the budget of its written
// notes.
class NoteBudget {
 public:
  explicit NoteBudget(size_t written) : written_(written) {}
  // Adds `count` played notes; false once the score plays more than it may.
  bool spend(size_t count);
  // The refusal once spend() has said false.
  const std::optional<ImportError>& refusal() const { return refusal_; }
  size_t written() const { return written_; }
  size_t played() const { return played_; }

 private:
  size_t written_;
  size_t played_ = 0;
  std::optional<ImportError> refusal_;
};

}  // namespace velmora
