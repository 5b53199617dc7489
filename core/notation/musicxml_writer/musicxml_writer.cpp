/*
 * Turns a finished notation into the text of a MusicXML score with one accordion part on two
 * staves. Chord symbols, directions and slur marks are first gathered into lists ordered by time,
 * then the bars are written in order, each voice drawing on those lists through cursors that only
 * move forward. Times stay in notation ticks until they are written, when most are multiplied by a
 * common scale that keeps tuplet durations whole. Because the cursors, the scale and the output
 * text are shared state, the gathering has to come first, bars cannot be written out of order, and
 * a writer serves for one score.
 */
#include "core/notation/musicxml_writer/musicxml_writer.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/base/text.h"
#include "core/model/chords/chords.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {

namespace {

// A direction: everything before its offset and staff, its staff, and what follows the staff.
struct Direction {
  // In notation ticks from the start of the piece; the scale is applied only when the offset is
  // written.
  Tick tick = 0;
  std::string head;  // "<direction ...>" and its direction types
  int staff = 1;
  std::string tail;  // a sound element, if any
};

struct HandParts {
  int staff;
  int voice;              // of the first voice; the second is the next number
  const char* placement;  // of register directions
};
// Indexed by the zero-based staff: index 0 is staff 1 with voices from 1, index 1 is staff 2 with
// voices from 5. The gap keeps voice numbers unique across the part.
constexpr HandParts HANDS[2] = {{1, 1, "above"}, {2, 5, "below"}};

// Both arguments are zero-based: staff 1, voice 1 gives 5 + 1 = 6.
std::string voiceTag(int staff, int voice) { return "<voice>" + std::to_string(HANDS[staff].voice + voice) + "</voice>"; }

// The value is in quarter notes and excludes dots and tuplets, which are written as elements of
// their own. Exact comparison works because these powers of two have exact doubles; whatever
// matches none of them is written as a 32nd.
const char* noteType(double value) {
  if (value == 4) return "whole";
  if (value == 2) return "half";
  if (value == 1) return "quarter";
  if (value == 0.5) return "eighth";
  if (value == 0.25) return "16th";
  return "32nd";
}

const char* accidentalName(int alter) {
  switch (alter) {
    case -2: return "flat-flat";
    case -1: return "flat";
    case 1: return "sharp";
    case 2: return "double-sharp";
    default: return "natural";
  }
}

// The number of beams a note carries: 0.5 gives 1, 0.25 gives 2, 0.125 and shorter give 3, and a
// quarter or longer gives 0.
int beamLevels(double value) { return value <= 0.125 ? 3 : value <= 0.25 ? 2 : value <= 0.5 ? 1 : 0; }

Tick rounded(double v) { return static_cast<Tick>(roundHalfUp(v)); }

// A dynamics mark made only of letters is a MusicXML element of its own ("mf", "sfz").
bool isDynamicsName(const std::string& mark) {
  // An empty mark is refused first, since all_of is true for an empty range and would lead to an
  // element without a name.
  return !mark.empty() && std::all_of(mark.begin(), mark.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Keeps references to the notation and the texts, so both must outlive it.
class Writer {
 public:
  Writer(const Notation& n, const ScoreTexts& texts, const PrintMarks& marks) : n_(n), texts_(texts), marks_(marks) {}

  // The measure limit is checked before anything is built, so a score that is too large throws
  // without partial work.
  std::string write() {
    int64_t measures = 0;
    // One bar entry can stand for a run of several measures, so the counts are added up rather
    // than the entries.
    for (const NotationBar& bar : n_.bars) measures += bar.count;
    if (measures > static_cast<int64_t>(kMaxWrittenMeasures))
      throw NotationTooLarge("the score would write " + std::to_string(measures) + " measures; at most " +
                             std::to_string(kMaxWrittenMeasures) + " can be written");
    // Must come before collectDirections, which asks harmonyAt whether a chord symbol already says
    // what a label would.
    collectHarmonies();
    collectDirections();
    collectSlurs();
    // Must run before the first measure: the divisions are declared there once, and later
    // durations are computed with the same scale.
    chooseDivisions();
    // Only a capacity guess from the number of first-level entries per staff, to spare
    // reallocations; a longer score still grows the string.
    out_.reserve(256 + 400 * (n_.segments[0].size() + n_.segments[1].size()));
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out_ += "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
            "\"http://www.musicxml.org/dtds/partwise.dtd\">\n";
    out_ += "<score-partwise version=\"4.0\">";
    if (!texts_.title.empty()) out_ += "<work><work-title>" + escapeXmlText(texts_.title) + "</work-title></work>";
    out_ += "<identification>";
    if (texts_.composer) out_ += "<creator type=\"composer\">" + escapeXmlText(*texts_.composer) + "</creator>";
    if (texts_.copyright) out_ += "<rights>" + escapeXmlText(*texts_.copyright) + "</rights>";
    out_ += "<encoding><software>Velmora</software></encoding></identification>";
    if (texts_.subtitle)
      out_ += "<credit page=\"1\"><credit-type>subtitle</credit-type><credit-words>" + escapeXmlText(*texts_.subtitle) +
              "</credit-words></credit>";
    // The instrument is named too: MuseScore, among others, refuses a part without one as an error.
    out_ += "<part-list><score-part id=\"P1\"><part-name>Accordion</part-name><score-instrument id=\"P1-I1\">"
            "<instrument-name>Accordion</instrument-name></score-instrument><midi-instrument id=\"P1-I1\">"
            "<midi-channel>1</midi-channel><midi-program>22</midi-program></midi-instrument></score-part></part-list>"
            "<part id=\"P1\">";
    // Bars go in ascending order, because the cursors for segments, directions, graces, hints and
    // slurs never move back.
    for (size_t b = 0; b < n_.bars.size(); ++b) measure(b);
    out_ += "</part></score-partwise>\n";
    // Moves the text out of the member, so a second call on the same writer would not start from a
    // clean state.
    return std::move(out_);
  }

 private:
  // ---------------------------------------------------------------- directions

  void direction(Tick tick, const char* placement, const std::string& types, int staff, std::string tail = "") {
    // A null placement leaves the attribute out.
    std::string head = placement ? std::string("<direction placement=\"") + placement + "\">" : "<direction>";
    directions_.push_back(Direction{tick, head + types, staff, std::move(tail)});
  }

  // The order in which the kinds are added matters: the stable sort at the end keeps it for
  // directions at the same tick, so a hairpin's stop stands before a dynamic mark on that tick.
  void collectDirections() {
    for (const DynamicMark& d : n_.dynamics)
      if (d.isHairpin()) {
        const char* type = d.mark == "cresc" ? "crescendo" : "diminuendo";
        // A hairpin becomes two directions, a wedge start at its tick and a wedge stop at its end.
        // The end is read without a test, so a hairpin must have one.
        direction(d.tick, "below", std::string("<direction-type><wedge type=\"") + type + "\"/></direction-type>", 1);
        direction(*d.end, "below", "<direction-type><wedge type=\"stop\"/></direction-type>", 1);
      }
    for (const DynamicMark& d : n_.dynamics)
      if (!d.isHairpin()) {
        std::string inner = isDynamicsName(d.mark) ? "<" + d.mark + "/>" : "<other-dynamics>" + escapeXmlText(d.mark) + "</other-dynamics>";
        direction(d.tick, "below", "<direction-type><dynamics>" + inner + "</dynamics></direction-type>", 1);
      }
    if (marks_.bellows)
    for (const BellowsMark& b : n_.bellows) {
      bool push = b.dir == "push";
      direction(b.tick, "above",
                std::string("<direction-type><other-direction smufl=\"") + (push ? "accdnPush\">push" : "accdnPull\">pull") +
                    "</other-direction></direction-type>",
                1);
    }
    if (marks_.registers)
    for (const RegisterMark& r : n_.registers) {
      const HandParts& hand = HANDS[staffOf(r.hand)];
      std::string reg = "<direction-type><accordion-registration>";
      if (r.profile.high) reg += "<accordion-high/>";
      // The middle dots are capped at 3; a count of zero leaves the element out.
      if (r.profile.middle != 0) reg += "<accordion-middle>" + std::to_string(std::min(3, r.profile.middle)) + "</accordion-middle>";
      if (r.profile.low) reg += "<accordion-low/>";
      reg += "</accordion-registration></direction-type>";
      direction(r.tick, hand.placement, reg, hand.staff);
    }
    for (const ChordLabel& l : n_.labels)
      if (!(l.hand == 'L' && labelChordRole(l.text) && harmonyAt(l.tick)))  // the chord symbol says it
      direction(l.tick, "above", "<direction-type><words>" + escapeXmlText(shownLabel(l.text, "standard")) + "</words></direction-type>",
                HANDS[staffOf(l.hand)].staff);
    for (const ScoreText& t : n_.texts)
      direction(t.tick, "above",
                "<direction-type><words font-style=\"italic\">" + escapeXmlText(t.text) + "</words></direction-type>", 1);
    // Swing: the notes are written straight, the sound says how they are played.
    for (const SwingMark& s : n_.swing) {
      std::string sound = "<sound><swing>";
      if (s.swung()) {
        // The ratio is the first note's share in percent, and the pair is reduced by its greatest
        // common divisor: 75 gives 75 and 25, divided by 25, so 3 to 1; 60 gives 3 to 2.
        const int first = static_cast<int>(roundHalfUp(s.ratio)), second = 100 - first;
        const int common = std::gcd(first, second);
        // The swing unit counts as a 16th when four of them fit in a quarter: at 960 ticks a unit
        // of 240 is a 16th, one of 480 an eighth.
        sound += "<first>" + std::to_string(first / common) + "</first><second>" + std::to_string(second / common) +
                 "</second><swing-type>" + (s.unit * 4 <= n_.ppq ? "16th" : "eighth") + "</swing-type>";
      } else {
        sound += "<straight/>";
      }
      sound += "</swing></sound>";
      direction(s.tick, "above", std::string("<direction-type><words>") + (s.swung() ? "Swing" : "Straight") + "</words></direction-type>",
                1, sound);
    }
    // The opening tempo: the average of the first quarter note.
    double q = std::round(60 / std::max(1e-6, n_.tempo.tickToSeconds(n_.ppq)) * 1000) / 1000;
    // This is the tempo for playback, taken from the tempo map and rounded to three decimals: a
    // first quarter of 0.5 seconds gives 120. The printed metronome mark comes from the texts
    // instead, so the two may differ.
    std::string sound = "<sound tempo=\"" + formatNumber(q) + "\"/>";
    const TempoText& tempo = texts_.tempo;
    if (!tempo.words.empty() || tempo.bpm) {
      std::string types;
      if (!tempo.words.empty())
        types += "<direction-type><words font-weight=\"bold\">" + escapeXmlText(tempo.words) + "</words></direction-type>";
      if (tempo.bpm)
        types += "<direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>" +
                 std::to_string(roundHalfUp(*tempo.bpm)) + "</per-minute></metronome></direction-type>";
      direction(0, "above", types, 1, sound);
    } else {
      // With no words and no metronome mark to print, empty words carry the sound, because a
      // direction needs at least one direction type.
      direction(0, nullptr, "<direction-type><words/></direction-type>", 1, sound);
    }
    // part() walks this list with a forward cursor, so it must be in tick order.
    std::stable_sort(directions_.begin(), directions_.end(), [](const Direction& a, const Direction& b) { return a.tick < b.tick; });
  }

  // ---------------------------------------------------------------- chord buttons

  // Each chord button of the left hand as a chord symbol, its root named as
  // the instrument names it and its kind labelled as on the staff, with the bass button held under it as the
  // symbol's bass when that is another note (a counterbass, or a bass of
  // another root).
  struct Harmony {
    Tick tick;
    std::string xml;  // up to the offset
  };

  // Spells a note from its place on the line of fifths, where C is 0: index 1 of the string is C,
  // 6 wraps to index 0, F, and -2 wraps to index 6, B. The sharp or flat comes from alterOfFifths,
  // and an alteration of zero writes no element.
  static std::string noteOfFifths(const char* what, int fifths) {
    std::string out = std::string("<") + what + "-step>" + "FCGDAEB"[mod(fifths + 1, 7)] + "</" + what + "-step>";
    if (int alter = alterOfFifths(fifths)) out += std::string("<") + what + "-alter>" + std::to_string(alter) + "</" + what + "-alter>";
    return out;
  }

  // Null for a role that is not one of these chords, which tells collectHarmonies to skip the
  // button.
  static const char* kindOf(Role r) {
    switch (r) {
      case Role::Major: return "major";
      case Role::Minor: return "minor";
      case Role::Seventh: return "dominant";
      case Role::Diminished: return "diminished";
      default: return nullptr;
    }
  }

  // Takes the buttons in groups of equal tick, so the marks must be in tick order. The list built
  // here inherits that order, which harmonyAt and writeHarmonies depend on.
  void collectHarmonies() {
    const std::vector<ButtonMark>& marks = n_.buttons;
    // Kept across the groups, because a bass pressed earlier may still be held when a later chord
    // sounds.
    const ButtonMark* bass = nullptr;
    for (size_t i = 0; i < marks.size();) {
      size_t end = i;
      while (end < marks.size() && marks[end].tick == marks[i].tick) ++end;
      // The whole group is searched for a bass before its chords are written, so a bass pressed
      // together with a chord is found whichever of them comes first in the list.
      for (size_t k = i; k < end; ++k)
        if (marks[k].hand == 'L' && (marks[k].role == Role::Bass || marks[k].role == Role::Counterbass)) bass = &marks[k];
      const ButtonMark* last = nullptr;
      for (size_t k = i; k < end; ++k) {
        const ButtonMark& m = marks[k];
        const char* kind = m.hand == 'L' && m.role ? kindOf(*m.role) : nullptr;
        // Drops a chord that repeats the one last written at this tick. The memory starts afresh
        // for each tick, so the same chord pressed again later gets its own symbol.
        if (!kind || (last && last->role == m.role && last->root == m.root)) continue;
        last = &m;
        // The kind shown as accordion scores label the buttons: M, m, 7, °.
        std::string xml = "<harmony print-frame=\"no\"><root>" + noteOfFifths("root", m.fifths) + "</root><kind text=\"" +
                          escapeXmlText(chordSymbol(*m.role, "standard")) + "\">" + kind + "</kind>";
        // The bass must still be down at the chord's tick, and its end is exclusive: a bass that
        // ends exactly there no longer counts.
        if (bass && bass->tick <= m.tick && bass->end > m.tick && bass->root != m.root)
          xml += "<bass>" + noteOfFifths("bass", bass->fifths) + "</bass>";
        harmonies_.push_back(Harmony{m.tick, std::move(xml)});
      }
      i = end;
    }
  }

  bool harmonyAt(Tick tick) const {
    auto it = std::lower_bound(harmonies_.begin(), harmonies_.end(), tick, [](const Harmony& h, Tick t) { return h.tick < t; });
    return it != harmonies_.end() && it->tick == tick;
  }

  // The chord symbols up to the end of a left-hand segment, before it; one
  // off the segment's start by its distance on the thirty-second grid.
  void writeHarmonies(const Segment& s) {
    const Tick grid = std::max<Tick>(1, n_.ppq / 8);
    // Takes every symbol before the segment's end, including any left over from before its start,
    // and moves the cursor so that none is written twice.
    for (; nextHarmony_ < harmonies_.size() && harmonies_[nextHarmony_].tick < s.end(); ++nextHarmony_) {
      const Harmony& h = harmonies_[nextHarmony_];
      out_ += h.xml;
      Tick offset = rounded(static_cast<double>(h.tick - s.tick) / static_cast<double>(grid)) * grid;
      // Only a distance strictly inside the segment is written. A symbol from before the segment,
      // or one that rounds to its start or its end, gets no offset and stands at the segment's
      // start.
      if (offset > 0 && offset < s.len) out_ += "<offset>" + std::to_string(offset) + "</offset>";
      out_ += "<staff>2</staff></harmony>";
    }
  }

  // The direction is written just before the note of the segment, so the offset counts from the
  // segment's start: 240 ticks at scale 7 give 1680 divisions.
  void writeDirection(const Direction& d, Tick segmentTick) {
    out_ += d.head;
    if (d.tick > segmentTick) out_ += "<offset>" + std::to_string((d.tick - segmentTick) * scale_) + "</offset>";
    out_ += "<staff>" + std::to_string(d.staff) + "</staff>";
    out_ += d.tail;
    out_ += "</direction>";
  }

  // ---------------------------------------------------------------- measures

  void measure(size_t b) {
    const NotationBar& bar = n_.bars[b];
    out_ += "<measure number=\"" + std::to_string(bar.number) + (bar.pickup ? "\" implicit=\"yes\">" : "\">");
    int fifths = keyAt(n_, bar.tick);
    bool first = b == 0;
    bool newKey = first || keyAt(n_, n_.bars[b - 1].tick) != fifths;
    bool newTime = first || n_.bars[b - 1].num != bar.num || n_.bars[b - 1].den != bar.den;
    std::string clefs;
    // The first bar always gets both clefs; later bars get one only if the clef differs from the
    // one a tick before the barline. Changes inside the bar are left to clefWithin.
    for (int staff = 0; staff < 2; ++staff)
      if (first || trebleClefAt(n_, staff, bar.tick) != trebleClefAt(n_, staff, bar.tick - 1)) clefs += clef(staff, bar.tick);
    if (newKey || newTime || bar.count > 1 || !clefs.empty()) {
      // The schema fixes the order of the children: divisions, key, time, staves, clefs, measure
      // style.
      out_ += "<attributes>";
      if (first) out_ += "<divisions>" + std::to_string(n_.ppq * scale_) + "</divisions>";
      if (newKey) out_ += "<key><fifths>" + std::to_string(fifths) + "</fifths></key>";
      if (newTime)
        out_ += "<time><beats>" + std::to_string(bar.num) + "</beats><beat-type>" + std::to_string(bar.den) + "</beat-type></time>";
      if (first) out_ += "<staves>2</staves>";
      out_ += clefs;
      if (bar.count > 1) out_ += "<measure-style><multiple-rest>" + std::to_string(bar.count) + "</multiple-rest></measure-style>";
      out_ += "</attributes>";
    }
    if (bar.count > 1) {
      // restOfRun closes this measure and the others of the run itself, hence the return without
      // an end tag here.
      restOfRun(bar);
      return;
    }
    // Each voice of each staff in turn, backing up over the one before; the
    // second voice only in the bars it sounds in.
    Tick pending = 0;
    for (int staff = 0; staff < 2; ++staff)
      for (int voice = 0; voice < kVoicesPerStaff; ++voice) {
        if (voice >= 1 && !soundsIn(staff, voice, bar)) continue;
        // Goes back by exactly what the previous voice wrote, not by the bar's nominal length, so
        // the next voice starts at the barline even where durations were rounded. A full 4/4 bar
        // at 960 divisions backs up 3840.
        if (pending != 0) out_ += "<backup><duration>" + std::to_string(pending) + "</duration></backup>";
        pending = part(staff, voice, b);
      }
    out_ += "</measure>";
  }

  // Divisions of the quarter: the notation's ticks, times the least factor
  // that makes every tuplet's unit whole (7 for septuplets at 960), so that
  // each tuplet note's duration is exactly what its type and time
  // modification say.
  void chooseDivisions() {
    for (int staff = 0; staff < 2; ++staff)
      for (const std::vector<Segment>* list : voicesOf(n_, staff))
        for (const Segment& s : *list)
          if (s.tupletActual > 0) {
            // The test includes the factors already taken. At 960, a tuplet of 7 shares no divisor
            // and needs 7, a tuplet of 3 needs nothing; after the 7, a tuplet of 9 shares 3 with
            // 6720 and needs 3 more, so the scale becomes 21.
            Tick d = static_cast<Tick>(n_.ppq) * scale_;
            Tick need = s.tupletActual / std::gcd(d, static_cast<Tick>(s.tupletActual));
            // A factor that would take the scale beyond 64 is passed over; durationOf then falls
            // back to ticks for such a tuplet if its exact duration is not whole.
            if (need > 1 && scale_ * need <= 64) scale_ *= need;
          }
  }

  // A segment's duration in divisions: a tuplet note's from its written
  // value, others from their ticks.
  Tick durationOf(const Segment& s) const {
    // A 16th in a septuplet of 7 in the time of 4, at 960 and scale 7, lasts 0.25 * 960 * 7 * 4 /
    // 7 = 960 divisions, and seven of them fill the quarter of 6720. From 137 rounded ticks each
    // would last 959 and the group would fall 7 short.
    if (s.tupletActual > 0 && s.tupletNormal > 0) {
      double exact = s.value * (s.dots ? 1.5 : 1) * n_.ppq * static_cast<double>(scale_) * s.tupletNormal / s.tupletActual;
      if (std::fabs(exact - std::round(exact)) < 1e-6) return static_cast<Tick>(std::llround(exact));
    }
    return rounded(static_cast<double>(s.len)) * scale_;
  }

  // True if a segment starts inside the bar, found by binary search, so the list must be in tick
  // order. One that started earlier and reaches into the bar does not count, which matches what
  // part() writes.
  bool soundsIn(int staff, int voice, const NotationBar& bar) const {
    const auto& list = listOf(staff, voice);
    auto it = std::lower_bound(list.begin(), list.end(), bar.tick, [](const Segment& s, Tick t) { return s.tick < t; });
    return it != list.end() && it->tick < bar.end;
  }

  const std::vector<Segment>& listOf(int staff, int voice) const { return *voicesOf(n_, staff)[voice]; }

  // A run of empty bars (a multi-bar rest): a whole-bar rest on both staves
  // in each of its measures. The first measure is open when this is called.
  void restOfRun(const NotationBar& bar) {
    // The run's ticks are shared equally among its measures, so its bars must all have the same
    // length.
    const Tick length = (bar.end - bar.tick) / bar.count * scale_;
    std::string rests;
    for (int staff = 0; staff < 2; ++staff) {
      rests += "<note><rest measure=\"yes\"/><duration>" + std::to_string(length) + "</duration><voice>" +
               std::to_string(HANDS[staff].voice) + "</voice><staff>" + std::to_string(HANDS[staff].staff) + "</staff></note>";
      // Only after the first staff, to bring the second back to the barline; the measure then ends
      // at its full length.
      if (staff == 0) rests += "<backup><duration>" + std::to_string(length) + "</duration></backup>";
    }
    for (int64_t k = 0; k < bar.count; ++k) {
      // The first measure was opened by measure() along with its attributes, so only the later
      // ones are opened here: number 5 with a count of 3 gives 5, 6 and 7.
      if (k > 0) out_ += "<measure number=\"" + std::to_string(bar.number + k) + "\">";
      out_ += rests;
      out_ += "</measure>";
    }
    // Nothing is written from the run's segments, but the cursors still pass them, and the last
    // one becomes the previous segment so that the next bar looks for ties in its true neighbour.
    for (int staff = 0; staff < 2; ++staff)
      for (int voice = 0; voice < kVoicesPerStaff; ++voice) {
        const auto& list = listOf(staff, voice);
        size_t& next = nextSegment_[staff][voice];
        for (; next < list.size() && list[next].tick < bar.end; ++next) previous_[staff][voice] = &list[next];
      }
  }

  // One voice of a staff in a bar; answers the duration written. Directions,
  // graces and hints go with the first voice.
  Tick part(int staff, int voice, size_t b) {
    const NotationBar& bar = n_.bars[b];
    const HandParts& parts = HANDS[staff];
    const auto& segments = listOf(staff, voice);
    size_t& next = nextSegment_[staff][voice];
    const Segment*& previous = previous_[staff][voice];
    // Segments that start before the bar are passed over but still remembered as the previous one,
    // for ties.
    while (next < segments.size() && segments[next].tick < bar.tick) {
      previous = &segments[next];
      ++next;
    }
    Tick total = 0;
    bool any = false;
    for (; next < segments.size() && segments[next].tick < bar.end; ++next) {
      const Segment& s = segments[next];
      if (voice == 0) {
        // Directions of both staves go out with the first staff, since each carries its own staff
        // number and offset. Those within a segment are all written before its note.
        if (staff == 0) {
          while (nextDirection_ < directions_.size() && directions_[nextDirection_].tick < bar.tick) ++nextDirection_;
          while (nextDirection_ < directions_.size() && directions_[nextDirection_].tick < s.end())
            writeDirection(directions_[nextDirection_++], s.tick);
        }
        // Clef, chord symbols and graces come before the note, because a reader applies them at
        // the position reached so far.
        clefWithin(staff, bar, s.tick);
        // The window for graces: after the previous segment's start within the bar, or from the
        // tick before the barline for the first segment.
        Tick after = any ? previous->tick : bar.tick - 1;
        if (staff == 1) writeHarmonies(s);
        graces(staff, after, s.tick, any);
      }
      segment(staff, voice, next);
      total += durationOf(s);
      // Set only after segment() has run, which reads the previous segment to find the ties coming
      // in.
      previous = &s;
      any = true;
    }
    // A bar with nothing in it still gets a whole-bar rest, so that the returned length is right
    // for the backup that follows.
    if (!any) {
      Tick length = rounded(static_cast<double>(bar.end - bar.tick)) * scale_;
      out_ += "<note><rest measure=\"yes\"/><duration>" + std::to_string(length) + "</duration>" + voiceTag(staff, voice) +
              "<staff>" + std::to_string(parts.staff) + "</staff></note>";
      total = length;
    }
    return total;
  }

  std::string clef(int staff, Tick tick) const {
    return "<clef number=\"" + std::to_string(staff + 1) + "\">" +
           (trebleClefAt(n_, staff, tick) ? "<sign>G</sign><line>2</line>" : "<sign>F</sign><line>4</line>") + "</clef>";
  }

  // A clef that changes inside the bar, written in the staff's first voice
  // just before the note (and its graces) it changes at.
  void clefWithin(int staff, const NotationBar& bar, Tick tick) {
    // The bar's first tick is excluded because measure() has already written a clef change there.
    if (tick > bar.tick && trebleClefAt(n_, staff, tick) != trebleClefAt(n_, staff, tick - 1))
      out_ += "<attributes>" + clef(staff, tick) + "</attributes>";
  }

  // Steps count white notes from C in octave 0, seven to the octave: 28 is C4. Below zero the
  // floor matters: -1 is B in octave -1, where integer division would give octave 0.
  void pitch(const Head& h) {
    out_ += "<pitch><step>";
    out_ += "CDEFGAB"[mod(h.step, 7)];
    out_ += "</step>";
    if (h.alter != 0) out_ += "<alter>" + std::to_string(h.alter) + "</alter>";
    out_ += "<octave>" + std::to_string(static_cast<int>(std::floor(h.step / 7.0))) + "</octave></pitch>";
  }

  // Grace notes take no duration, so nothing is added to the length that part() returns.
  void graces(int staff, Tick after, Tick upTo, bool strictlyAfter) {
    const auto& list = n_.graces[staff];
    size_t& next = nextGrace_[staff];
    const HandParts& parts = HANDS[staff];
    // Graces before the window were covered by no segment of theirs: skipped.
    while (next < list.size() && (strictlyAfter ? list[next].tick <= after : list[next].tick < after)) ++next;
    for (; next < list.size() && list[next].tick <= upTo; ++next)
      for (size_t k = 0; k < list[next].heads.size(); ++k) {
        out_ += "<note><grace slash=\"yes\"/>";
        if (k > 0) out_ += "<chord/>";
        pitch(list[next].heads[k]);
        out_ += "<voice>" + std::to_string(parts.voice) + "</voice><type>eighth</type><staff>" + std::to_string(parts.staff) +
                "</staff></note>";
      }
  }

  // Writes one rest, or one note element per head, with later heads marked as a chord with the
  // first. The schema fixes the order of the children, from pitch and duration down to notations,
  // so new elements must go in their proper place.
  void segment(int staff, int voiceIndex, size_t index) {
    const Segment& s = listOf(staff, voiceIndex)[index];
    const HandParts& parts = HANDS[staff];
    std::string duration = "<duration>" + std::to_string(durationOf(s)) + "</duration>";
    std::string voice = voiceTag(staff, voiceIndex);
    std::string staffTag = "<staff>" + std::to_string(parts.staff) + "</staff>";
    std::string type = std::string("<type>") + noteType(s.value) + "</type>";
    std::string dots;
    for (int d = 0; d < s.dots; ++d) dots += "<dot/>";
    std::string modification, tuplet;
    if (s.tupletActual) {
      modification = "<time-modification><actual-notes>" + std::to_string(s.tupletActual) + "</actual-notes><normal-notes>" +
                     std::to_string(s.tupletNormal) + "</normal-notes></time-modification>";
      // A beamed tuplet asks for no bracket, as the beam already shows the group.
      if (s.tupletStart) tuplet += "<tuplet type=\"start\" bracket=\"" + std::string(s.beam ? "no" : "yes") + "\"/>";
      if (s.tupletStop) tuplet += "<tuplet type=\"stop\"/>";
    }
    if (s.rest) {
      out_ += s.wholeBar ? "<note><rest measure=\"yes\"/>" : "<note><rest/>";
      out_ += duration + voice;
      // A whole-bar rest has no type, since it fills the bar whatever the time signature.
      if (!s.wholeBar) out_ += type + dots + modification;
      out_ += staffTag;
      if (!tuplet.empty()) out_ += "<notations>" + tuplet + "</notations>";
      out_ += "</note>";
      return;
    }
    const Segment* before = previous_[staff][voiceIndex];
    // Matches by sounding pitch, not by written step, so a tie also holds between two spellings of
    // the same pitch. There is no previous segment at the start of a voice.
    auto tiedIn = [&](int p) {
      return before && std::any_of(before->heads.begin(), before->heads.end(), [&](const Head& h) { return h.tieToNext && h.pitch == p; });
    };
    std::string beams = beamsOf(listOf(staff, voiceIndex), index);
    std::vector<size_t> fingered;
    if (marks_.fingers || marks_.rows) fingered = fingeredHeads(n_, before, s);
    // Computed once, outside the loop over heads: slursAt moves its cursor past the marks it
    // returns, and slurs and articulations belong to the chord as a whole, so they go on its first
    // note.
    std::string firstNotations = slursAt(s, voiceIndex) + articulations(s);
    for (size_t k = 0; k < s.heads.size(); ++k) {
      const Head& h = s.heads[k];
      bool stop = tiedIn(h.pitch), start = h.tieToNext;
      out_ += "<note>";
      if (k > 0) out_ += "<chord/>";
      pitch(h);
      out_ += duration;
      if (stop) out_ += "<tie type=\"stop\"/>";
      if (start) out_ += "<tie type=\"start\"/>";
      out_ += voice + type + dots;
      if (h.accidental) out_ += std::string("<accidental>") + accidentalName(*h.accidental) + "</accidental>";
      out_ += modification;
      // A whole note has no stem.
      if (s.value < 4) out_ += s.stemUp ? "<stem>up</stem>" : "<stem>down</stem>";
      out_ += staffTag;
      if (k == 0) out_ += beams;
      std::string notations;
      if (stop) notations += "<tied type=\"stop\"/>";
      if (start) notations += "<tied type=\"start\"/>";
      if (k == 0) notations += firstNotations + tuplet;
      if (s.rolled) notations += "<arpeggiate direction=\"up\"/>";
      if (std::find(fingered.begin(), fingered.end(), k) != fingered.end()) notations += technical(h, parts.placement);
      if (!notations.empty()) out_ += "<notations>" + notations + "</notations>";
      out_ += "</note>";
    }
    // Follows the heads because each hint is written as a further chord note on them. Rests have
    // returned earlier, so a hint that falls on a rest is not shown.
    if (voiceIndex == 0) hints(staff, s, duration + voice + type + dots + modification);
  }

  // A fingered head's finger and, for a button accordion's right hand, the
  // row of its button. MusicXML has no element for the row: it goes into an
  // other-technical after the fingering, which readers that do not know it
  // pass over. A second fingering (alternate) would not do: MuseScore 3 keeps
  // one fingering a note, the last, and would print the row for the finger.
  std::string technical(const Head& h, const char* placement) const {
    const NotationEvent& e = n_.events[h.event];
    std::string out;
    // The finger is read without a test, so when fingers are printed a head passed here must have
    // one.
    if (marks_.fingers) out += std::string("<fingering placement=\"") + placement + "\">" + std::to_string(*e.finger) + "</fingering>";
    if (const ButtonMark* b = marks_.rows ? buttonOf(n_, e) : nullptr; b && b->row > 0)
      out += std::string("<other-technical placement=\"") + placement + "\">" + std::to_string(b->row) + "</other-technical>";
    return out.empty() ? out : "<technical>" + out + "</technical>";
  }

  // Compares each beam level with the neighbours of the same group. In a dotted eighth and a 16th,
  // the 16th ends level 1, and at level 2, with nothing after it, it gets a backward hook. In a
  // 16th before an eighth, the 16th begins level 1 and gets a forward hook at level 2.
  std::string beamsOf(const std::vector<Segment>& list, size_t index) const {
    const Segment& s = list[index];
    if (!s.beam) return "";
    auto levelsIfGrouped = [&](size_t other) {
      return other < list.size() && list[other].beam == s.beam ? beamLevels(list[other].value) : 0;
    };
    // The first segment has no left neighbour, and the index is unsigned, so it must not be
    // lowered from 0.
    int p = index > 0 ? levelsIfGrouped(index - 1) : 0;
    int nx = levelsIfGrouped(index + 1);
    std::string out;
    for (int l = 1; l <= beamLevels(s.value); ++l) {
      const char* kind = p >= l && nx >= l ? "continue" : p >= l ? "end" : nx >= l ? "begin" : nx != 0 ? "forward hook" : "backward hook";
      out += "<beam number=\"" + std::to_string(l) + "\">" + kind + "</beam>";
    }
    return out;
  }

  // Slurs are numbered as they are open at once in the part (1 for the
  // first open one; readers match numbers across staves and voices), each
  // pair written once; more than kSlurNumbers (MusicXML's number levels)
  // open at a time are left out.
  static constexpr int kSlurNumbers = 16;
  // One end of a slur; start and stop of the same slur carry the same number.
  struct SlurMark {
    Tick tick;
    bool start;
    int number;
  };

  void collectSlurs() {
    std::vector<NotationSlur> list = n_.slurs;
    // Brings slurs with equal ends together, since unique compares only neighbours, and gives the
    // order of starts that the numbering below needs.
    std::stable_sort(list.begin(), list.end(), [](const NotationSlur& a, const NotationSlur& b) {
      return a.from != b.from ? a.from < b.from : a.to < b.to;
    });
    auto same = [](const NotationSlur& a, const NotationSlur& b) {
      return a.from == b.from && a.to == b.to && a.hand == b.hand && a.voice == b.voice;
    };
    list.erase(std::unique(list.begin(), list.end(), same), list.end());
    // A reader meets the voices of a measure one after another, so slurs
    // that share a measure must differ in number whatever their ticks.
    std::vector<std::pair<size_t, int>> open;  // last measure and number of each open slur
    for (const NotationSlur& sl : list) {
      const size_t first = barIndexAt(n_, sl.from), last = barIndexAt(n_, sl.to);
      // A number becomes free once its slur ended in an earlier measure. With slurs over bars 0 to
      // 1, 1 to 2 and 2 to 3, the second gets 2 because bar 1 is shared, and the third gets 1
      // again.
      std::erase_if(open, [&](const std::pair<size_t, int>& o) { return o.first < first; });
      int number = 1;
      while (number <= kSlurNumbers &&
             std::any_of(open.begin(), open.end(), [&](const std::pair<size_t, int>& o) { return o.second == number; }))
        ++number;
      // Leaves out both ends, so no stop remains without its start.
      if (number > kSlurNumbers) continue;
      open.push_back({last, number});
      std::vector<SlurMark>& marks = slurMarks_[staffOf(sl.hand)][sl.voice];
      marks.push_back(SlurMark{sl.from, true, number});
      marks.push_back(SlurMark{sl.to, false, number});
    }
    // At one tick the stops come before the starts.
    for (auto& staff : slurMarks_)
      for (std::vector<SlurMark>& marks : staff)
        std::stable_sort(marks.begin(), marks.end(), [](const SlurMark& a, const SlurMark& b) {
          return a.tick != b.tick ? a.tick < b.tick : (!a.start && b.start);
        });
  }

  // A mark is written only on a segment that starts exactly at its tick. The cursor first drops
  // marks left behind, such as those on rests, for which this is not called.
  std::string slursAt(const Segment& s, int voice) {
    const int staff = staffOf(s.hand);
    const std::vector<SlurMark>& marks = slurMarks_[staff][voice];
    size_t& next = nextSlur_[staff][voice];
    while (next < marks.size() && marks[next].tick < s.tick) ++next;
    std::string out;
    for (; next < marks.size() && marks[next].tick == s.tick; ++next)
      out += std::string("<slur type=\"") + (marks[next].start ? "start" : "stop") + "\" number=\"" +
             std::to_string(marks[next].number) + "\"/>";
    return out;
  }

  static std::string articulations(const Segment& s) {
    if (!s.articulations) return "";
    std::string out = "<articulations>";
    if (s.articulations & kStaccato) out += "<staccato/>";
    if (s.articulations & kAccent) out += "<accent/>";
    return out + "</articulations>";
  }

  void hints(int staff, const Segment& s, const std::string& durationVoiceType) {
    const HandParts& parts = HANDS[staff];
    char hand = handOfStaff(staff);
    // Each staff has its own cursor over the one list shared by both hands, so hints of the other
    // hand are passed over here without being lost to it.
    for (; nextHint_[staff] < n_.hints.size(); ++nextHint_[staff]) {
      const NotationHint& h = n_.hints[nextHint_[staff]];
      if (h.hand != hand || h.tick < s.tick) continue;
      // The cursor stays on this hint, for a later segment to take.
      if (h.tick >= s.end()) break;
      // Zero dynamics keep the hint silent in playback; the parentheses set it apart from the
      // notes that are played.
      out_ += "<note dynamics=\"0\"><chord/>";
      pitch(Head{h.pitch, h.step, h.alter, std::nullopt, 0, false});
      out_ += durationVoiceType + "<notehead parentheses=\"yes\">normal</notehead><staff>" + std::to_string(parts.staff) +
              "</staff></note>";
    }
  }

  const Notation& n_;
  const ScoreTexts& texts_;
  const PrintMarks marks_;
  std::string out_;
  std::vector<Direction> directions_;
  // This and the other next cursors mark the first entry not yet used.
  size_t nextDirection_ = 0;
  std::vector<Harmony> harmonies_;
  size_t nextHarmony_ = 0;
  size_t nextSegment_[2][kVoicesPerStaff] = {};  // by staff and voice
  size_t nextGrace_[2] = {0, 0};
  // Grows only in chooseDivisions and must stay fixed once the first measure is written.
  Tick scale_ = 1;  // divisions per notation tick
  size_t nextHint_[2] = {0, 0};
  std::vector<SlurMark> slurMarks_[2][kVoicesPerStaff];
  size_t nextSlur_[2][kVoicesPerStaff] = {};
  // The last segment passed in each voice, also across barlines; null until there is one. Points
  // into the notation's own lists, which must not change while writing.
  const Segment* previous_[2][kVoicesPerStaff] = {};
};

}  // namespace

// Goes through the text once, so an ampersand it writes is not escaped again. Multi-byte UTF-8
// characters pass unchanged, as none of their bytes equals one of the three signs.
std::string escapeXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Builds a new writer for each call, so the arguments need to live only as long as the call.
// Throws NotationTooLarge when the score has more than kMaxWrittenMeasures measures.
std::string writeMusicXml(const Notation& notation, const ScoreTexts& texts, const PrintMarks& marks) {
  return Writer(notation, texts, marks).write();
}

}  // namespace velmora
