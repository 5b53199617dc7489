// Recognising a stored instrument as a catalogue one, and loading it.
#include "core/model/instrument/catalogue.h"

namespace velmora {

namespace {

// Maps are compared as sets of entries, whatever order the file kept them in.
nlohmann::json modesFingerprint(const Json& modes, bool ignoreAuxiliaryMaps) {
  nlohmann::json out = nlohmann::json::array();
  for (const Json& m : modes) {
    // A hidden map becomes null while the mode's id still counts. A stored free bass with other
    // notes can thus still be recognised, and migrateButton handles the difference.
    bool hide = ignoreAuxiliaryMaps && m.contains("auxiliaryRows");
    out.push_back({m["id"], hide ? nlohmann::json() : nlohmann::json(m["map"])});
  }
  return out;
}

// Holds one print per id in the order of catalogueIds, which lets identifyInstrument pair them by
// index.
const std::vector<std::string>& catalogueFingerprints() {
  static const std::vector<std::string> prints = [] {
    std::vector<std::string> out;
    for (const std::string& id : catalogueIds()) out.push_back(layoutFingerprint(*catalogueInstrument(id)));
    return out;
  }();
  return prints;
}

ButtonId migrateButton(const Instrument& stored, const Instrument& fresh, char hand, const std::string& modeId,
                       const ButtonId& button) {
  const ButtonSound* old = soundOf(stored.hand(hand), modeId, button);
  // Only exact notes are moved; chord and bass buttons, matched by pitch class, keep their id.
  if (!old || old->match != Match::Exact || old->pitches.empty()) return button;
  const HandLayout& now = fresh.hand(hand);
  const HandMode* mode = modeOf(now, modeId);
  if (!mode) return button;
  const ButtonSound* current = mode->find(button);
  if (current && !current->pitches.empty() && current->pitches.front() == old->pitches.front()) return button;
  // The first candidate outside the auxiliary rows wins, and the first auxiliary one is only a
  // fallback. For pitch 30 in kFreeBassB, L-r3-c18 is chosen over L-r6-c19, as row 6 is auxiliary.
  const ButtonId* auxiliary = nullptr;
  for (const ButtonId& candidate : mode->exactButtons(old->pitches.front())) {
    const Button* b = now.button(candidate);
    if (b && mode->isAuxiliaryRow(b->row)) {
      if (!auxiliary) auxiliary = &candidate;
      continue;
    }
    return candidate;
  }
  return auxiliary ? *auxiliary : button;
}

}  // namespace

std::string layoutFingerprint(const Instrument& instrument) {
  const Json j = instrumentToJson(instrument);
  const Json& right = j["rightHand"];
  const Json& left = j["leftHand"];
  // The right hand counts with positions, the left with ids alone. Names, fingers, registers and
  // velocity stay out, so changing them does not hinder recognition.
  nlohmann::json rightButtons = nlohmann::json::array();
  for (const Json& b : right["buttons"]) rightButtons.push_back({b["id"], b["x"], b["y"]});
  nlohmann::json leftIds = nlohmann::json::array();
  for (const Json& b : left["buttons"]) leftIds.push_back(nlohmann::json(b["id"]));
  nlohmann::json print = {rightButtons, modesFingerprint(right["modes"], false), leftIds,
                          modesFingerprint(left["modes"], true)};
  return print.dump();
}

std::optional<std::string> identifyInstrument(const Instrument& instrument) {
  const std::string print = layoutFingerprint(instrument);
  const std::vector<std::string>& ids = catalogueIds();
  const std::vector<std::string>& prints = catalogueFingerprints();
  // An entry with the instrument's own id is preferred; the second loop finds a catalogue layout
  // stored under another id. An equal id with a different print is no match.
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == instrument.id && prints[i] == print) return ids[i];
  for (size_t i = 0; i < ids.size(); ++i)
    if (prints[i] == print) return ids[i];
  return std::nullopt;
}

LoadedInstrument loadInstrument(const Instrument& stored) {
  std::optional<std::string> id = identifyInstrument(stored);
  if (!id) {
    auto own = std::make_shared<Instrument>(stored);
    // The family follows the kind of the right hand, whatever the stored value said.
    own->family = own->rightHand.kind == LayoutKind::Piano ? "piano" : "button";
    own->rightHand.reindex();
    own->leftHand.reindex();
    return {own, [](char, const std::string&, const ButtonId& button) { return button; }};
  }
  InstrumentPtr fresh = catalogueInstrument(*id);
  // The caller gets the catalogue instrument, while this copy serves only to look up what the old
  // buttons played. It is indexed before it becomes const.
  auto copy = std::make_shared<Instrument>(stored);
  copy->rightHand.reindex();
  copy->leftHand.reindex();
  std::shared_ptr<const Instrument> kept = std::move(copy);
  // Capturing both pointers by value keeps the instruments alive as long as the function, even
  // after `stored` is gone.
  return {fresh, [kept, fresh](char hand, const std::string& modeId, const ButtonId& button) {
            return migrateButton(*kept, *fresh, hand, modeId, button);
          }};
}

}  // namespace velmora
