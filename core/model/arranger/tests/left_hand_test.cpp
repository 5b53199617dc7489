// Left hand: Stradella fits, free-bass bars, column smoothing, single-note chords.
#include "core/model/arranger/tests/arranger_fixture.h"

namespace velmora::testing {
namespace {

// Joins the changes as tick:mode, so one free-bass bar between two others reads 0:ready
// 3840:selective 7680:ready. The whole string is compared, so a superfluous change fails a case
// just as a missing one does.
std::string modesOf(const Project& p) {
  std::string s;
  for (const LeftModeChange& c : p.leftMode) s += (s.empty() ? "" : " ") + std::to_string(c.tick) + ":" + c.mode;
  return s;
}

// A note without an assignment gives "-", which keeps the entries in step with the notes and shows
// by position which note got no button.
std::string buttonsOf(const Project& p) {
  std::string s;
  for (const NotePtr& n : p.notes) s += (s.empty() ? "" : " ") + (n->assignment ? n->assignment->button : "-");
  return s;
}

// Writes one character per note, with '-' both for no assignment and for an assignment without a
// finger, since && binds tighter than ?:. Adding to '0' gives a digit only for fingers 0 to 9.
std::string fingersOf(const Project& p) {
  std::string s;
  for (const NotePtr& n : p.notes) s += n->assignment && n->assignment->finger ? char('0' + *n->assignment->finger) : '-';
  return s;
}

// The hand is given as left for each note, so these cases turn on buttons and modes and not on the
// split between hands.
std::vector<N> left(std::vector<std::pair<Tick, int>> notes) {
  std::vector<N> out;
  for (auto [tick, pitch] : notes) out.push_back({tick, pitch, kQuarter, 'L'});
  return out;
}

struct LeftCase {
  const char* name;
  const char* system;  // "" for none
  std::vector<N> notes;
  const char* modes;
  const char* buttons;
  // Entries read code:level:ids, so reduced:warning:2 is a warning about note 2; an empty string
  // demands that there are no issues.
  const char* issues;
  // The default lets a row leave the fingers out. In the first row 3222 means finger 3 on the bass
  // and finger 2 for all three chord notes, because they share one button.
  const char* fingers = "";  // "" to skip
};

class LeftHand : public ::testing::TestWithParam<LeftCase> {};

TEST_P(LeftHand, Arranges) {
  const LeftCase& c = GetParam();
  Project p = buttonB(c.notes);
  // A row with an empty system leaves leftSystem as buttonB set it.
  if (*c.system) p.leftSystem = c.system;
  // Must be in place before arranging, as manual keeps a given mode list. With it the triad 60 64
  // 67 is played on three separate buttons instead of one chord button.
  if (std::string(c.system) == "manual") p.leftMode = {{0, "selective"}};
  Project out = arrangeProject(p);
  EXPECT_EQ(modesOf(out), c.modes);
  EXPECT_EQ(buttonsOf(out), c.buttons);
  EXPECT_EQ(issuesOf(out), c.issues);
  if (*c.fingers) EXPECT_EQ(fingersOf(out), c.fingers);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftHand,
    ::testing::Values(
        LeftCase{"bass_and_triad", "", left({{0, 36}, {0, 60}, {0, 64}, {0, 67}}), "0:ready",
                 "L-r2-c11 L-r3-c11 L-r3-c11 L-r3-c11", "", "3222"},
        // E-G over bass C is C major: the E minor button would add a B the score does not have.
        LeftCase{"dyad_over_its_root_is_the_root_s_chord", "", left({{0, 48}, {0, 52}, {0, 55}}), "0:ready",
                 "L-r2-c11 L-r3-c11 L-r3-c11", ""},
        // A-C over bass F is F major, not A minor (which sounds F major seventh).
        LeftCase{"bass_f_under_a_c_is_f_major", "", left({{0, 41}, {0, 57}, {0, 60}}), "0:ready",
                 "L-r2-c12 L-r3-c12 L-r3-c12", ""},
        // B-E over bass G: E minor (E-G-B, all written), not E major with its G sharp.
        LeftCase{"bass_g_under_b_e_is_e_minor", "", left({{0, 43}, {0, 59}, {0, 64}}), "0:ready",
                 "L-r2-c10 L-r4-c7 L-r4-c7", ""},
        // Oom-pah: C-F after bass A flat is heard over that A flat, as F minor (F major would add an A)...
        LeftCase{"chord_after_its_bass_is_heard_over_it", "", left({{0, 44}, {480, 60}, {480, 65}}), "0:ready",
                 "L-r2-c15 L-r4-c12 L-r4-c12", ""},
        // ... and oom-pah-pah: F sharp-C twice after bass A is A diminished (A-C-F sharp, all written), not
        // D seventh with a D the score does not have.
        LeftCase{"both_chords_after_the_bass_are_heard_over_it", "",
                 left({{0, 45}, {960, 54}, {960, 60}, {1920, 54}, {1920, 60}}), "0:ready",
                 "L-r2-c8 L-r6-c9 L-r6-c9 L-r6-c9 L-r6-c9", ""},
        // A bass of the bar before is not the chord's: C-F alone plays on F major.
        LeftCase{"chord_after_the_bar_line_stands_alone", "", left({{3 * 960, 44}, {kBar, 60}, {kBar, 65}}),
                 "0:ready", "L-r2-c15 L-r3-c12 L-r3-c12", ""},
        // G-B flat-C over bass C is C seventh written without its third: the seventh button plays it all,
        // its G too, as it plays C-E-G-B flat, and the polka stays on Stradella.
        LeftCase{"seventh_without_its_third_over_its_root", "", left({{0, 48}, {480, 55}, {480, 58}, {480, 60}}),
                 "0:ready", "L-r2-c11 L-r5-c11 L-r5-c11 L-r5-c11", ""},
        // The same chord over the alternating bass G.
        LeftCase{"seventh_without_its_third_over_its_fifth", "", left({{0, 43}, {480, 55}, {480, 58}, {480, 60}}),
                 "0:ready", "L-r2-c10 L-r5-c11 L-r5-c11 L-r5-c11", ""},
        // With its bass in the group too.
        LeftCase{"seventh_without_its_third_on_its_bass", "", left({{0, 48}, {0, 55}, {0, 58}, {0, 60}}), "0:ready",
                 "L-r2-c11 L-r5-c11 L-r5-c11 L-r5-c11", ""},
        // F-A-C as single basses: the A is the counterbass beside F, not bass A four columns away.
        LeftCase{"third_of_the_chord_on_the_counterbass", "", left({{0, 41}, {480, 45}, {960, 48}}), "0:ready",
                 "L-r2-c12 L-r1-c12 L-r2-c11", ""},
        // After A flat major, G-B flat in a quaver reads as E flat major beside it, not G minor five columns off.
        LeftCase{"equal_reading_nearest_the_hand", "", left({{0, 56}, {0, 60}, {0, 63}, {480, 55}, {480, 58}}),
                 "0:ready", "L-r3-c15 L-r3-c15 L-r3-c15 L-r3-c14 L-r3-c14", ""},
        // G-F-E-D in quavers: E and D on the counterbass row keep the hand within two columns.
        LeftCase{"quick_basses_stay_within_reach", "", left({{0, 43}, {480, 41}, {960, 40}, {1440, 38}}), "0:ready",
                 "L-r2-c10 L-r2-c12 L-r1-c11 L-r2-c9", ""},
        LeftCase{"basses_move_along_the_columns", "", left({{0, 36}, {960, 41}, {1920, 43}, {2880, 36}}),
                 "0:ready", "L-r2-c11 L-r2-c12 L-r2-c10 L-r2-c11", "", "3434"},
        LeftCase{"bass_and_chord_alternate", "",
                 left({{0, 36}, {960, 60}, {960, 64}, {960, 67}, {1920, 36}, {2880, 60}, {2880, 64}, {2880, 67}}),
                 "0:ready", "L-r2-c11 L-r3-c11 L-r3-c11 L-r3-c11 L-r2-c11 L-r3-c11 L-r3-c11 L-r3-c11", "",
                 "32223222"},
        // The D is left out by the loose fit, but four notes sound at once.
        LeftCase{"loose_fit_with_four_voices_stays", "", left({{0, 60}, {0, 62}, {0, 64}, {0, 67}}), "0:ready",
                 "L-r3-c11 - L-r3-c11 L-r3-c11", "reduced:warning:2"},
        LeftCase{"cluster_goes_to_free_bass", "", left({{0, 60}, {0, 61}, {0, 62}}), "0:selective",
                 "L-r3-c8 L-r4-c8 L-r5-c8", ""},
        // The system changes between four-bar phrases: the cluster's phrase goes to free bass whole.
        LeftCase{"free_bass_for_the_cluster_s_phrase", "",
                 left({{0, 36}, {kBar, 60}, {kBar, 61}, {kBar, 62}, {2 * kBar, 36}}), "0:selective",
                 "L-r3-c16 L-r3-c8 L-r4-c8 L-r5-c8 L-r3-c16", ""},
        LeftCase{"free_bass_from_the_cluster_s_phrase_on", "",
                 left({{0, 36}, {4 * kBar, 36}, {5 * kBar, 60}, {5 * kBar, 61}, {5 * kBar, 62}}),
                 "0:ready 15360:selective", "L-r2-c11 L-r3-c16 L-r3-c8 L-r4-c8 L-r5-c8", ""},
        // A phrase that also holds a triad on its bass (four voices) stays Stradella.
        LeftCase{"crowded_phrase_keeps_stradella", "",
                 left({{0, 36}, {0, 60}, {0, 64}, {0, 67}, {kBar, 60}, {kBar, 61}, {kBar, 62}}), "0:ready",
                 "L-r2-c11 L-r3-c11 L-r3-c11 L-r3-c11 L-r5-c9 - L-r5-c9", "reduced:warning:6"},
        // An inner line given to the left hand goes to free bass, where it keeps its shape...
        LeftCase{"melodic_line_goes_to_free_bass", "",
                 {{0, 61, 480, 'L'}, {480, 58, 480, 'L'}, {960, 57, 480, 'L'}, {1440, 55, 480, 'L'}, {1920, 53, 480, 'L'}},
                 "0:selective", "L-r4-c8 L-r4-c9 L-r3-c9 L-r4-c10 L-r5-c11", ""},
        // ... and on Stradella basses it is reported.
        LeftCase{"melodic_line_on_stradella_is_reported", "ready",
                 {{0, 61, 480, 'L'}, {480, 58, 480, 'L'}, {960, 57, 480, 'L'}, {1440, 55, 480, 'L'}, {1920, 53, 480, 'L'}},
                 "0:ready", "L-r2-c4 L-r1-c5 L-r2-c8 L-r2-c10 L-r2-c12", "line-on-basses:warning:1,2,3,4,5"},
        // A bass line below the line register is the Stradella basses' own.
        LeftCase{"bass_line_stays_on_stradella", "",
                 {{0, 48, 480, 'L'}, {480, 47, 480, 'L'}, {960, 45, 480, 'L'}, {1440, 43, 480, 'L'}}, "0:ready",
                 "L-r2-c11 L-r1-c10 L-r2-c8 L-r2-c10", ""},
        LeftCase{"ready_keeps_stradella", "ready", left({{0, 60}, {0, 61}, {0, 62}}), "0:ready",
                 "L-r5-c9 - L-r5-c9", "reduced:warning:2"},
        LeftCase{"free_plays_every_note", "free", left({{0, 37}, {0, 60}, {0, 64}, {0, 67}}), "0:selective",
                 "L-r4-c16 L-r3-c8 L-r4-c7 L-r4-c6", ""},
        LeftCase{"manual_keeps_the_modes", "manual", left({{0, 60}, {0, 64}, {0, 67}}), "0:selective",
                 "L-r3-c8 L-r4-c7 L-r4-c6", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With leftMode left empty there is nothing to keep, so the cluster 60 61 62 ends in selective,
// just as it does in the row without a system.
TEST(LeftHand, ManualWithoutModesChoosesLikeAuto) {
  Project p = buttonB(left({{0, 60}, {0, 61}, {0, 62}}));
  p.leftSystem = "manual";
  EXPECT_EQ(modesOf(arrangeProject(p)), "0:selective");
}

TEST(LeftHand, LockedNoteKeepsItsButtonAndTheBarStaysStradella) {
  Project p = buttonB(left({{0, 60}, {0, 61}, {0, 62}}));
  // Note 2 is the 61 in the middle. Unlocked, this cluster would turn the bar to selective; locked
  // to a button, it holds the bar in ready, and the outer notes share L-r5-c9 as in the row that
  // forces ready.
  p = withNote(p, 2, [](ProjectNote& n) { n.assignment = Assignment{"L-r4-c0", std::nullopt, true}; });
  Project out = arrangeProject(p);
  EXPECT_EQ(modesOf(out), "0:ready");
  EXPECT_EQ(buttonsOf(out), "L-r5-c9 L-r4-c0 L-r5-c9");
  EXPECT_TRUE(noteById(out, 2).assignment->locked);
  // No reduced warning is expected here, unlike in the forced ready row, because note 2 has its
  // locked button.
  EXPECT_EQ(issuesOf(out), "");
}

// A mode name that the instrument does not have is kept in leftMode as given. The failure shows on
// the note instead, as an out-of-range error for note 1.
TEST(LeftHand, UnknownManualModeLeavesNotesWithoutButtons) {
  Project p = buttonB(left({{0, 36}}));
  p.leftSystem = "manual";
  p.leftMode = {{0, "no-such-mode"}};
  Project out = arrangeProject(p);
  EXPECT_EQ(modesOf(out), "0:no-such-mode");
  EXPECT_EQ(issuesOf(out), "out-of-range:error:1");
}

struct SingleNoteCase {
  const char* name;
  std::vector<ChordLabel> labels;
  const char* buttons;
  const char* issues;
};

class SingleNoteChordsCase : public ::testing::TestWithParam<SingleNoteCase> {};

// Bass C on beat 1, then a chord written as the single note C4 on beat 2.
TEST_P(SingleNoteChordsCase, ReadsTheLabel) {
  const SingleNoteCase& c = GetParam();
  Project p = buttonB(left({{0, 48}, {960, 60}}));
  p.singleNoteChords = true;
  // The labels sit at tick 0 while the chord note comes at 960, so a label has to stay in force
  // after its own tick. The bass at tick 0 keeps its button whatever the label; only the second
  // note moves, to row 3 for M and row 5 for 7.
  p.labels = c.labels;
  Project out = arrangeProject(p);
  EXPECT_EQ(buttonsOf(out), c.buttons);
  EXPECT_EQ(issuesOf(out), c.issues);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SingleNoteChordsCase,
    ::testing::Values(SingleNoteCase{"major_label", {{0, 'L', "M"}}, "L-r2-c11 L-r3-c11", ""},
                      SingleNoteCase{"seventh_label", {{0, 'L', "7"}}, "L-r2-c11 L-r5-c11", ""},
                      SingleNoteCase{"no_label", {}, "L-r2-c11 -", "no-chord-name:error:2"},
                      SingleNoteCase{"label_without_a_role", {{0, 'L', "Maj7"}}, "L-r2-c11 -",
                                     "no-chord-name:error:2"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
