// The printed marks as a list of names, and back.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/notation/notation.h"

#include "core/base/text.h"
#include "core/model/chords/chords.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {

namespace {

// Ties a name to the flag it switches through a pointer to member, so reading and writing the list
// share one table.
struct MarkName {
  const char* name;
  bool PrintMarks::*flag;
};

// The order here is the order printMarksText writes. A new mark needs an entry here, and its name
// in the error text of parsePrintMarks, which is spelled out by hand.
constexpr MarkName kMarkNames[] = {{"fingers", &PrintMarks::fingers},
                                   {"bellows", &PrintMarks::bellows},
                                   {"registers", &PrintMarks::registers},
                                   {"rows", &PrintMarks::rows}};

// Returns a view into the caller's characters, so it lives no longer than they do.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

PrintMarks parsePrintMarks(std::string_view list) {
  // Starts from no marks, because a default PrintMarks already has three flags on.
  PrintMarks out = noPrintMarks();
  while (true) {
    size_t comma = list.find(',');
    std::string_view name = trimmed(list.substr(0, comma));
    // Empty names are skipped, so "fingers,,rows" and a trailing comma are accepted.
    if (!name.empty()) {
      bool known = false;
      for (const MarkName& m : kMarkNames)
        if (name == m.name) {
          out.*m.flag = true;
          known = true;
        }
      if (!known)
        throw std::invalid_argument("unknown mark \"" + std::string(name) + "\" (expected fingers, bellows, registers or rows)");
    }
    // Must come before the prefix is removed: npos + 1 wraps to 0, so the last name would be read
    // again without end.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

std::string shownLabel(std::string_view text, const std::string& chordStyle) {
  if (std::optional<Role> role = labelChordRole(text)) {
    std::string symbol = chordSymbol(*role, chordStyle);
    // A role for which the style gives no symbol falls through to the text as written.
    if (!symbol.empty()) return symbol;
  }
  return std::string(text);
}

// Rounds down rather than toward zero, which matters left of F: B♭ at -2 gives floor(-1/7) = -1,
// where integer division would give 0. B at 5 gives 0 and F♯ at 6 gives 1.
int alterOfFifths(int fifths) {
  // F C G D A E B take places -1 .. 5; each seven places further add a sharp.
  return static_cast<int>(std::floor((fifths + 1) / 7.0));
}

int fifthsOfInterval(int rootFifths, int interval) {
  // Thirds, fifths and sevenths as a chord of the left hand spells them; the
  // diminished chord's top note as a major sixth (C, E♭, A).
  static constexpr int kPlaces[12] = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};
  // The interval is taken within the octave, so 15 counts as 3. A seventh of 10 semitones over F
  // at -1 gives -3, which is E♭.
  return rootFifths + kPlaces[mod(interval, 12)];
}

// The binary search relies on buttons being sorted by tick; the loop then tries those sharing the
// event's tick, matching both id and hand. The pointer returned points into n.buttons and is valid
// only while that list stays unchanged.
const ButtonMark* buttonOf(const Notation& n, const NotationEvent& e) {
  auto it = std::lower_bound(n.buttons.begin(), n.buttons.end(), e.tick, [](const ButtonMark& b, Tick t) { return b.tick < t; });
  for (; it != n.buttons.end() && it->tick == e.tick; ++it)
    if (it->noteId == e.id && it->hand == e.hand) return &*it;
  return nullptr;
}

bool holdsCounterbass(const Notation& n, const Segment& seg) {
  if (n.buttons.empty()) return false;
  return std::any_of(seg.heads.begin(), seg.heads.end(), [&](const Head& h) {
    if (h.event < 0 || static_cast<size_t>(h.event) >= n.events.size()) return false;
    const ButtonMark* b = buttonOf(n, n.events[h.event]);
    // A button without a role compares unequal here, so it does not count.
    return b && b->role == Role::Counterbass;
  });
}

std::vector<size_t> fingeredHeads(const Notation& n, const Segment* before, const Segment& seg) {
  std::vector<size_t> out;
  for (size_t i = 0; i < seg.heads.size(); ++i) {
    const Head& h = seg.heads[i];
    if (h.event < 0 || static_cast<size_t>(h.event) >= n.events.size()) continue;
    const std::optional<int>& finger = n.events[h.event].finger;
    // Finger numbers outside 1 to 5 are not shown.
    if (!finger || *finger < 1 || *finger > 5) continue;
    if (before && std::any_of(before->heads.begin(), before->heads.end(),
                              [&](const Head& b) { return b.tieToNext && b.pitch == h.pitch; }))
      continue;
    // Heads ascend, so the one already kept for this event is its lowest.
    if (std::any_of(out.begin(), out.end(), [&](size_t k) { return seg.heads[k].event == h.event; })) continue;
    // The notes of one chord button are one press, with one finger.
    const ButtonMark* button = n.buttons.empty() ? nullptr : buttonOf(n, n.events[h.event]);
    // Dereferences button, so the test below must check it for null first. The indices in out have
    // already passed the event range check.
    auto sameChordButton = [&](size_t k) {
      const ButtonMark* other = buttonOf(n, n.events[seg.heads[k].event]);
      return other && other->role == button->role && other->root == button->root && other->tick == button->tick;
    };
    // Bass and counterbass notes are left out of the merging. Three notes of one chord button
    // struck at the same tick give one number, that of the lowest fingered head.
    if (button && button->role && *button->role != Role::Bass && *button->role != Role::Counterbass &&
        std::any_of(out.begin(), out.end(), sameChordButton))
      continue;
    out.push_back(i);
  }
  return out;
}

// parsePrintMarks reads the result back to the same flags; no marks give an empty string.
std::string printMarksText(const PrintMarks& marks) {
  std::string out;
  for (const MarkName& m : kMarkNames)
    if (marks.*m.flag) {
      if (!out.empty()) out += ',';
      out += m.name;
    }
  return out;
}

}  // namespace velmora
