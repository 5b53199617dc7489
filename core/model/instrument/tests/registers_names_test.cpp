/*
 * Checks the register sets of the catalogue's instruments and the naming of instruments, notes and
 * chords. The register tests start from two catalogue instruments, one per family, and follow the
 * sets through fallback, nearest match and remapping. The name tests run mostly on tables of cases
 * that pair an input with its exact expected text, so a change to a translation or a note name has
 * to be made here too. The Stradella test joins both sides: it takes real buttons from the
 * catalogue and spells their roots.
 */
#include <gtest/gtest.h>

#include "core/model/document/records.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {
namespace {

// Keeps the order of the list, so comparing the result checks the order of the registers as well
// as their presence.
std::vector<std::string> ids(const std::vector<Register>& list) {
  std::vector<std::string> out;
  for (const Register& r : list) out.push_back(r.id);
  return out;
}

// The reference points into `list`, so it is to be used while that list lives; the tests read from
// it within the same expression. A missing id throws, which fails the test.
const Register& find(const std::vector<Register>& list, const std::string& id) {
  for (const Register& r : list)
    if (r.id == id) return r;
  throw std::runtime_error("no register " + id);
}

TEST(Registers, SetsPerFamily) {
  const Instrument& b = *catalogueInstrument("button-accordion-b");
  const Instrument& p = *catalogueInstrument("piano-accordion");
  EXPECT_EQ(ids(registersOf(b, 'R')), (std::vector<std::string>{"clarinet", "bassoon", "piccolo", "bandoneon", "oboe",
                                                                "organ", "harmonium", "celeste", "accordion", "master"}));
  // Place 7 is where the right-hand sets of the families differ: "celeste" for the button
  // accordion, "violin" for the piano accordion.
  EXPECT_EQ(ids(registersOf(p, 'R'))[7], "violin");
  EXPECT_EQ(ids(registersOf(p, 'L')), (std::vector<std::string>{"full", "soft", "deep", "master"}));
  EXPECT_EQ(find(registersOf(b, 'R'), "celeste").reeds[1].detune, 2.0);
  EXPECT_EQ(find(registersOf(p, 'R'), "violin").reeds[1].detune, 14.0);
  // The Ukrainian text has to come from the register's own name, as the translation table has no
  // Ukrainian column.
  EXPECT_EQ(localizedName(find(registersOf(b, 'L'), "soft").name, "uk"), "М'який (4′)");

  // An instrument without its own registers takes its family's set.
  Instrument bare = b;
  // Works on a copy, so the catalogue's instrument keeps its registers. With none of its own, the
  // set follows `family`, which the second half shows by changing that field alone.
  bare.registers.reset();
  EXPECT_EQ(registersOf(bare, 'R'), registersOf(b, 'R'));
  bare.family = "piano";
  EXPECT_EQ(ids(registersOf(bare, 'R'))[7], "violin");
}

TEST(Registers, ProfileAndNearest) {
  const Instrument& b = *catalogueInstrument("button-accordion-b");
  EXPECT_EQ(reedProfile(find(registersOf(b, 'R'), "master")), (ReedProfile{true, 2, true}));
  EXPECT_EQ(reedProfile(find(registersOf(b, 'R'), "piccolo")), (ReedProfile{false, 0, true}));
  ReedProfile bandoneon = reedProfile(find(registersOf(b, 'R'), "bandoneon"));
  EXPECT_EQ(nearestRegister(registersOf(b, 'L'), bandoneon)->id, "deep");
  // Equal distances: the first register of the list wins.
  EXPECT_EQ(nearestRegister(registersOf(b, 'L'), ReedProfile{false, 0, false})->id, "full");
  // An empty list has no nearest register and gives null, so a caller has to check before reading
  // the id.
  EXPECT_EQ(nearestRegister({}, bandoneon), nullptr);
}

TEST(Registers, RemapBetweenInstruments) {
  const Instrument& b = *catalogueInstrument("button-accordion-b");
  const Instrument& p = *catalogueInstrument("piano-accordion");
  HandRegisters changes;
  // The three changes cover three outcomes: "celeste" is exchanged for "violin", "unknown" is no
  // register of the source and its change is dropped, and "bassoon" keeps its id. Ticks stay as
  // they were.
  changes.right = {{0, "celeste"}, {960, "unknown"}, {1920, "bassoon"}};
  changes.left = {{480, "soft"}};
  HandRegisters out = remapRegisters(changes, b, p);
  EXPECT_EQ(out.right, (std::vector<RegisterChange>{{0, "violin"}, {1920, "bassoon"}}));
  EXPECT_EQ(out.left, (std::vector<RegisterChange>{{480, "soft"}}));
}

TEST(Names, LocalizedNameFallbacks) {
  // Holds its own Ukrainian text and an English key, so one name can show the own text, the table
  // and the English fallback in turn.
  const LocalizedText stradella = {{"uk", "Готова"}, {"en", "Stradella"}};
  EXPECT_EQ(localizedName(stradella, "uk"), "Готова");
  EXPECT_EQ(localizedName(stradella, "de"), "Standardbass");
  EXPECT_EQ(localizedName({{"en", "Free bass"}}, "it"), "Bassi sciolti");
  EXPECT_EQ(localizedName(stradella, "ja"), "Stradella");
  EXPECT_EQ(localizedName({{"uk", "Щось"}, {"en", "Something"}}, "de"), "Something");
  EXPECT_EQ(localizedName({{"uk", "Щось"}}, "de"), "Щось");
  EXPECT_EQ(localizedName({}, "de"), "");
  // Every row of the table is translated into every further language.
  for (const auto& [english, texts] : INSTRUMENT_NAME_TRANSLATIONS) {
    // One text for each entry of kLanguages; a language added there changes this number.
    EXPECT_EQ(texts.size(), 10u) << english;
    for (const auto& [lang, text] : texts) EXPECT_FALSE(text.empty()) << english << " " << lang;
  }
  // The number of distinct English keys: it changes with each new row, and a row repeating an
  // English text would not raise it.
  EXPECT_EQ(INSTRUMENT_NAME_TRANSLATIONS.size(), 20u);
}

TEST(Names, GenericTitles) {
  // The word for accordion in each language counts as no title.
  for (const auto& [lang, text] : INSTRUMENT_NAME_TRANSLATIONS.at("Accordion"))
    EXPECT_TRUE(isGenericTitle(text)) << lang;
  EXPECT_TRUE(isGenericTitle("  Акордеон "));
  EXPECT_TRUE(isGenericTitle("АККОРДЕОН"));
  // É takes two bytes, C3 89, and has to fold to é, C3 A9, so this fails if lowering stops at
  // ASCII.
  EXPECT_TRUE(isGenericTitle("ACCORDÉON"));
  EXPECT_TRUE(isGenericTitle("Accordion"));
  EXPECT_FALSE(isGenericTitle("Accordion waltz"));
  EXPECT_FALSE(isGenericTitle(""));
}

struct NoteNameCase {
  int pitch;
  const char* style;
  const char* expected;
};

TEST(Names, NoteAndPitchNames) {
  // Pitches 70 and 71 pin the german B and H, "unknown" the fallback to letters, and -1 the wrap
  // below zero.
  const NoteNameCase notes[] = {{61, "letters", "C♯"}, {70, "german", "B"},        {71, "german", "H"},
                                {67, "solfege", "Sol"}, {64, "solfege-uk", "Мі"}, {66, "unknown", "F♯"},
                                {-1, "letters", "B"}};
  for (const NoteNameCase& c : notes) EXPECT_EQ(noteName(c.pitch, c.style), c.expected) << c.pitch << c.style;
  EXPECT_EQ(noteName(60), "C");
  EXPECT_EQ(pitchName(60), "C4");
  EXPECT_EQ(pitchName(60, "ordinal"), "C5");
  EXPECT_EQ(pitchName(59, "scientific", "german"), "H3");
  // The minus is the sign of the octave: 0 / 12 - 1 = -1.
  EXPECT_EQ(pitchName(0), "C-1");
}

TEST(Names, SpelledByTheKey) {
  // Flat keys name the black keys with flats, in every naming style, but for
  // the leading tone of the relative minor (C♯ in D minor, F♯ in G minor);
  // sharp keys and C major keep the sharps. White keys are the same everywhere.
  struct Case {
    int pitch;
    const char* style;
    int fifths;
    const char* expected;
  };
  // Pitch 61 shows both sides of the rule: with fifths -1 the leading tone is 1, so it stays C♯;
  // with -2 the leading tone is 6, so 61 becomes D♭. An unknown style falls back to letters but
  // still follows the key.
  const Case cases[] = {
      {70, "letters", -2, "B♭"},    {70, "letters", 0, "A♯"},    {70, "letters", 2, "A♯"},
      {63, "letters", -3, "E♭"},    {61, "letters", -1, "C♯"},   {66, "letters", -2, "F♯"},   {61, "letters", -2, "D♭"},
      {63, "german", -1, "Es"},   {66, "letters", -6, "G♭"},
      {71, "letters", -6, "B"},     {65, "letters", 6, "F"},     {70, "german", -2, "B"},
      {63, "german", -3, "Es"},     {68, "german", -4, "As"},    {61, "german", 0, "Cis"},
      {70, "solfege", -1, "Si♭"},   {63, "solfege-uk", -3, "Мі♭"}, {66, "unknown", -1, "G♭"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(noteName(c.pitch, c.style, c.fifths), c.expected) << c.pitch << " " << c.style << " " << c.fifths;
  EXPECT_EQ(pitchName(46, "scientific", "letters", -2), "B♭2");
  EXPECT_EQ(pitchName(46), "A♯2");
  EXPECT_EQ(alterInKey(46, -2), -1);
  EXPECT_EQ(alterInKey(45, -2), std::nullopt);
  EXPECT_EQ(alterInKey(46, 0), std::nullopt);
  EXPECT_EQ(alterInKey(46, 3), std::nullopt);
  EXPECT_EQ(alterInKey(49, -1), std::nullopt);  // C♯, the leading tone of D minor
  // With three flats the leading tone is B (-21 + 8 = -13, which wraps to 11), a white key, so
  // pitch 49 is a flat here although it was a sharp with one flat.
  EXPECT_EQ(alterInKey(49, -3), -1);
}

TEST(Names, StradellaRootsByTheirPlaceOnTheCircleOfFifths) {
  // Columns beyond F are the flat side, beyond G the sharp side; the
  // counterbass is four fifths above its column, the diminished chord one.
  struct Case {
    const char* instrument;
    const char* button;
    const char* expected;
  };
  // On the piano accordion F is in column 11 and so C in column 10. Column 12 is then two fifths
  // down, B♭, while column 0 is ten fifths up, the same pitch class spelled A♯.
  const Case cases[] = {
      {"button-accordion-b", "L-r2-c11", "C"},  {"button-accordion-b", "L-r2-c13", "B♭"},
      {"button-accordion-b", "L-r2-c14", "E♭"}, {"button-accordion-b", "L-r2-c15", "A♭"},
      {"button-accordion-b", "L-r2-c5", "F♯"},  {"button-accordion-b", "L-r2-c3", "G♯"},
      {"button-accordion-b", "L-r1-c13", "D"},  {"button-accordion-b", "L-r1-c17", "B♭"},
      {"button-accordion-b", "L-r3-c14", "E♭"}, {"button-accordion-b", "L-r6-c14", "B♭"},
      {"piano-accordion", "L-r2-c11", "F"},     {"piano-accordion", "L-r2-c12", "B♭"},
      {"piano-accordion", "L-r2-c0", "A♯"},
  };
  for (const Case& c : cases) {
    const HandLayout& left = catalogueInstrument(c.instrument)->leftHand;
    const Button* b = left.button(c.button);
    // ASSERT rather than EXPECT, because the pointer is dereferenced right after; the remaining
    // cases are skipped when a button is missing.
    ASSERT_NE(b, nullptr) << c.button;
    const ButtonSound* sound = soundOf(left, "ready", b->id);
    ASSERT_NE(sound, nullptr) << c.button;
    // The place on the circle goes in as the key. The counterbass in column 17 lies six columns
    // past C: -6 + 4 = -2, hence B♭.
    EXPECT_EQ(noteName(sound->root, "letters", stradellaFifths(left, "ready", *b, *sound)), c.expected)
        << c.instrument << " " << c.button;
  }
}

TEST(Names, ChordSymbols) {
  EXPECT_EQ(chordSymbol(Role::Major), "M");
  EXPECT_EQ(chordSymbol(Role::Diminished), "°");
  EXPECT_EQ(chordSymbol(Role::Minor, "words"), "min");
  EXPECT_EQ(chordSymbol(Role::Major, "uk"), "Б");
  EXPECT_EQ(chordSymbol(Role::Diminished, "uk-words"), "зм");
  EXPECT_EQ(chordSymbol(Role::Seventh, "klingon"), "7");
  // A bass is no chord kind, so it has no symbol and the text is empty.
  EXPECT_EQ(chordSymbol(Role::Bass), "");
  EXPECT_EQ(CUSTOMARY_LEFT_FINGER.at("bass"), 3);
  EXPECT_EQ(CUSTOMARY_LEFT_FINGER.at("counterbass"), 4);
  EXPECT_EQ(CUSTOMARY_LEFT_FINGER.at("diminished"), 2);
}

}  // namespace
}  // namespace velmora
