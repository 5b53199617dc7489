#pragma once
// What each fuzz target does with one input, shared by the libFuzzer targets
// and the replay of the saved corpus in the ordinary test run.
#include <cstdlib>
#include <string>

#include "core/import/dispatch/import_score_file.h"
#include "core/import/lilypond/lilypond_events.h"
#include "core/import/midi/midi_reader.h"
#include "core/import/musescore/musescore_reader.h"
#include "core/import/musicxml/musicxml_reader.h"
#include "core/import/xml/xml.h"
#include "core/model/document/create_project.h"
#include "core/model/instrument/catalogue.h"
#include "core/zip/zip.h"
#include "fuzz/fuzz_input.h"

namespace velmora::fuzz {

// Standard MIDI File bytes through the whole road to a project.
inline void midiTarget(const uint8_t* data, size_t size) {
  auto raw = readMidi(bytesOf(data, size));
  if (!raw.ok()) {
    if (raw.failure().message.empty()) std::abort();
    return;
  }
  ImportedScore score = midiToImported(*raw);
  checkImported(ImportResult(score));
  createProject(score, defaultInstrument(), "fuzz");
}

inline void musicXmlTarget(const uint8_t* data, size_t size) { checkImported(readMusicXml(textOf(data, size))); }
inline void mxlTarget(const uint8_t* data, size_t size) { checkImported(readMxl(bytesOf(data, size))); }
inline void mscxTarget(const uint8_t* data, size_t size) { checkImported(readMuseScore(textOf(data, size))); }
inline void msczTarget(const uint8_t* data, size_t size) { checkImported(readMscz(bytesOf(data, size))); }
// A LilyPond events table, as LilyPond writes it through the include file.
inline void lilypondTarget(const uint8_t* data, size_t size) {
  checkImported(readLilyPondEvents(textOf(data, size)));
}

// Zip archive bytes, read with small limits so that a bomb is refused quickly.
inline void zipTarget(const uint8_t* data, size_t size) {
  ZipLimits limits;
  limits.maxEntries = 1000;
  limits.maxTotalBytes = size_t(64) << 20;
  auto entries = readZip(bytesOf(data, size), limits);
  if (!entries.ok()) {
    if (entries.failure().code != "bad-zip") std::abort();
    return;
  }
  size_t total = 0;
  for (const auto& [name, bytes] : *entries) total += bytes.size();
  if (entries->size() > limits.maxEntries || total > limits.maxTotalBytes) std::abort();
  // What was read writes back and reads again to the same entries.
  auto again = readZip(writeZip(*entries), limits);
  if (!again.ok() || *again != *entries) std::abort();
}

// The XML reader and the walks over its tree; the first byte chosen as an
// encoding mark or not (UTF-16 text goes through the decoder first).
inline void xmlTarget(const uint8_t* data, size_t size) {
  std::string text = decodeXmlText(bytesOf(data, size));
  auto doc = parseXml(text);
  if (!doc.ok()) {
    if (doc.failure().code != "xml") std::abort();
    return;
  }
  const XmlElement* root = &*doc;
  if (!root->children.empty()) {
    const std::string_view first = root->children.front().name;
    if (descendants(root, first).empty()) std::abort();
    (void)childrenNamed(root, first);
    (void)numberAt(root, first);
    (void)textAt(root, first, first);
  }
  for (const auto& [name, value] : root->attrs)
    if (attrOf(root, name) == nullptr) std::abort();
}

// Any score file by its name: the first byte picks the extension, the rest is
// the file. What imports also becomes a project.
inline void importTarget(const uint8_t* data, size_t size) {
  if (size == 0) return;
  static const char* const kNames[] = {"a.mid", "b.MIDI", "c.musicxml", "d.xml", "e.mxl",
                                       "f.mscx", "g.mscz", "h.txt", "noextension", "i.tar.mscz"};
  const std::string name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  ImportResult r = importScoreFile(name, bytesOf(data + 1, size - 1));
  checkImported(r);
  if (r.ok()) createProject(*r, defaultInstrument(), titleFromFileName(name));
}

}  // namespace velmora::fuzz
