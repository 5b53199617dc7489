#pragma once
// An accordion: the buttons or keys of each hand, where they lie, what each
// sounds in each mode, the fingers, the registers and the names.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/json.h"

namespace velmora {

using ButtonId = std::string;

// Language code -> text, kept in the order the entries were set.
using LocalizedText = std::vector<std::pair<std::string, std::string>>;

enum class Match { Exact, PitchClass };
enum class Role { Note, Bass, Counterbass, Major, Minor, Seventh, Diminished };

const char* matchName(Match m);
const char* roleName(Role r);
std::optional<Role> roleFromName(std::string_view name);

struct ButtonSound {
  std::vector<int> pitches;  // ascending
  Match match = Match::Exact;
  Role role = Role::Note;
  int root = 0;  // pitch class, for every role but Note
  bool operator==(const ButtonSound&) const = default;
};

enum class Shape { Round, White, Black };

struct Button {
  ButtonId id;
  int row = 0;
  int col = 0;
  double x = 0;
  double y = 0;
  Shape shape = Shape::Round;
  bool marker = false;
  bool operator==(const Button&) const = default;
};

struct HandMode {
  std::string id;
  LocalizedText name;
  // Button id -> sound, in the order the buttons were built. Use find() to look up.
  std::vector<std::pair<ButtonId, ButtonSound>> map;
  std::optional<std::vector<int>> auxiliaryRows;

  const ButtonSound* find(const ButtonId& id) const;
  bool isAuxiliaryRow(int row) const;
  // The other buttons whose exact sound has the same pitches; empty for a
  // button without an exact sound.
  const std::vector<ButtonId>& duplicates(const ButtonId& id) const;
  // The buttons whose exact sound contains the pitch.
  const std::vector<ButtonId>& exactButtons(int pitch) const;
  // The button of this role on this root nearest the hand's middle column
  // (kept by HandLayout::reindex); null for role Note or when there is none.
  const ButtonId* chordButton(Role role, int root) const;
  // Call after changing `map`. The derived lists follow the map's order until
  // the hand reindexes them in its button order.
  void reindex();
  bool operator==(const HandMode& o) const {
    return id == o.id && name == o.name && map == o.map && auxiliaryRows == o.auxiliaryRows;
  }

 private:
  friend struct HandLayout;
  void deriveLists(const std::vector<ButtonId>& order);

  std::unordered_map<ButtonId, size_t> index_;
  std::unordered_map<ButtonId, std::vector<ButtonId>> duplicates_;
  std::unordered_map<int, std::vector<ButtonId>> byPitch_;
  std::unordered_map<int, ButtonId> chordButtons_;  // role * 12 + root
};

enum class LayoutKind { Piano, Chromatic, Converter };

struct HandLayout {
  LayoutKind kind = LayoutKind::Chromatic;
  std::vector<int> fingers{1, 2, 3, 4, 5};
  std::optional<std::map<int, int>> rowFingers;  // row -> home finger
  std::vector<Button> buttons;                   // by row, then column
  std::vector<HandMode> modes;                   // non-empty; the first is the default

  const Button* button(const ButtonId& id) const;
  int buttonIndex(const ButtonId& id) const;  // -1 when unknown
  void reindex();                             // call after changing `buttons` or `modes`
  bool operator==(const HandLayout& o) const {
    return kind == o.kind && fingers == o.fingers && rowFingers == o.rowFingers && buttons == o.buttons &&
           modes == o.modes;
  }

 private:
  std::unordered_map<ButtonId, size_t> index_;
};

struct Reed {
  int offset = 0;  // -12, 0 or 12
  std::optional<double> detune;  // cents
  bool operator==(const Reed&) const = default;
};

struct Register {
  std::string id;
  LocalizedText name;
  std::vector<Reed> reeds;
  bool operator==(const Register&) const = default;
};

struct RegisterSet {
  std::vector<Register> right;
  std::vector<Register> left;
  bool operator==(const RegisterSet&) const = default;
};

struct ReedProfile {
  bool low = false;
  int middle = 0;
  bool high = false;
  bool operator==(const ReedProfile&) const = default;
};

struct Instrument {
  std::string id;
  LocalizedText name;
  std::string family;  // "piano" or "button"
  HandLayout rightHand;
  HandLayout leftHand;
  std::optional<RegisterSet> registers;
  int velocity = 100;  // sound.velocity
  bool operator==(const Instrument&) const = default;

  const HandLayout& hand(char h) const { return h == 'L' ? leftHand : rightHand; }
};

using InstrumentPtr = std::shared_ptr<const Instrument>;

}  // namespace velmora
