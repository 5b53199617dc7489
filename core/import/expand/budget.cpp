/*
 * Holds an import to two limits, a fixed cap and a ratio of played to written notes. NoteBudget
 * adds up the counts and puts each new total to noteBudgetRefusal, keeping the first refusal.
 */
#include "core/import/expand/budget.h"

#include <string>

namespace velmora {

std::optional<ImportError> noteBudgetRefusal(size_t written, size_t played) {
  if (played > kMaxImportedNotes)
    return ImportError{"too-large", "the score plays " + std::to_string(played) + " notes; at most " +
                                        std::to_string(kMaxImportedNotes) + " can be imported"};
  // With 1,000 written notes the allowance decides (100,000); with 2,000 the factor does
  // (128,000). From 3,907 written notes on, the cap above is reached first.
  if (played > kExpansionAllowance && played > written * kMaxExpansionFactor)
    return ImportError{"too-large", "repeats and ornaments turn the score's " + std::to_string(written) +
                                        " written notes into " + std::to_string(played) +
                                        " played notes; at most " + std::to_string(kMaxExpansionFactor) +
                                        " for each written note can be imported"};
  return std::nullopt;
}

ImportError tooManyNotes() {
  return ImportError{"too-large", "the score plays more than " + std::to_string(kMaxImportedNotes) + " notes; at most " +
                                      std::to_string(kMaxImportedNotes) + " can be imported"};
}

bool NoteBudget::spend(size_t count) {
  // A refusal is final: later calls leave the total and its message unchanged.
  if (refusal_) return false;
  played_ += count;
  refusal_ = noteBudgetRefusal(written_, played_);
  return !refusal_;
}

}  // namespace velmora
