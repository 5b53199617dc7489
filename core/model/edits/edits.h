#pragma once
// Every change the user makes to an arrangement: a pure function from the
// present project to a new one. Notes that an edit does not touch keep their
// pointers, so versions share them. Edits that can change which button or
// finger plays a note end by arranging the whole project again.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/model/document/project.h"
#include "core/model/document/timebase.h"

namespace velmora {

using Selection = std::set<int>;  // note ids

constexpr Tick kMinEditLengthDivisor = 8;
inline Tick minEditLength(int ppq) { return ppq / kMinEditLengthDivisor; }  // MIN_EDIT_LENGTH: 120 at 960

// Hands, buttons and fingers.
Project setHand(const Project& p, const Selection& selected, char hand);
// Fails with "wrong-pitch" when the button sounds none of the selected notes.
Result<Project> assignButton(const Project& p, const Selection& selected, char hand, const ButtonId& button);
// The selected notes assignButton would give the button: those whose pitch it
// sounds in the mode in force at each, by id.
std::vector<int> notesButtonFits(const Project& p, const Selection& selected, char hand, const ButtonId& button);
Project setFinger(const Project& p, const Selection& selected, std::optional<int> finger);
Project releaseNotes(const Project& p, const Selection& selected);
Project setSkipped(const Project& p, const Selection& selected, bool skipped);
Project setGhost(const Project& p, const Selection& selected, bool ghost);
Project setSourceHands(const Project& p, const std::vector<std::pair<std::string, std::string>>& choices);
Project setFingeringOptions(const Project& p, const std::vector<std::pair<std::string, std::string>>& options);

// Left-hand modes.
Project setLeftSystem(const Project& p, const std::string& system);
Project toggleBarMode(const Project& p, int64_t bar);

// Notes.
struct AddedNote {
  Project project;
  int id = 0;
};
AddedNote addNote(const Project& p, double tick, double length, int pitch, char hand);
Project moveNotes(const Project& p, const Selection& selected, Tick tickDelta, int pitchDelta);
Project resizeNotes(const Project& p, const Selection& selected, Tick lengthDelta);
Project deleteNotes(const Project& p, const Selection& selected);
Project toggleArticulation(const Project& p, const Selection& selected, const std::string& articulation);
Project toggleSlur(const Project& p, const Selection& selected);
Project setAlter(const Project& p, const std::map<int, std::optional<int>>& alters);

// Ornaments.
struct OrnamentVariant {
  std::string name;
  Ornament ornament;
};
extern const std::vector<OrnamentVariant> ORNAMENT_VARIANTS;
// The name of the variant shown for an ornament.
std::string ornamentVariantName(const Ornament& ornament);
struct OriginChanges {
  std::optional<Ornament> ornament;
  std::optional<bool> collapsed;
};
Project regroupOrnament(const Project& p, const std::string& group, const OriginChanges& changes);
Project foldOrnament(const Project& p, const std::string& group, bool folded);
Project setOrnament(const Project& p, const std::string& group, const Ornament& ornament);

// Instruments.
ArrangementSnapshot arrangementSnapshot(const Project& p);
Project changeInstrument(const Project& p, const InstrumentPtr& instrument);
Project toggleVariant(const Project& p, const std::string& instrumentId);

// Sound and marks.
Project setRegister(const Project& p, char hand, Tick tick, const std::optional<std::string>& registerId);
Project setExpression(const Project& p, const std::vector<CurvePoint>& points);
Project setDynamics(const Project& p, std::vector<DynamicMark> dynamics);
Project setBellows(const Project& p, Tick tick, const std::optional<std::string>& dir);
Project setChordLabel(const Project& p, Tick tick, char hand, const std::optional<std::string>& text);
// The dynamics as the editor edits them over a selection of notes.
Project setLevelMark(const Project& p, const Selection& selected, const std::string& mark);
Project setHairpin(const Project& p, const Selection& selected, const std::string& mark);
Project clearDynamics(const Project& p, const Selection& selected);

// Piece info.
struct PieceInfo {
  std::string title, subtitle, composer, copyright, tempo;
  bool operator==(const PieceInfo&) const = default;
};
PieceInfo pieceInfo(const Project& p, const std::string& language);
Project setPieceInfo(const Project& p, const PieceInfo& info);

// Queries.
std::vector<int> ornamentGroupOf(const Project& p, int noteId);

}  // namespace velmora
