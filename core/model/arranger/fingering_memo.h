#pragma once
// The fingering of one hand, remembered: when a pass gives the fingering of a
// hand exactly the input it had in the previous pass (the same notes as it
// reads them, in the same groups, modes, hand and options), the previous
// result is applied instead of searching again. Editing one note of one hand
// then re-fingers only that hand, and its search starts again only from the
// first onset that changed (see FingeringSearch).
#include <optional>
#include <string>
#include <vector>

#include "core/model/fingering/fingering.h"

namespace velmora::arranging {

class FingeringMemo {
 public:
  // Same contract as fingerHand (the form that appends the new assignments).
  void fingerHand(const NoteList& notes, const std::vector<NoteGroup>& groups, const InstrumentPtr& instrument,
                  char handLetter, const ModeAt& modeAt, const FingeringOptions& options, std::vector<Issue>& issues,
                  std::vector<FingeredNote>& fingered);

  void clear() { *this = FingeringMemo(); }

 private:
  // A note as the fingering reads it.
  struct Seen {
    int id = 0;
    Tick tick = 0;
    Tick end = 0;
    int pitch = 0;
    std::optional<int> written;
    std::optional<ButtonId> button;
    bool locked = false;
    std::optional<int> lockedFinger;
    bool operator==(const Seen&) const = default;
  };
  struct Input {
    InstrumentPtr instrument;
    char hand = 0;
    FingeringOptions options;
    std::vector<size_t> groupSizes;
    std::vector<Seen> notes;        // group by group
    std::vector<std::string> modes;  // at each note's tick
    bool operator==(const Input&) const = default;
  };

  // Fills `input` (reusing its storage).
  static void inputOf(const NoteList& notes, const std::vector<NoteGroup>& groups,
                      const InstrumentPtr& instrument, char hand, const ModeAt& modeAt,
                      const FingeringOptions& options, Input& input);

  std::optional<Input> input_;
  Input next_;  // this pass's input, while it is compared with the last
  std::vector<std::optional<Assignment>> result_;  // group by group
  std::vector<Issue> issues_;
  FingeringSearch search_;
};

}  // namespace velmora::arranging

namespace velmora {

struct ArrangeMemo {
  arranging::FingeringMemo right;
  arranging::FingeringMemo left;
};

}  // namespace velmora
