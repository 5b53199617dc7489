/*
 * Checks projectProblem and projectDataBound against small projects built through createProject. A
 * two-note project that passes the rules is the starting point, and a case damages one thing in it
 * and compares the sentence returned. Notes are immutable and shared, so a case swaps in an
 * altered copy instead of writing to a note. The size rule is tested apart, because its limit
 * comes in through RuleOptions and can be lowered to suit a small project.
 */
#include "core/model/document/project_rules.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/model/document/create_project.h"

namespace velmora {
namespace {

Project twoNotes() {
  ImportedScore s;
  for (int i = 0; i < 2; ++i) {
    ImportedNote n;
    n.tick = i * 960;
    n.dur = 960;
    n.pitch = 60 + i;
    n.source.track = 0;
    s.notes.push_back(n);
  }
  return createProject(s, nullptr, "Rules");
}

// Copies the note, lets the callback edit the copy and wraps it as a new shared note. The caller
// must store the result back into the project's list, since the old note is left as it was.
NotePtr changed(const NotePtr& n, const std::function<void(ProjectNote&)>& change) {
  ProjectNote copy = *n;
  change(copy);
  return makeNote(copy);
}

// projectProblem returns at the first broken rule, so a case must break just one or an earlier
// sentence would hide the one expected. Limits are inclusive: a note at tick 2^50 passes, while
// 2^50 + 1 = 1125899906842625 is refused.
TEST(ProjectRules, EachRuleWithTheSentenceThatSaysWhy) {
  struct Case {
    const char* what;
    std::function<void(Project&)> change;
    std::string problem;  // "" when the project keeps the rules
  };
  const std::vector<Case> cases = {
      {"as made", [](Project&) {}, ""},
      {"slowest tempo", [](Project& p) { p.timeBase.tempo = {{0, kSlowestTempo}}; }, ""},
      {"longest piece", [](Project& p) { p.notes[1] = changed(p.notes[1], [](ProjectNote& n) { n.tick = kTickLimit; }); }, ""},
      {"metre of 0", [](Project& p) { p.timeBase.metres = {{0, 0, 4}}; }, "a time signature of 0/4 has no beats"},
      {"metre over 0", [](Project& p) { p.timeBase.metres = {{0, 3, 0}}; }, "a time signature of 3/0 has no beats"},
      {"tempo near 0", [](Project& p) { p.timeBase.tempo = {{0, 1e-7}}; },
       "a tempo of 1e-07 quarter notes a minute cannot be played (0.001 to 1000000)"},
      {"tempo not a number", [](Project& p) { p.timeBase.tempo = {{0, std::nan("")}}; },
       "a tempo of nan quarter notes a minute cannot be played (0.001 to 1000000)"},
      {"tempo change before the start", [](Project& p) { p.timeBase.tempo.push_back({-5, 90}); },
       "a tempo change lies at tick -5, outside the piece"},
      {"note beyond the longest piece",
       [](Project& p) { p.notes[1] = changed(p.notes[1], [](ProjectNote& n) { n.tick = kTickLimit + 1; }); },
       "a note lies at tick 1125899906842625 with length 960, beyond the longest piece the editor keeps"},
      {"note without length", [](Project& p) { p.notes[0] = changed(p.notes[0], [](ProjectNote& n) { n.dur = 0; }); },
       "a note lies at tick 0 with length 0, beyond the longest piece the editor keeps"},
      {"pitch", [](Project& p) { p.notes[0] = changed(p.notes[0], [](ProjectNote& n) { n.pitch = 128; }); },
       "a note has the pitch 128, outside 0 to 127"},
      {"ids", [](Project& p) { p.notes[1] = changed(p.notes[1], [](ProjectNote& n) { n.id = 1; }); },
       "two notes share an id, or a note has none"},
      {"a mark far away", [](Project& p) { p.bellows.push_back({kTickLimit * 2, "push"}); },
       "a mark lies at tick 2251799813685248, outside the piece"},
      {"dynamic ending before it starts", [](Project& p) { p.dynamics.push_back({960, "cresc", 0}); },
       "a dynamic mark ends before it starts"},
  };
  for (const Case& c : cases) {
    // Built afresh for each case, so that damage from one does not carry over into the next.
    Project p = twoNotes();
    c.change(p);
    EXPECT_EQ(projectProblem(p).value_or(""), c.problem) << c.what;
  }
}

TEST(ProjectRules, AProjectTooLargeForAProjectFileIsRefusedBeforeItIsWritten) {
  Project p = twoNotes();
  // Every note repeats its source in the file: a long part name makes a large file.
  NoteSource source;
  source.part = std::string(100000, 'p');
  auto shared = std::make_shared<const NoteSource>(source);
  // Both notes hold the same source pointer. projectDataBound measures that source once, by its
  // address, but adds its length for each note, so the name counts for about 200,000 characters
  // here.
  for (NotePtr& n : p.notes) n = changed(n, [&](ProjectNote& m) { m.source = shared; });
  const size_t written = projectToJson(p).dump().size();
  // The bound may overshoot but must not fall short, or a project too large to load again would
  // pass. Most of the overshoot is the fixed 1 MiB allowed for the other documents, hence the 2
  // MiB of slack below.
  EXPECT_GE(projectDataBound(p), written);
  EXPECT_LT(projectDataBound(p), written + (size_t(2) << 20)) << "not far above what is written";
  // The sentence gives the limit in whole MiB, and 150000 >> 20 is 0.
  EXPECT_EQ(projectProblem(p, RuleOptions{true, 150000}).value_or(""),
            "the project would be larger than a project file can hold (0 MB)");
  EXPECT_FALSE(projectProblem(p, RuleOptions{false, 150000})) << "a loaded file was measured as it was read";
  EXPECT_FALSE(projectProblem(p));
}

}  // namespace
}  // namespace velmora
