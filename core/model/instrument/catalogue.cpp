// The catalogue instruments, built by rule from a few numbers per system.
#include <array>

#include "core/base/text.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {

namespace {

// Builds a fixed list of accordions from a few numbers per system and hands them out as shared
// read-only objects. Each table entry goes through buildInstrument, which generates a right hand
// (chromatic or piano) and a converter left hand, laying out buttons and sounds in the same loops,
// then indexes both hands and attaches the registers of the family. The first query builds the
// whole list inside a function-local static, and later queries read that same list. Ids and
// instruments are paired by index, so they must be filled in step.
std::string buttonId(char hand, int row, int col) {
  return std::string(1, hand) + "-r" + std::to_string(row) + "-c" + std::to_string(col);
}

// One of the two chromatic keyboards: pitch = base + 3c + shift × (r − 1).
struct ChromaticSystem {
  int base;
  int shift;
  std::array<std::pair<int, int>, 5> columns;  // first and last column of rows 1..5
};
// Rows 1 to 3 together give each pitch from 40 to 103 once. Row 4 repeats row 1 one column along,
// as 41 + 3c − 3 = 41 + 3(c − 1), and row 5 repeats row 2 in the same way.
constexpr ChromaticSystem kSystemB{41, -1, {{{0, 20}, {0, 21}, {1, 21}, {1, 21}, {1, 21}}}};
// The shift goes upward here, so row 4 repeats row 1 at column c + 1. Rows 1 to 3 cover the same
// 40 to 103.
constexpr ChromaticSystem kSystemC{39, +1, {{{1, 21}, {0, 21}, {0, 20}, {0, 20}, {0, 20}}}};

// Free bass rows 3 to 6: pitch = base + 3 × (19 − c) + shift × (r − 3).
struct FreeBassSystem {
  int base;
  int shift;
};
// Row 3 runs from 27 in column 19 to 84 in column 0; the 27 lies under kFreeBassLow and gets no
// sound.
constexpr FreeBassSystem kFreeBassB{27, +1};
constexpr FreeBassSystem kFreeBassC{29, -1};
constexpr int kFreeBassLow = 28;
constexpr int kFreeBassHigh = 85;

// firstRoot is the pitch class of column 0; diminishedShift counts the fifths between a column's
// root and the root of its diminished chord.
struct StradellaSystem {
  int firstRoot;
  int diminishedShift;
};

constexpr int kStradellaColumns = 20;
constexpr int kBassOctaveLow = 29;
constexpr int kChordOctaveLow = 55;
constexpr int kPianoLow = 53;
constexpr int kPianoHigh = 93;

LocalizedText ukEn(const char* uk, const char* en) { return {{"uk", uk}, {"en", en}}; }

HandMode keyboardMode(std::optional<std::vector<int>> auxiliaryRows) {
  HandMode mode;
  mode.id = "main";
  mode.name = ukEn("Клавіатура", "Keyboard");
  mode.auxiliaryRows = std::move(auxiliaryRows);
  return mode;
}

ButtonSound noteSound(int pitch) { return ButtonSound{{pitch}, Match::Exact, Role::Note, 0}; }

HandLayout chromaticRightHand(const ChromaticSystem& sys) {
  HandLayout hand;
  hand.kind = LayoutKind::Chromatic;
  // Rows 4 and 5, the auxiliary rows of the mode, have no home finger.
  hand.rowFingers = std::map<int, int>{{1, 4}, {2, 3}, {3, 2}};
  HandMode mode = keyboardMode(std::vector<int>{4, 5});
  for (int r = 1; r <= 5; ++r) {
    const auto [first, last] = sys.columns[r - 1];
    for (int c = first; c <= last; ++c) {
      Button b;
      b.id = buttonId('R', r, c);
      b.row = r;
      b.col = c;
      b.x = 5 - r;
      // Dividing by 2.0 keeps the half steps that stagger the rows: row 2 is offset by −0.5 in
      // kSystemB and by +0.5 in kSystemC.
      b.y = c + sys.shift * (r - 1) / 2.0;
      hand.buttons.push_back(b);
      mode.map.emplace_back(b.id, noteSound(sys.base + 3 * c + sys.shift * (r - 1)));
    }
  }
  hand.modes.push_back(std::move(mode));
  return hand;
}

bool isBlackKey(int pitch) {
  switch (mod(pitch, 12)) {
    case 1: case 3: case 6: case 8: case 10: return true;
    default: return false;
  }
}

HandLayout pianoRightHand() {
  HandLayout hand;
  hand.kind = LayoutKind::Piano;
  HandMode mode = keyboardMode(std::nullopt);
  // Starting at −1 puts the first key, 53 (a white F), at 0; black 54 then lies at 0.5 and white
  // 55 at 1.
  int whiteCount = -1;  // the count of the last white key so far
  for (int p = kPianoLow; p <= kPianoHigh; ++p) {
    Button b;
    b.id = "R-k" + std::to_string(p);
    b.row = 1;
    b.col = p - kPianoLow;
    b.x = 0;
    if (isBlackKey(p)) {
      b.shape = Shape::Black;
      b.y = whiteCount + 0.5;
    } else {
      b.shape = Shape::White;
      b.y = ++whiteCount;
    }
    hand.buttons.push_back(b);
    mode.map.emplace_back(b.id, noteSound(p));
  }
  hand.modes.push_back(std::move(mode));
  return hand;
}

// Rows 1..6 of the Stradella bass: counterbass, bass and the four chord rows.
constexpr Role kStradellaRoles[] = {Role::Counterbass, Role::Bass,    Role::Major,
                                    Role::Minor,       Role::Seventh, Role::Diminished};

// Semitones above the root, three notes to a chord: the seventh and diminished chords leave out
// their fifth.
std::vector<int> chordIntervals(Role role) {
  switch (role) {
    case Role::Major: return {0, 4, 7};
    case Role::Minor: return {0, 3, 7};
    case Role::Seventh: return {0, 4, 10};
    case Role::Diminished: return {0, 3, 9};
    default: return {0};
  }
}

ButtonSound stradellaSound(Role role, int columnRoot, const StradellaSystem& sys) {
  ButtonSound s;
  s.match = Match::PitchClass;
  s.role = role;
  if (role == Role::Bass || role == Role::Counterbass) {
    // The root is the pitch class that sounds, not the column's: in the column of root 0 the
    // counterbass has root 4, a major third up.
    s.root = mod(columnRoot + (role == Role::Counterbass ? 4 : 0), 12);
    int low = pitchInOctave(s.root, kBassOctaveLow);
    s.pitches = {low, low + 12};
    return s;
  }
  // With diminishedShift 1 the column of root 0 carries the diminished chord on 7; with 0 the
  // chord keeps the column's root.
  s.root = role == Role::Diminished ? mod(columnRoot + 7 * sys.diminishedShift, 12) : columnRoot;
  for (int interval : chordIntervals(role)) s.pitches.push_back(pitchInOctave(s.root + interval, kChordOctaveLow));
  // Each note is placed in the octave on its own, so an upper interval may land below the root;
  // sorting restores the ascending order that ButtonSound requires.
  std::sort(s.pitches.begin(), s.pitches.end());
  return s;
}

HandLayout converterLeftHand(const StradellaSystem& stradella, const FreeBassSystem& freeBass) {
  HandLayout hand;
  hand.kind = LayoutKind::Converter;
  hand.rowFingers = std::map<int, int>{{3, 2}, {4, 3}, {5, 4}};
  HandMode ready;
  ready.id = "ready";
  ready.name = ukEn("Готова", "Stradella");
  HandMode selective;
  selective.id = "selective";
  selective.name = ukEn("Виборна", "Free bass");
  selective.auxiliaryRows = std::vector<int>{6};
  for (int r = 1; r <= 6; ++r) {
    Role role = kStradellaRoles[r - 1];
    for (int c = 0; c < kStradellaColumns; ++c) {
      // Each column lies a fifth below the one before: from firstRoot 5, column 1 gives 5 − 7 =
      // −2, hence 10. Roots recur after 12 columns, so columns 12 to 19 repeat columns 0 to 7.
      int columnRoot = mod(stradella.firstRoot - 7 * c, 12);
      ButtonSound sound = stradellaSound(role, columnRoot, stradella);
      Button b;
      b.id = buttonId('L', r, c);
      b.row = r;
      b.col = c;
      b.x = r - 1;
      b.y = c - (r - 1) / 2.0;
      // Marks the bass buttons with root 0, 4 or 8, that is C, E and A♭.
      b.marker = role == Role::Bass && sound.root % 4 == 0;
      hand.buttons.push_back(b);
      ready.map.emplace_back(b.id, sound);
      // The two bass rows sound the same in both modes; only rows 3 to 6 switch to single notes.
      if (r <= 2) {
        selective.map.emplace_back(b.id, sound);
      } else {
        int pitch = freeBass.base + 3 * (19 - c) + freeBass.shift * (r - 3);
        // A button outside the range stays in the hand but gets no entry in this mode. With
        // kFreeBassB, row 6 column 0 would give 27 + 57 + 3 = 87 and is left out.
        if (pitch >= kFreeBassLow && pitch <= kFreeBassHigh) selective.map.emplace_back(b.id, noteSound(pitch));
      }
    }
  }
  hand.modes.push_back(std::move(ready));
  hand.modes.push_back(std::move(selective));
  return hand;
}

Register makeRegister(const char* id, const char* uk, const char* en, std::vector<Reed> reeds) {
  return Register{id, ukEn(uk, en), std::move(reeds)};
}

RegisterSet buildRegisterSet(bool piano) {
  // Cents for the second middle reed. Apart from this, the two sets differ only in the id and name
  // of the {mid, det} register.
  const double detune = piano ? 14 : 2;
  const Reed low{-12, std::nullopt}, mid{0, std::nullopt}, high{12, std::nullopt}, det{0, detune};
  RegisterSet set;
  set.right = {
      makeRegister("clarinet", "Кларнет", "Clarinet", {mid}),
      makeRegister("bassoon", "Фагот", "Bassoon", {low}),
      makeRegister("piccolo", "Пікколо", "Piccolo", {high}),
      makeRegister("bandoneon", "Бандонеон", "Bandoneon", {low, mid}),
      makeRegister("oboe", "Гобой", "Oboe", {mid, high}),
      makeRegister("organ", "Орган", "Organ", {low, high}),
      makeRegister("harmonium", "Фісгармонія", "Harmonium", {low, mid, high}),
      piano ? makeRegister("violin", "Скрипка", "Violin", {mid, det})
            : makeRegister("celeste", "Челеста", "Celeste", {mid, det}),
      makeRegister("accordion", "Акордеон", "Accordion", {mid, det, high}),
      makeRegister("master", "Тутті", "Master", {low, mid, det, high}),
  };
  set.left = {
      makeRegister("full", "Повний", "Full", {mid}),
      makeRegister("soft", "М'який (4′)", "Soft (4′)", {high}),
      makeRegister("deep", "Глибокий (16′)", "Deep (16′)", {low, mid}),
      makeRegister("master", "Тутті", "Master", {low, mid, high}),
  };
  return set;
}

// The flag `piano` sets the family while `right` picks the keyboard, so the two must agree.
// `freeBass` is dereferenced without a test and must not be null.
struct CatalogueEntry {
  const char* id;
  const char* uk;
  const char* en;
  bool piano;
  const ChromaticSystem* right;  // null for the piano keyboard
  StradellaSystem stradella;
  const FreeBassSystem* freeBass;
};

// The order shows outside: catalogueIds follows it, and the first entry is the default instrument.
const CatalogueEntry kCatalogue[] = {
    {"button-accordion-b", "Кнопковий акордеон, гриф B", "Button accordion, B-griff", false, &kSystemB, {5, 1},
     &kFreeBassB},
    {"button-accordion-c", "Кнопковий акордеон, гриф C", "Button accordion, C-griff", false, &kSystemC, {5, 1},
     &kFreeBassC},
    {"piano-accordion", "Клавішний акордеон", "Piano accordion", true, nullptr, {10, 0}, &kFreeBassB},
};

Instrument buildInstrument(const CatalogueEntry& e) {
  Instrument in;
  in.id = e.id;
  in.name = ukEn(e.uk, e.en);
  in.family = e.piano ? "piano" : "button";
  in.rightHand = e.right ? chromaticRightHand(*e.right) : pianoRightHand();
  in.leftHand = converterLeftHand(e.stradella, *e.freeBass);
  // Must follow the last change to buttons and modes, because lookups use lists derived from them.
  in.rightHand.reindex();
  in.leftHand.reindex();
  in.registers = familyRegisters(in.family);
  in.velocity = 100;
  return in;
}

struct Catalogue {
  std::vector<std::string> ids;
  std::vector<InstrumentPtr> instruments;
  Catalogue() {
    for (const CatalogueEntry& e : kCatalogue) {
      ids.push_back(e.id);
      instruments.push_back(std::make_shared<const Instrument>(buildInstrument(e)));
    }
  }
};

const Catalogue& catalogue() {
  static const Catalogue c;
  return c;
}

}  // namespace

// The role Note has no entry, so a lookup must allow for a miss.
const std::map<std::string, int> CUSTOMARY_LEFT_FINGER = {
    {"bass", 3}, {"counterbass", 4}, {"major", 2}, {"minor", 2}, {"seventh", 2}, {"diminished", 2},
};

const std::vector<std::string>& catalogueIds() { return catalogue().ids; }

InstrumentPtr catalogueInstrument(const std::string& id) {
  const Catalogue& c = catalogue();
  for (size_t i = 0; i < c.ids.size(); ++i)
    if (c.ids[i] == id) return c.instruments[i];
  return nullptr;
}

InstrumentPtr defaultInstrument() { return catalogue().instruments.front(); }

const RegisterSet& familyRegisters(const std::string& family) {
  // Both sets are built on the first calls and then shared; buildInstrument copies one into each
  // instrument.
  static const RegisterSet button = buildRegisterSet(false);
  static const RegisterSet piano = buildRegisterSet(true);
  return family == "button" ? button : piano;
}

}  // namespace velmora
