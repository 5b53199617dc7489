#pragma once
// The three catalogue instruments, the queries on hands and the naming tables.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/instrument/instrument.h"

namespace velmora {

// Catalogue order: "button-accordion-b", "button-accordion-c", "piano-accordion".
const std::vector<std::string>& catalogueIds();
// Built once and shared; null for an unknown id.
InstrumentPtr catalogueInstrument(const std::string& id);
InstrumentPtr defaultInstrument();  // the first of the catalogue

extern const std::map<std::string, int> CUSTOMARY_LEFT_FINGER;  // role name -> finger

const HandMode* modeOf(const HandLayout& hand, const std::string& modeId);
const ButtonSound* soundOf(const HandLayout& hand, const std::string& modeId, const ButtonId& button);
const std::vector<ButtonId>& buttonsForPitch(const HandLayout& hand, const std::string& modeId, int pitch);
std::optional<ButtonId> chordButton(const HandLayout& hand, const std::string& modeId, Role role, int pitch);
const std::vector<ButtonId>& duplicatesOf(const HandLayout& hand, const std::string& modeId, const ButtonId& button);
int pitchInOctave(int pitch, int low);

// The register set a catalogue family carries: the button set for "button",
// the piano set otherwise.
const RegisterSet& familyRegisters(const std::string& family);
const std::vector<Register>& registersOf(const Instrument& instrument, char hand);
ReedProfile reedProfile(const Register& reg);
const Register* nearestRegister(const std::vector<Register>& list, const ReedProfile& profile);

struct RegisterChange;  // model/document
struct HandRegisters;   // model/document
HandRegisters remapRegisters(const HandRegisters& changes, const Instrument& from, const Instrument& to);

std::string layoutFingerprint(const Instrument& instrument);
std::optional<std::string> identifyInstrument(const Instrument& instrument);

using ButtonMigration = std::function<ButtonId(char hand, const std::string& modeId, const ButtonId& button)>;
struct LoadedInstrument {
  InstrumentPtr instrument;
  ButtonMigration migrate;
};
LoadedInstrument loadInstrument(const Instrument& stored);

// Names.
// English name -> language -> text, for the languages the editor offers
// beyond Ukrainian and English.
extern const std::map<std::string, std::map<std::string, std::string>> INSTRUMENT_NAME_TRANSLATIONS;
std::string localizedName(const LocalizedText& name, const std::string& language);
// Names are spelled by a key signature (`fifths`: sharps positive, flats
// negative): in flat keys the black keys take flats (B♭, Es, Si♭), but for
// the raised seventh of the relative minor (C♯ with one flat, F♯ with two);
// otherwise sharps. The white keys are the same in every key.
std::string noteName(int pitch, const std::string& style = "letters", int fifths = 0);
// The place on the circle of fifths (C 0, sharps positive, flats negative) of
// a Stradella button's root: its column's distance from the column of C, so
// the basses beyond F read B♭, E♭, A♭ and those beyond G read D, A, E, B, F♯.
// Pass it to `noteName` as the key.
int stradellaFifths(const HandLayout& hand, const std::string& modeId, const Button& button, const ButtonSound& sound);
std::string pitchName(int pitch, const std::string& octaveStyle = "scientific", const std::string& naming = "letters",
                      int fifths = 0);
// The written alteration that spells a pitch the way the names do in a key:
// -1 for a black key that the key names with a flat, none otherwise.
std::optional<int> alterInKey(int pitch, int fifths);
std::string chordSymbol(Role role, const std::string& style = "standard");
extern const std::vector<std::string> GENERIC_TITLE_WORDS;
bool isGenericTitle(const std::string& title);  // trimmed and lower-cased, one of GENERIC_TITLE_WORDS

// instrument.json
Json instrumentToJson(const Instrument& instrument);
Instrument instrumentFromJson(const Json& j);  // throws JsonShapeError

}  // namespace velmora
