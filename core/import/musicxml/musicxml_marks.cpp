// Directions and harmonies of a MusicXML measure: tempo, dynamics, hairpins,
// bellows, chord labels, registrations.
#include <algorithm>
#include <cmath>

#include "core/import/musicxml/musicxml_parts.h"

namespace velmora::musicxml {

using namespace std::string_view_literals;

namespace {

// Rejects a missing value as well as NaN and infinity, so a caller may dereference the value once
// this is true.
bool isNumber(const std::optional<double>& v) { return v && std::isfinite(*v); }

// The factor turns beats per minute into quarter notes per minute: a half note at 60 gives 120. A
// missing unit, or one not listed here, counts as a quarter.
double beatUnitQuarters(const std::optional<std::string>& unit) {
  if (!unit) return 1;
  if (*unit == "whole"sv) return 4;
  if (*unit == "half"sv) return 2;
  if (*unit == "eighth"sv) return 0.5;
  if (*unit == "16th"sv) return 0.25;
  return 1;
}

// The text a bellows mark may be written as: the SMuFL glyph name, else the text.
std::optional<std::string> bellowsOf(const XmlElement& e) {
  // When the attribute is present its result is final: a glyph name that isn't recognised does not
  // fall back to the text.
  if (const std::string_view* smufl = e.attr("smufl")) return recogniseBellowsMark(*smufl);
  return recogniseBellowsMark(e.text);
}

Registration registrationOf(const XmlElement& r, Tick x, char hand) {
  Registration reg;
  reg.tick = static_cast<double>(x);
  reg.hand = hand;
  reg.low = child(&r, "accordion-low") != nullptr;
  reg.high = child(&r, "accordion-high") != nullptr;
  if (child(&r, "accordion-middle")) {
    auto middle = numberAt(&r, "accordion-middle");
    // The element's presence alone means at least one middle dot, so no number, or 0, gives 1.
    // Other values are rounded and held to 0 to 100: 2 stays 2 and 250 becomes 100.
    reg.middle = isNumber(middle) && *middle != 0 ? static_cast<int>(std::clamp<double>(roundHalfUp(*middle), 0, 100)) : 1;
  }
  return reg;
}

}  // namespace

std::optional<double> soundTempo(const XmlElement& sound) {
  const std::string_view* tempo = sound.attr("tempo");
  if (!tempo) return std::nullopt;
  double bpm = parseXmlNumber(*tempo);
  // The finite check is needed beside the comparison, because NaN <= 0 is false and would let NaN
  // through as a tempo.
  if (!std::isfinite(bpm) || bpm <= 0) return std::nullopt;
  return bpm;
}

char handOf(const XmlElement& e) {
  auto staff = numberAt(&e, "staff");
  return isNumber(staff) && *staff > 1 ? 'L' : 'R';
}

void readDirection(const XmlElement& direction, Tick x, Collected& out) {
  // Tempo from the playback sound.
  bool soundGaveTempo = false;
  // Set even when the tempo value is unusable. The words can then still count as tempo text, while
  // a metronome mark supplies the tempo itself.
  bool soundHasTempo = false;
  for (const XmlElement& c : direction.children) {
    if (c.name != "sound"sv || !c.attr("tempo")) continue;
    soundHasTempo = true;
    if (auto bpm = soundTempo(c); bpm && !soundGaveTempo) {
      out.tempo.push_back({x, *bpm});
      soundGaveTempo = true;
    }
  }

  std::optional<double> perMinute;
  std::vector<const XmlElement*> words;
  for (const XmlElement* type : childrenNamed(&direction, "direction-type")) {
    for (const XmlElement& c : type->children) {
      if (c.name == "dynamics"sv) {
        for (const XmlElement& d : c.children)
          if (auto mark = dynamicMarkEvent(d.name, static_cast<double>(x))) out.marks.push_back(*mark);
      } else if (c.name == "wedge"sv) {
        const std::string_view* type = c.attr("type");
        // A "stop", like a missing or other type, gets direction 0 and is still recorded as an
        // event.
        int dir = !type ? 0 : *type == "crescendo"sv ? 1 : *type == "diminuendo"sv ? -1 : 0;
        MarkEvent e;
        e.tick = static_cast<double>(x);
        e.kind = MarkEvent::Kind::Wedge;
        e.dir = dir;
        out.marks.push_back(e);
      } else if (c.name == "metronome"sv) {
        auto pm = numberAt(&c, "per-minute");
        if (!isNumber(pm)) continue;
        // The first metronome number is kept as written, for the tempo text; the conversion to
        // quarter notes below affects only the tempo that is played.
        if (!perMinute) perMinute = pm;
        if (*pm > 0 && !soundGaveTempo) {
          // A dotted quarter at 60 gives 60 * 1 * 1.5 = 90 quarter notes per minute, and an eighth
          // at 120 gives 60.
          double bpm = *pm * beatUnitQuarters(textAt(&c, "beat-unit")) * (child(&c, "beat-unit-dot") ? 1.5 : 1);
          out.tempo.push_back({x, bpm});
        }
      } else if (c.name == "other-direction"sv) {
        if (auto dir = bellowsOf(c)) out.bellows.push_back({x, *dir});
      } else if (c.name == "words"sv) {
        // Words are set aside because their meaning depends on whether this direction also has a
        // metronome or a tempo, which may come after them.
        words.push_back(&c);
      }
    }
  }

  // Swing: a "sound" says how much; words alone ask for MuseScore's swing.
  std::optional<SwingSetting> swing;
  // The first "sound" with a swing wins. One that says "straight" also yields a setting, so the
  // words are then not asked.
  for (const XmlElement* sound : childrenNamed(&direction, "sound"))
    if (!swing) swing = soundSwing(*sound, x);
  for (const XmlElement* w : words)
    if (!swing) swing = swingOfWords(w->text, static_cast<double>(x));
  if (swing) out.swing.push_back(*swing);

  // The tempo as written at the start: words with a metronome or a tempo.
  std::string tempoWords;
  for (const XmlElement* w : words) {
    std::string_view t = trim(w->text);
    if (t.empty() || recogniseChordLabel(t)) continue;
    if (!tempoWords.empty()) tempoWords += ' ';
    tempoWords += t;
  }
  // Only the first match at tick 0 over all parts is taken. "Allegro" with a metronome at 120
  // becomes "Allegro 120", and returning here keeps those words from being listed again as score
  // text.
  if (x == 0 && !out.tempoText && !tempoWords.empty() && (perMinute || soundHasTempo)) {
    out.tempoText = perMinute ? tempoWords + " " + std::to_string(roundHalfUp(*perMinute)) : tempoWords;
    return;
  }

  char hand = handOf(direction);
  for (const XmlElement* w : words) {
    // The order decides: a chord label comes before a bellows mark, and plain text is what
    // remains. Swing words are left out of the texts because they were handled above; the tick of
    // 0 is a dummy, as only recognition counts there.
    if (auto label = recogniseChordLabel(w->text)) out.labels.push_back({x, hand, *label});
    else if (auto dir = recogniseBellowsMark(w->text)) out.bellows.push_back({x, *dir});
    else if (auto t = readableWords(w->text); t && !swingOfWords(*t, 0)) out.texts.push_back(ScoreText{x, *t});
  }
  for (const XmlElement* type : childrenNamed(&direction, "direction-type"))
    for (const XmlElement* r : childrenNamed(type, "accordion-registration"))
      out.registrations.push_back(registrationOf(*r, x, hand));
}

std::optional<std::string> harmonyLabel(const XmlElement& harmony) {
  const XmlElement* kind = child(&harmony, "kind");
  const XmlElement* root = child(&harmony, "root");
  const std::string_view* kindText = attrOf(kind, "text");
  // Without a root the kind's own text is the whole label, and blank text gives none.
  if (kind && kindText && !root) {
    std::string_view t = trim(*kindText);
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  // Joins the step and the sign of its alteration, so step B with alter -1 gives "Bb". An empty
  // result means there is no step, which ends the label for a root and simply omits a bass.
  auto noteName = [](const XmlElement* e, const char* step, const char* alter) -> std::string {
    auto letter = textAt(e, step);
    if (!letter || letter->empty()) return {};
    std::string name = *letter;
    if (auto a = numberAt(e, alter); isNumber(a)) name += *a > 0 ? "#" : *a < 0 ? "b" : "";
    return name;
  };
  std::string label = noteName(root, "root-step", "root-alter");
  if (label.empty()) return std::nullopt;
  // A slash bass, written after the kind.
  std::string bass = noteName(child(&harmony, "bass"), "bass-step", "bass-alter");
  if (!bass.empty()) bass = "/" + bass;
  // Text given for the kind takes precedence over the table: root A with the text "m7" and bass G
  // gives "Am7/G".
  if (kindText) return label + std::string(*kindText) + bass;
  static const std::pair<const char*, const char*> kSuffixes[] = {
      {"major", ""},          {"minor", "m"},         {"dominant", "7"},     {"dominant-seventh", "7"},
      {"diminished", "dim"},  {"diminished-seventh", "dim7"}, {"augmented", "aug"}, {"major-seventh", "maj7"},
      {"minor-seventh", "m7"}, {"major-sixth", "6"},  {"minor-sixth", "m6"},
      {"augmented-seventh", "aug7"}, {"half-diminished", "m7b5"}, {"major-minor", "m(maj7)"},
      {"dominant-ninth", "9"}, {"major-ninth", "maj9"}, {"minor-ninth", "m9"}, {"dominant-11th", "11"},
      {"major-11th", "maj11"}, {"minor-11th", "m11"}, {"dominant-13th", "13"}, {"major-13th", "maj13"},
      {"minor-13th", "m13"}, {"suspended-second", "sus2"}, {"suspended-fourth", "sus4"}, {"power", "5"},
  };
  // A harmony without a "kind" is read as major, whose suffix is empty.
  std::string value = kind ? std::string(trim(kind->text)) : "major";
  // Added, altered and left-out notes: "add9", "b5", "#11", "no3".
  std::string degrees;
  for (const XmlElement* d : childrenNamed(&harmony, "degree")) {
    auto number = textAt(d, "degree-value");
    if (!number || number->empty()) continue;
    auto alter = numberAt(d, "degree-alter");
    std::string sign = isNumber(alter) && *alter > 0 ? "#" : isNumber(alter) && *alter < 0 ? "b" : "";
    std::string type = textAt(d, "degree-type").value_or("add");
    // "subtract" is tested first, then a sign replaces the word "add". A dominant chord on G with
    // degree 5 altered by -1 therefore ends up as "G7b5".
    degrees += type == "subtract" ? "no" + *number : sign.empty() && type == "add" ? "add" + *number : sign + *number;
  }
  for (const auto& [name, suffix] : kSuffixes)
    if (value == name) return label + suffix + degrees + bass;
  return label + bass;
}

std::optional<SwingSetting> soundSwing(const XmlElement& sound, Tick x) {
  const XmlElement* swing = child(&sound, "swing");
  if (!swing) return std::nullopt;
  // A ratio of 50 is an even split, so this default stands both for "straight" and for a swing
  // whose numbers can't be used.
  SwingSetting s{static_cast<double>(x), 0, 50};
  if (child(swing, "straight")) return s;
  auto first = numberAt(swing, "first"), second = numberAt(swing, "second");
  if (!first || !second || !std::isfinite(*first) || !std::isfinite(*second) || *first <= 0 || *second <= 0) return s;
  // The ratio is the first note's share of the pair in percent: 2 to 1 gives about 66.7. The clamp
  // turns 1 to 2, about 33.3, into 50.
  s.ratio = std::clamp(100 * *first / (*first + *second), 50.0, 90.0);
  // The unit is in ticks at 960 per quarter note: 480 for an eighth, 240 for a 16th.
  s.unit = textAt(swing, "swing-type").value_or("eighth") == "16th" ? 240 : 480;
  return s;
}

JumpWord jumpWord(std::string_view words) {
  std::string key;
  for (char c : words)
    if (c != '.' && c != ' ' && c != '\t' && c != '\n' && c != '\r') key += c;
  key = toLower(key);
  // Both suffixes have six letters, which the fixed 6 relies on. "D.S. al Coda" has become
  // "dsalcoda" by now and is cut to "ds"; "al Fine" on its own isn't longer than six letters, so
  // it stays whole and matches nothing below.
  for (const char* suffix : {"alfine", "alcoda"})
    if (key.size() > 6 && key.compare(key.size() - 6, 6, suffix) == 0) {
      key.resize(key.size() - 6);
      break;
    }
  // The whole remaining key must match, so a longer phrase that merely contains "fine" is not
  // taken for a jump.
  if (key == "dc" || key == "dacapo") return JumpWord::DaCapo;
  if (key == "ds" || key == "dalsegno") return JumpWord::DalSegno;
  if (key == "fine") return JumpWord::Fine;
  if (key == "tocoda") return JumpWord::ToCoda;
  return JumpWord::None;
}

}  // namespace velmora::musicxml
