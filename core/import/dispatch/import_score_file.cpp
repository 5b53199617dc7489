/*
 * Chooses a reader by the lower-cased extension alone, without looking into the bytes, and hands
 * its score or failure back to the caller.
 */
#include "core/import/dispatch/import_score_file.h"

#include "core/import/midi/midi_reader.h"
#include "core/import/musescore/musescore_reader.h"
#include "core/import/musicxml/musicxml_reader.h"
#include "core/import/xml/xml.h"

namespace velmora {

std::string fileExtension(const std::string& fileName) {
  auto dot = fileName.rfind('.');
  return toLower(dot == std::string::npos ? fileName : fileName.substr(dot + 1));
}

std::string titleFromFileName(const std::string& fileName) {
  auto slash = fileName.find_last_of("/\\");
  std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  auto dot = base.rfind('.');
  // A dot in first place doesn't count as an extension: ".mid" stays whole, while "a/b.c.mid"
  // gives "b.c".
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

ImportResult importScoreFile(const std::string& fileName, ByteView bytes) {
  std::string ext = fileExtension(fileName);
  if (ext == "mid" || ext == "midi") {
    auto raw = readMidi(bytes);
    // Must come before *raw, which holds a value only on success.
    if (!raw) return raw.failure();
    return midiToImported(*raw);
  }
  if (ext == "mxl") return readMxl(bytes);
  if (ext == "musicxml" || ext == "xml") {
    // Declared outside the call because the text may lie in it while the reader runs.
    std::string decoded;  // only when the bytes are not UTF-8 as they stand
    return readMusicXml(xmlTextOf(bytes, decoded));
  }
  if (ext == "mscz") return readMscz(bytes);
  if (ext == "mscx") {
    std::string decoded;  // only when the bytes are not UTF-8 as they stand
    return readMuseScore(xmlTextOf(bytes, decoded));
  }
  if (ext == "ly") return Failure{"unsupported", "LilyPond files are read through LilyPond"};
  // The message shows the lower-cased extension: "notes.TXT" is refused as ".txt".
  return Failure{"", "unsupported file type \"." + ext + "\""};
}

}  // namespace velmora
