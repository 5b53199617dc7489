/*
 * Stores a project as a zip of three JSON entries and reads it back. Loading checks the manifest
 * first, then parses the project and its stored instrument, mends small defects, applies the
 * project rules, and only then builds the instrument anew and carries the notes' buttons over to
 * it. The reading code may throw on malformed data; loadProjectFile turns that into a failure.
 */
#include "core/model/files/project_file.h"


#include "core/model/checker/player_document.h"
#include "core/model/document/project_rules.h"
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

// A stored hand must have a mode (its first is the default); sounds of
// buttons the hand does not have are dropped, roots are taken mod 12.
bool repairHand(HandLayout& hand) {
  // The caller rejects the whole file on false, while the defects below are mended.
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
        // For example, a root of 14 becomes 2.
        sound.root = mod(sound.root, 12);
        changed = true;
      }
      kept.emplace_back(id, std::move(sound));
    }
    mode.map = std::move(kept);
  }
  // Reindexing waits until the kept sounds are back in their modes, and is needed only if one was
  // dropped or its root changed.
  if (changed) hand.reindex();
  return true;
}

Result<Project> readProject(const ZipEntries& entries) {
  const Bytes* manifestBytes = findEntry(entries, kManifest);
  const Bytes* instrumentBytes = findEntry(entries, kInstrument);
  const Bytes* projectBytes = findEntry(entries, kProject);
  if (!manifestBytes || !instrumentBytes || !projectBytes) return notProject("project files are missing");

  // A syntax error throws here and is caught in loadProjectFile; the test below is for valid JSON
  // that is not an object.
  Json manifest = Json::parse(decodeUtf8(*manifestBytes));
  if (!manifest.is_object()) return invalidData();
  const Json* format = optionalMember(manifest, "format");
  if (!format || !format->is_string() || format->get<std::string>() != "accproj")
    return notProject("not an .accproj file");
  // A manifest without a version is accepted. The version is compared before the project is
  // parsed, so a file from a newer editor is reported as such and not as invalid data.
  if (const Json* version = optionalMember(manifest, "formatVersion")) {
    if (asNumber(*version, "formatVersion") > kProjectFormatVersion)
      return Failure{"too-new", "project was made by a newer editor"};
  }

  Project project = projectFromJson(Json::parse(decodeUtf8(*projectBytes)));
  Instrument stored = instrumentFromJson(Json::parse(decodeUtf8(*instrumentBytes)));
  if (!repairHand(stored.rightHand) || !repairHand(stored.leftHand)) return invalidData();
  for (auto& n : project.notes) {
    // A note stored without a source gets an empty one before the rules are applied. The note is
    // copied and replaced, not changed in place.
    if (n && !n->source) {
      ProjectNote copy = *n;
      copy.source = emptySource();
      n = makeNote(std::move(copy));
    }
  }
  // The rule every project keeps (its size was checked as it was inflated).
  if (projectProblem(project, RuleOptions{false})) return invalidData();

  LoadedInstrument loaded = loadInstrument(stored);
  // The rebuilt instrument is tested again, since repairHand saw only the stored one.
  if (!loaded.instrument || loaded.instrument->rightHand.modes.empty() || loaded.instrument->leftHand.modes.empty())
    return invalidData();
  project.instrument = loaded.instrument;

  // Buttons are carried over to the instrument as built now.
  for (auto& n : project.notes) {
    if (!n->hand || !n->assignment) continue;
    static const std::string kRightMode = "main";
    const std::string& mode =
        n->hand == 'R' ? kRightMode : leftModeAt(project.leftMode, project.instrument->leftHand, n->tick);
    // Without a migrate function the buttons stay as stored. Left-hand notes are migrated under
    // the mode in force at their tick, looked up in the rebuilt layout, so project.instrument must
    // be set before this loop.
    ButtonId migrated = loaded.migrate ? loaded.migrate(n->hand, mode, n->assignment->button) : n->assignment->button;
    // Only notes whose button really changed are replaced; the others keep their objects.
    if (migrated != n->assignment->button) {
      Assignment a = *n->assignment;
      a.button = std::move(migrated);
      n = withHandAndAssignment(n, n->hand, a);
    }
  }
  return project;
}

}  // namespace

// The manifest repeats the meta taken from the project's own JSON, so the two entries agree. The
// version written is the one the project carries, not kProjectFormatVersion.
Bytes saveProjectFile(const Project& project) {
  Json manifest = Json::object();
  manifest["format"] = "accproj";
  manifest["formatVersion"] = project.formatVersion;
  Json projectJson = projectToJson(project);
  manifest["meta"] = projectJson["meta"];
  ZipEntries entries;
  entries.emplace_back(kManifest, textBytes(manifest.dump()));
  // A project without an instrument still gets this entry, holding JSON null, because loading
  // demands all three.
  entries.emplace_back(kInstrument, textBytes(project.instrument ? instrumentToJson(*project.instrument).dump() : "null"));
  entries.emplace_back(kProject, textBytes(projectJson.dump()));
  return writeZip(entries);
}

Result<Project> loadProjectFile(ByteView bytes) {
  // A project of a long piece holds a few megabytes of JSON; far more is no project.
  ZipLimits limits;
  limits.maxEntries = 1000;
  limits.maxTotalBytes = kProjectDataLimit;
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
