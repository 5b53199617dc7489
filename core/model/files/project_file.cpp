#include "core/model/files/project_file.h"

#include <cmath>
#include <unordered_set>

#include "core/model/checker/player_document.h"
#include "core/model/instrument/catalogue.h"
#include "core/zip/zip.h"

namespace velmora {

namespace {

const char* const kManifest = "manifest.json";
const char* const kInstrument = "instrument.json";
const char* const kProject = "project.json";

Failure notProject(const char* message) { return Failure{"not-project", message}; }
Failure invalidData() { return notProject("project data is not valid JSON"); }

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// No piece comes near this many ticks; beyond it sums of ticks could overflow.
constexpr Tick kTickLimit = Tick(1) << 50;

// Values a reader could pass (the shapes are right) that would still break
// the time base or the note model; such a file is refused as invalid data.
bool projectIsSound(const Project& p) {
  if (p.ppq <= 0) return false;
  for (const auto& t : p.tempo)
    if (t.tick < 0 || !std::isfinite(t.bpm) || t.bpm <= 0) return false;
  for (const auto& s : p.timeSignatures)
    if (s.tick < 0 || s.num < 1 || s.den < 1) return false;
  auto ticksNonNegative = [](const auto& list) {
    for (const auto& e : list)
      if (e.tick < 0) return false;
    return true;
  };
  if (p.keySignatures && !ticksNonNegative(*p.keySignatures)) return false;
  for (const auto& e : p.expression)
    if (e.tick < 0 || !std::isfinite(e.value)) return false;
  if (!ticksNonNegative(p.leftMode) || !ticksNonNegative(p.registers.right) || !ticksNonNegative(p.registers.left) ||
      !ticksNonNegative(p.bellows) || !ticksNonNegative(p.labels))
    return false;
  for (const auto& d : p.dynamics)
    if (d.tick < 0 || (d.end && *d.end < d.tick)) return false;
  std::unordered_set<int> ids;
  for (const auto& n : p.notes) {
    if (!n || n->id < 1 || !ids.insert(n->id).second) return false;
    if (n->tick < 0 || n->dur < 1 || n->tick > kTickLimit || n->dur > kTickLimit || n->pitch < 0 || n->pitch > 127 ||
        (n->writtenPitch && (*n->writtenPitch < 0 || *n->writtenPitch > 127)))
      return false;
    if (n->hand != 0 && n->hand != 'R' && n->hand != 'L') return false;
    if (n->assignment && !n->hand) return false;
  }
  return true;
}

// A stored hand must have a mode (its first is the default); sounds of
// buttons the hand does not have are dropped, roots are taken mod 12.
bool repairHand(HandLayout& hand) {
  if (hand.modes.empty()) return false;
  bool changed = false;
  for (auto& mode : hand.modes) {
    std::vector<std::pair<ButtonId, ButtonSound>> kept;
    kept.reserve(mode.map.size());
    for (auto& [id, sound] : mode.map) {
      if (!hand.button(id)) {
        changed = true;
        continue;
      }
      if (sound.root < 0 || sound.root > 11) {
        sound.root = mod(sound.root, 12);
        changed = true;
      }
      kept.emplace_back(id, std::move(sound));
    }
    mode.map = std::move(kept);
  }
  if (changed) hand.reindex();
  return true;
}

Result<Project> readProject(const ZipEntries& entries) {
  const Bytes* manifestBytes = findEntry(entries, kManifest);
  const Bytes* instrumentBytes = findEntry(entries, kInstrument);
  const Bytes* projectBytes = findEntry(entries, kProject);
  if (!manifestBytes || !instrumentBytes || !projectBytes) return notProject("project files are missing");

  Json manifest = Json::parse(decodeUtf8(*manifestBytes));
  if (!manifest.is_object()) return invalidData();
  const Json* format = optionalMember(manifest, "format");
  if (!format || !format->is_string() || format->get<std::string>() != "accproj")
    return notProject("not an .accproj file");
  if (const Json* version = optionalMember(manifest, "formatVersion")) {
    if (asNumber(*version, "formatVersion") > kProjectFormatVersion)
      return Failure{"too-new", "project was made by a newer editor"};
  }

  Project project = projectFromJson(Json::parse(decodeUtf8(*projectBytes)));
  Instrument stored = instrumentFromJson(Json::parse(decodeUtf8(*instrumentBytes)));
  if (!repairHand(stored.rightHand) || !repairHand(stored.leftHand)) return invalidData();
  for (auto& n : project.notes) {
    if (n && !n->source) {
      ProjectNote copy = *n;
      copy.source = emptySource();
      n = makeNote(std::move(copy));
    }
  }
  if (!projectIsSound(project)) return invalidData();

  LoadedInstrument loaded = loadInstrument(stored);
  if (!loaded.instrument || loaded.instrument->rightHand.modes.empty() || loaded.instrument->leftHand.modes.empty())
    return invalidData();
  project.instrument = loaded.instrument;

  // Buttons are carried over to the instrument as built now.
  for (auto& n : project.notes) {
    if (!n->hand || !n->assignment) continue;
    static const std::string kRightMode = "main";
    const std::string& mode =
        n->hand == 'R' ? kRightMode : leftModeAt(project.leftMode, project.instrument->leftHand, n->tick);
    ButtonId migrated = loaded.migrate ? loaded.migrate(n->hand, mode, n->assignment->button) : n->assignment->button;
    if (migrated != n->assignment->button) {
      Assignment a = *n->assignment;
      a.button = std::move(migrated);
      n = withHandAndAssignment(n, n->hand, a);
    }
  }
  return project;
}

}  // namespace

Bytes saveProjectFile(const Project& project) {
  Json manifest = Json::object();
  manifest["format"] = "accproj";
  manifest["formatVersion"] = project.formatVersion;
  Json projectJson = projectToJson(project);
  manifest["meta"] = projectJson["meta"];
  ZipEntries entries;
  entries.emplace_back(kManifest, textBytes(manifest.dump()));
  entries.emplace_back(kInstrument, textBytes(project.instrument ? instrumentToJson(*project.instrument).dump() : "null"));
  entries.emplace_back(kProject, textBytes(projectJson.dump()));
  return writeZip(entries);
}

Result<Project> loadProjectFile(ByteView bytes) {
  // A project of a long piece holds a few megabytes of JSON; far more is no project.
  ZipLimits limits;
  limits.maxEntries = 1000;
  limits.maxTotalBytes = size_t(256) << 20;
  auto entries = readZip(bytes, limits);
  if (!entries) return notProject("file is not a zip container");
  try {
    return readProject(*entries);
  } catch (const std::exception&) {
    // JSON syntax and shape errors, and anything else a malformed file provokes.
    return invalidData();
  }
}

}  // namespace velmora
