// MuseScore scores: the staves, a first pass over the measures for lengths,
// metre, keys and repeat marks, the playing order, then the walk over every
// kept staff (musescore_staff.cpp).
#include "core/import/musescore/musescore_reader.h"

#include <algorithm>
#include <set>
#include <cmath>

#include "core/import/expand/expand.h"
#include "core/import/musescore/musescore_staff.h"
#include "core/import/musescore/musescore_symbols.h"
#include "core/import/xml/container.h"
#include "core/import/xml/xml.h"
#include "core/zip/zip.h"

namespace velmora {

namespace {

using musescore::KeptStaff;
using musescore::Timeline;

constexpr size_t kMaxInflatedScore = size_t(64) << 20;

// The measures of a staff's music. A score saved with multi-measure rests
// shown holds, beside the bars themselves, one more measure for each group
// of rest bars (a "multiMeasureRest" child, the group's length): it is left
// out.
std::vector<const XmlElement*> measuresOf(const XmlElement* staff) {
  std::vector<const XmlElement*> measures;
  for (const XmlElement* m : childrenNamed(staff, "Measure"))
    if (!child(m, "multiMeasureRest")) measures.push_back(m);
  return measures;
}

// Whether a staff definition links it to an earlier staff of the score: the
// music is a copy of that staff's (linked staves name each other).
bool linkedToEarlier(const XmlElement* definition, size_t position) {
  for (const XmlElement* link : childrenNamed(definition, "linkedTo")) {
    double to = parseXmlNumber(link->text);
    if (std::isnan(to) || to < double(position)) return true;
  }
  return false;
}

// Pitched staves and tablature, each group of linked staves read once (from
// its first staff). A tablature staff that copies a standard staff of its
// part is dropped once both are read (dropCopiedTablature). Sets
// `percussionNotes` when a percussion staff holds any chord.
std::vector<KeptStaff> keptStaves(const XmlElement* score, bool& percussionNotes) {
  std::vector<const XmlElement*> music = childrenNamed(score, "Staff");
  struct Candidate {
    KeptStaff staff;
    int partPosition;
    bool tablature;
  };
  std::vector<Candidate> candidates;
  size_t next = 0;
  int partPosition = 0;
  for (const XmlElement* part : childrenNamed(score, "Part")) {
    ++partPosition;
    const std::string_view* id = part->attr("id");
    std::string name = textAt(part, "trackName").value_or("");
    if (name.empty()) name = textAt(part, "Instrument", "longName").value_or("");
    for (const XmlElement* definition : childrenNamed(part, "Staff")) {
      const XmlElement* staff = next < music.size() ? music[next] : nullptr;
      ++next;
      if (!staff || linkedToEarlier(definition, next)) continue;
      const std::string_view* group = attrOf(child(definition, "StaffType"), "group");
      const bool tablature = group && *group == "tablature";
      if (group && *group == "percussion" && !descendants(staff, "Chord").empty()) percussionNotes = true;
      if (group && *group != "pitched" && !tablature) continue;
      KeptStaff k;
      k.music = staff;
      k.part = id ? *id : std::to_string(partPosition);
      k.partName = name;
      k.tablature = tablature;
      candidates.push_back({std::move(k), partPosition, tablature});
    }
  }
  std::vector<KeptStaff> kept;
  int lastPart = 0, staffNumber = 0;
  for (auto& c : candidates) {
    if (c.partPosition != lastPart) staffNumber = 0;
    lastPart = c.partPosition;
    c.staff.staff = ++staffNumber;
    c.staff.measures = measuresOf(c.staff.music);
    kept.push_back(std::move(c.staff));
  }
  return kept;
}

const XmlElement* firstDescendant(const XmlElement* e, std::string_view name) {
  auto all = descendants(e, name);
  return all.empty() ? nullptr : all.front();
}

// A positive whole number of a time signature's field, else none.
std::optional<int> metreNumber(const XmlElement* timeSig, const char* name) {
  auto v = numberAt(timeSig, name);
  if (!v || !(*v >= 1)) return std::nullopt;
  return musescore::toInt(*v, 1);
}

// A volta from measure `from` up to (not including) `to`.
struct VoltaSpan {
  size_t from, to;
  std::vector<int> numbers;
};

// Each measure takes the numbers of the last volta, in file order, that
// covers it. Painted from the last volta back, each measure once: a file of
// many long voltas costs no more than its measures.
void applyVoltas(const std::vector<VoltaSpan>& voltas, std::vector<MeasureFlags>& flags) {
  std::vector<size_t> next(flags.size() + 1);  // the first measure not yet painted at or after i
  for (size_t i = 0; i < next.size(); ++i) next[i] = i;
  auto unpainted = [&](size_t i) {
    while (next[i] != i) i = next[i] = next[next[i]];
    return i;
  };
  for (auto v = voltas.rbegin(); v != voltas.rend(); ++v)
    for (size_t j = unpainted(v->from); j < v->to; j = unpainted(j)) {
      flags[j].endings = v->numbers;
      next[j] = j + 1;
    }
}

void readFlags(const XmlElement* m, size_t i, std::vector<MeasureFlags>& flags, std::vector<VoltaSpan>& voltas) {
  MeasureFlags& f = flags[i];
  if (child(m, "startRepeat")) f.repeatStart = true;
  if (const XmlElement* end = child(m, "endRepeat")) {
    double times = parseXmlNumber(end->text);
    f.repeatEnd = (std::isnan(times) || times == 0) ? 2 : std::max(1, musescore::toInt(times, 2));
  }
  for (const XmlElement* marker : descendants(m, "Marker")) {
    std::string label = textAt(marker, "label").value_or("");
    if (label == "segno" || label == "varsegno") f.segno = true;
    else if (label == "codab" || label == "varcoda" || label == "codetta") f.coda = true;
    else if (label == "coda") f.toCoda = true;
    else if (label == "fine") f.fine = true;
  }
  for (const XmlElement* jump : descendants(m, "Jump")) {
    std::string to = textAt(jump, "jumpTo").value_or("");
    if (to == "start") f.daCapo = true;
    else if (!to.empty()) f.dalSegno = true;
  }
  for (const XmlElement* spanner : descendants(m, "Spanner")) {
    const std::string_view* type = spanner->attr("type");
    const XmlElement* volta = child(spanner, "Volta");
    if (!type || *type != "Volta" || !volta) continue;
    std::vector<int> numbers = parseEndingNumbers(textAt(volta, "endings").value_or("1"));
    const XmlElement* location = child(child(spanner, "next"), "location");
    double measures = numberAt(location, "measures").value_or(0);
    if (std::isnan(measures)) measures = 0;
    if (fractionTicks(textAt(location, "fractions").value_or("")) > 0) measures += 1;
    const size_t cover = size_t(std::clamp(measures, 1.0, double(flags.size())));
    voltas.push_back({i, std::min(flags.size(), i + cover), std::move(numbers)});
  }
}

struct FirstPass {
  std::vector<Tick> length;
  std::vector<std::pair<int, int>> time;
  std::vector<MeasureFlags> flags;
  std::vector<size_t> notes;         // written notes of all kept staves
  std::vector<size_t> elements;      // what their voices hold
  std::vector<std::optional<int>> key;  // fifths of the first kept staff's first key signature
};

FirstPass readMeasures(std::vector<KeptStaff>& staves) {
  size_t count = 0;
  for (const auto& s : staves) count = std::max(count, s.measures.size());
  FirstPass pass;
  pass.length.resize(count);
  pass.time.resize(count);
  pass.flags.resize(count);
  pass.notes.resize(count);
  pass.elements.resize(count);
  pass.key.resize(count);
  std::vector<VoltaSpan> voltas;
  int num = 4, den = 4;
  for (size_t i = 0; i < count; ++i) {
    const XmlElement* leading = nullptr;
    for (const auto& s : staves)
      if (i < s.measures.size()) {
        if (!leading) leading = s.measures[i];
        readFlags(s.measures[i], i, pass.flags, voltas);
        pass.notes[i] += descendants(s.measures[i], "Note").size();
        for (const XmlElement* voice : childrenNamed(s.measures[i], "voice")) pass.elements[i] += voice->children.size();
      }
    if (const XmlElement* timeSig = firstDescendant(leading, "TimeSig")) {
      num = metreNumber(timeSig, "sigN").value_or(num);
      den = metreNumber(timeSig, "sigD").value_or(den);
    }
    pass.time[i] = {num, den};
    const std::string_view* len = leading->attr("len");
    Tick written = len ? fractionTicks(*len) : 0;
    // A length that is not positive cannot hold music; the metre's length stands in.
    pass.length[i] = written > 0 ? written : roundHalfUp(double(num) * 3840 / den);
  }
  applyVoltas(voltas, pass.flags);
  for (size_t i = 0; i < staves.front().measures.size(); ++i)
    if (const XmlElement* keySig = firstDescendant(staves.front().measures[i], "KeySig"))
      pass.key[i] = musescore::keySigFifths(keySig);
  for (auto& s : staves) {
    int key = 0;
    s.keyAtStart.resize(s.measures.size());
    for (size_t i = 0; i < s.measures.size(); ++i) {
      s.keyAtStart[i] = key;
      for (const XmlElement* keySig : descendants(s.measures[i], "KeySig"))
        if (auto fifths = musescore::keySigFifths(keySig)) key = *fifths;
    }
  }
  return pass;
}

// The score's swing style: "swingUnit" eighth or 16th, "swingRatio" the
// first note's share in percent (MuseScore's 60 when missing).
std::optional<SwingSetting> styleSwing(const XmlElement* score) {
  const XmlElement* style = child(score, "Style");
  auto unit = textAt(style, "swingUnit");
  if (!unit) return std::nullopt;
  int ticks = *unit == "eighth" ? 480 : *unit == "16th" ? 240 : 0;
  double ratio = numberAt(style, "swingRatio").value_or(kDefaultSwingRatio);
  if (!std::isfinite(ratio)) ratio = kDefaultSwingRatio;
  return SwingSetting{0, ticks, std::clamp(ratio, 50.0, 90.0)};
}

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

std::optional<std::string> metaTag(const XmlElement* score, std::string_view name) {
  for (const XmlElement* tag : childrenNamed(score, "metaTag")) {
    const std::string_view* n = tag->attr("name");
    if (n && *n == name) return nonEmpty(std::string(trim(tag->text)));
  }
  return std::nullopt;
}

// MuseScore 3 writes the text styles capitalised ("Title"), MuseScore 4 in
// lower case ("title").
std::optional<std::string> styleText(const XmlElement* score, std::string_view style) {
  for (const XmlElement* text : descendants(score, "Text"))
    if (toLower(textAt(text, "style").value_or("")) == style) {
      const XmlElement* t = child(text, "text");
      return t ? nonEmpty(std::string(trim(t->text))) : std::nullopt;
    }
  return std::nullopt;
}

void readTexts(const XmlElement* score, ImportedScore& out) {
  out.title = metaTag(score, "workTitle");
  auto title = styleText(score, "title");
  if (!out.title) out.title = title;
  out.subtitle = styleText(score, "subtitle");
  if (!out.subtitle) out.subtitle = metaTag(score, "subtitle");
  out.composer = styleText(score, "composer");
  if (!out.composer && !title) out.composer = metaTag(score, "composer");
  out.copyright = metaTag(score, "copyright");
}

}  // namespace

ImportResult readMscx(std::string_view text) {
  auto document = parseXml(text);
  if (!document && document.failure().code == "too-large") return document.failure();
  if (!document) return ImportError{"not-musescore", "not a valid XML file"};
  const XmlElement* root = &document.value();
  if (root->name != "museScore") return ImportError{"not-musescore", "not a MuseScore score"};
  double version = 4;  // a file without a version is read as the latest
  if (const std::string_view* written = root->attr("version")) {
    double v = parseXmlNumber(*written);
    if (!std::isnan(v) && v < 3) return ImportError{"old-version", "scores from MuseScore 2 and older are not supported"};
    if (!std::isnan(v)) version = v;
  }
  const XmlElement* score = child(root, "Score");
  if (!score) return ImportError{"not-musescore", "score is missing"};
  bool percussionNotes = false;
  std::vector<KeptStaff> staves = keptStaves(score, percussionNotes);
  if (staves.empty()) {
    if (percussionNotes) return percussionOnlyScore();
    return ImportError{"not-musescore", "score has no staves with notes"};
  }

  ImportedScore out;
  FirstPass pass = readMeasures(staves);
  Timeline timeline;
  timeline.length = pass.length;
  timeline.museScore3Names = version < 4;
  Tick tick = 0;
  std::vector<KeySignature> barKeys;
  const KeptStaff& first = staves.front();
  // Repeats read the measures again: a score that would play too much is
  // refused, never cut.
  auto playing = playingOrder(pass.flags, pass.elements, pass.notes);
  if (!playing) return playing.failure();
  const std::vector<int>& order = playing->measures;
  if (playing->writtenNotes == 0 && percussionNotes) return percussionOnlyScore();
  NoteBudget budget(playing->writtenNotes);
  for (int index : order) {
    const size_t i = size_t(index);
    timeline.played.push_back({index, tick});
    listTimeSignature(out.timeBase.metres, tick, pass.time[i].first, pass.time[i].second, double(pass.length[i]));
    int key = i < first.measures.size() ? pass.key[i].value_or(first.keyAtStart[i]) : 0;
    barKeys.push_back(KeySignature{tick, key});
    tick += pass.length[i];
  }
  out.timeBase.keys = keyChanges(barKeys);

  musescore::Collected collected;
  if (auto swing = styleSwing(score)) collected.swing.push_back(*swing);
  std::vector<PlayedBar> playedBars;
  for (const auto& m : timeline.played) {
    const size_t i = size_t(m.index);
    playedBars.push_back({double(m.start), double(pass.length[i]), pass.time[i].first * 3840.0 / pass.time[i].second});
  }
  for (const auto& staff : staves) {
    auto holdsNotes = musescore::readStaff(staff, timeline, budget, collected);
    if (!holdsNotes) return holdsNotes.failure();
    if (!*holdsNotes) continue;
    SourceEntry entry;
    NoteSource source;
    source.part = staff.part;
    source.staff = staff.staff;
    entry.key = sourceKey(source);
    entry.name = staff.partName;
    entry.part = staff.part;
    entry.staff = staff.staff;
    out.sources.push_back(std::move(entry));
  }

  readTexts(score, out);
  out.notes = std::move(collected.notes);
  std::set<std::pair<std::string, int>> tablature;
  for (const auto& staff : staves)
    if (staff.tablature) tablature.insert({staff.part, staff.staff});
  dropCopiedTablature(out.notes, out.sources, tablature);
  applySwing(out.notes, collected.swing, playedBars);
  out.swing = swingMarks(collected.swing);
  dropPitchesOutOfRange(out.notes);
  sortNotes(out.notes);
  mergeUnisons(out.notes);
  applyScoreMarks(std::move(collected), out);
  return out;
}

ImportResult readMuseScore(std::string_view text) { return readMscx(text); }

ImportResult readMscz(ByteView bytes) {
  ZipLimits limits;
  limits.maxTotalBytes = kMaxInflatedScore;
  auto entries = readZip(bytes, limits);
  if (!entries) return ImportError{"bad-mscz", "not a MuseScore file"};
  std::vector<std::string> candidates = containerRootFiles(*entries).value_or(std::vector<std::string>{});
  for (const auto& [name, content] : *entries) candidates.push_back(name);
  for (const auto& name : candidates) {
    if (!endsWith(toLower(name), ".mscx") || startsWith(name, "Excerpts/")) continue;
    if (const Bytes* score = findEntry(*entries, name)) {
      std::string decoded;  // only when the entry is not UTF-8 as it stands
      return readMscx(xmlTextOf(*score, decoded));
    }
  }
  return ImportError{"bad-mscz", "score file is missing in the archive"};
}

}  // namespace velmora
