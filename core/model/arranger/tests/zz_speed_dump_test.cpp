// TEMPORARY (speed helper): dumps arranger results for comparison. Deleted before hand-back.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "core/model/arranger/tests/arranger_fixture.h"

namespace velmora::testing {
namespace {

// Builds a repeatable piece with a running line and chords for one source and a bass and chord
// pattern for the other. No hand is set on the notes, so the arranger has to split them by source.
Project generatedPiece(size_t noteCount, const char* inst) {
  constexpr Tick kEighth = kQuarter / 2;
  Project p;
  p.instrument = catalogueInstrument(inst);
  p.tempo = {{0, 120}};
  p.timeSignatures = {{0, 4, 4}};
  p.expression = {{0, 0.67, CurveShape::Step}};
  auto right = std::make_shared<const NoteSource>(NoteSource{1, 0, std::nullopt, std::nullopt, std::nullopt});
  auto left = std::make_shared<const NoteSource>(NoteSource{2, 1, std::nullopt, std::nullopt, std::nullopt});
  const int scale[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 12, 11, 9, 7, 5, 4, 2};
  const int roots[] = {0, 5, 7, 0, 9, 2, 7, 0};
  int id = 1;
  auto add = [&](Tick tick, Tick dur, int pitch, const std::shared_ptr<const NoteSource>& source) {
    ProjectNote n;
    n.id = id++;
    n.tick = tick;
    n.dur = dur;
    n.pitch = pitch;
    n.source = source;
    p.notes.push_back(makeNote(std::move(n)));
  };
  // The size is tested only between bars, so the last bar is completed and the piece can come out
  // a little longer than noteCount.
  for (int64_t bar = 0; p.notes.size() < noteCount; ++bar) {
    Tick start = bar * kBar;
    int root = roots[bar % 8];
    // The line starts 3 steps further along the scale in each bar. Bar 1 begins at index 3, which
    // is 67 + 5 = 72, and the modulo wraps it round the 16 entries.
    for (int e = 0; e < 8; ++e) add(start + e * kEighth, kEighth, 67 + scale[(bar * 3 + e) % 16], right);
    if (bar % 2 == 0) {
      add(start, kQuarter, 60 + root % 12, right);
      add(start, kQuarter, 64 + root % 12, right);
      if (bar % 4 == 0) add(start, kQuarter, 55 + root % 12, right);
    }
    // One bar in eight gets chromatic clusters such as 50 51 52, moving up a semitone per beat, in
    // place of the bass and chord pattern. The right-hand notes have already been added by then.
    if (bar % 8 == 7) {
      for (int q = 0; q < 4; ++q) {
        add(start + q * kQuarter, kQuarter, 50 + q, left);
        add(start + q * kQuarter, kQuarter, 51 + q, left);
        add(start + q * kQuarter, kQuarter, 52 + q, left);
      }
      continue;
    }
    for (int q = 0; q < 4; q += 2) {
      // Beats 1 and 3 take the root and its fifth, folded into one octave from 36. In bar 1 the
      // root is 5, giving 41 and then 36 + 12 % 12 = 36; the chord after each is 65 69 60.
      add(start + q * kQuarter, kQuarter, 36 + (root + (q ? 7 : 0)) % 12, left);
      for (int interval : {0, 4, 7}) add(start + (q + 1) * kQuarter, kQuarter, 60 + (root + interval) % 12, left);
    }
  }
  return p;
}

// Equal seeds give equal pieces: mt19937 has a fixed sequence, and the braces below evaluate pitch
// before duration. Adding or reordering a draw changes everything after it.
Project randomPiece(unsigned seed, const char* inst) {
  std::mt19937 rng(seed);
  std::vector<N> notes;
  Tick t = 0;
  for (int i = 0; i < 400; ++i) {
    // Steps by 0 to 3 eighths of 240 ticks, sometimes with 10 more, so onsets may coincide or lie
    // just 10 ticks apart, which is close enough to fall into one onset group.
    t += Tick(rng() % 4) * 240 + (rng() % 5 == 0 ? 10 : 0);
    int k = 1 + int(rng() % 3);
    for (int j = 0; j < k; ++j) notes.push_back({t, 30 + int(rng() % 60), Tick(120 + rng() % 2000), 0});
  }
  Project p = projectOf(inst, notes);
  for (NotePtr& n : p.notes) {
    if (rng() % 10 == 0) {
      // The note is copied, changed and wrapped anew rather than edited through its pointer, so
      // another project holding the same pointer is not affected.
      ProjectNote c = *n;
      c.fingering = 1 + int(rng() % 5);
      n = makeNote(c);
    }
  }
  return p;
}

void dump(std::ostream& out, const std::string& name, const Project& p) {
  out << "# " << name << "\n";
  for (const NotePtr& n : p.notes) {
    out << n->id << ' ' << (n->hand ? n->hand : '-') << ' ' << n->pitch << ' ';
    // Finger 0 stands for an assignment without a finger. A note without any assignment ends its
    // line after the pitch.
    if (n->assignment) out << n->assignment->button << ' ' << (n->assignment->finger ? *n->assignment->finger : 0) << ' ' << n->assignment->locked;
    out << "\n";
  }
  out << issuesOf(p) << "\n";
}

// Locks about one assigned note in fifteen to its present button with a random finger from 1 to 5.
// Notes without an assignment draw no number, so the choice depends on the arrangement as well as
// on the seed.
Project lockSome(Project p, unsigned seed) {
  std::mt19937 rng(seed);
  for (NotePtr& n : p.notes)
    if (n->assignment && rng() % 15 == 0) {
      ProjectNote c = *n;
      c.assignment = Assignment{c.assignment->button, 1 + int(rng() % 5), true};
      n = makeNote(c);
    }
  return p;
}

TEST(SpeedDump, Write) {
  // The variable holds the output path; without it the test is skipped and no file is written.
  const char* path = std::getenv("SPEED_DUMP");
  if (!path) GTEST_SKIP();
  std::ofstream out(path);
  const char* insts[] = {"button-accordion-b", "button-accordion-c", "piano-accordion"};
  // The position in this list becomes the o number in the section names, so reordering the sets
  // makes two dumps no longer line up. The first set is empty and leaves the project's own
  // fingering options.
  const std::vector<std::pair<std::string, std::string>> opts[] = {
      {}, {{"fifth", "avoid"}}, {{"thumb", "free"}, {"auxRows", "when-helpful"}}, {{"rowFingers", "off"}, {"repeatedNotes", "same"}},
      {{"repeatedBasses", "change"}, {"written", "auto"}, {"thumb", "sometimes"}}, {{"rowFingers", "prefer"}}};
  for (const char* inst : insts) {
    Project big = generatedPiece(3000, inst);
    for (size_t o = 0; o < std::size(opts); ++o) {
      Project p = big;
      if (!opts[o].empty()) p.fingering = opts[o];
      Project a = arrangeProject(p, nullptr);
      dump(out, std::string(inst) + " big o" + std::to_string(o), a);
      // Arranges a second time from the first result, now with locked notes, which exercises
      // keeping given fingers.
      dump(out, std::string(inst) + " big locked o" + std::to_string(o), arrangeProject(lockSome(a, unsigned(o)), nullptr));
      for (unsigned seed = 0; seed < 4; ++seed) {
        // The factor 7 keeps the seeds of the six option sets apart: seed 3 with set 5 gives 26,
        // and no other pair does. An eighth set would start to repeat pieces.
        Project r = randomPiece(seed * 7 + unsigned(o), inst);
        if (!opts[o].empty()) r.fingering = opts[o];
        Project ra = arrangeProject(r, nullptr);
        dump(out, std::string(inst) + " rnd" + std::to_string(seed) + " o" + std::to_string(o), ra);
        dump(out, std::string(inst) + " rnd locked" + std::to_string(seed) + " o" + std::to_string(o),
             arrangeProject(lockSome(ra, seed + 100), nullptr));
      }
    }
  }
  Project full = generatedPiece(10'000, "button-accordion-b");
  dump(out, "bench", arrangeProject(full, nullptr));
}

}  // namespace
}  // namespace velmora::testing
#include <chrono>
#include <ctime>
#include "core/model/arranger/fingering_memo.h"
namespace velmora::testing {
namespace {
// Returns the median CPU time of f in milliseconds, so a single slow run hardly counts. Only this
// thread's time is measured, not waiting or work on other threads. reps must be at least 1, as the
// median is read from the list.
double ms(std::function<void()> f, int reps = 7) {
  std::vector<double> t;
  for (int i = 0; i < reps; ++i) {
    timespec a, b;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    f();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    // The nanosecond part may be negative: from 1.9 s to 2.1 s gives 1000 - 800 = 200 ms.
    t.push_back((b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}
TEST(SpeedDump, Timing) {
  if (!std::getenv("SPEED_TIME")) GTEST_SKIP();
  Project piece = arrangeProject(generatedPiece(10'000, "button-accordion-b"), nullptr);
  ArrangeMemo memo;
  // An untimed run that fills the memo, so that the first measurement finds this same piece in it.
  arrangeProject(piece, &memo);
  std::printf("memo hit both: %.2f ms\n", ms([&] { arrangeProject(piece, &memo); }));
  std::printf("scratch: %.2f ms\n", ms([&] { arrangeProject(piece, nullptr); }));
  for (char hand : {'R', 'L'}) {
    for (double where : {0.0, 0.5, 0.999}) {
      size_t index = size_t(double(piece.notes.size()) * where);
      while (index < piece.notes.size() && piece.notes[index]->hand != hand) ++index;
      int f = 1;
      Project cur = piece;
      // The edits of the previous round went through the same memo; this untimed run takes it back
      // to the unedited piece.
      arrangeProject(cur, &memo);
      double t = ms([&] {
        Project e = cur;
        ProjectNote note = *e.notes[index];
        note.assignment = Assignment{note.assignment->button, f, true};
        e.notes[index] = makeNote(note);
        // Runs through 1 to 5 and round again, so each repetition really changes the finger and is
        // not answered as an unchanged piece.
        f = f % 5 + 1;
        // The result becomes the next starting point, so each run differs from the one before by a
        // single note.
        cur = arrangeProject(e, &memo);
      });
      std::printf("edit %c at %.3f: %.2f ms\n", hand, where, t);
    }
  }
}
}  // namespace
}  // namespace velmora::testing
namespace velmora::testing {
namespace {
// Repeats one kind of edit without timing or checking it. SPEED_LOOP picks the hand by its first
// letter, and SPEED_N sets the number of rounds, 60 if it is absent.
TEST(SpeedDump, Loop) {
  const char* which = std::getenv("SPEED_LOOP");
  if (!which) GTEST_SKIP();
  Project piece = arrangeProject(generatedPiece(10'000, "button-accordion-b"), nullptr);
  ArrangeMemo memo;
  char hand = which[0];
  size_t index = piece.notes.size() / 2;
  while (index < piece.notes.size() && piece.notes[index]->hand != hand) ++index;
  Project cur = arrangeProject(piece, &memo);
  const int loops = std::getenv("SPEED_N") ? std::atoi(std::getenv("SPEED_N")) : 60;
  for (int i = 0; i < loops; ++i) {
    // N arranges the unchanged piece again. It has to leave the round here: no note has that hand,
    // so the search above ran index to the end of the notes.
    if (hand == 'N') { arrangeProject(cur, &memo); continue; }
    Project e = cur;
    ProjectNote note = *e.notes[index];
    note.assignment = Assignment{note.assignment->button, i % 5 + 1, true};
    e.notes[index] = makeNote(note);
    cur = arrangeProject(e, &memo);
  }
}
}  // namespace
}  // namespace velmora::testing
namespace velmora::testing {
namespace {
TEST(SpeedDump, Parts) {
  if (!std::getenv("SPEED_TIME")) GTEST_SKIP();
  Project piece = arrangeProject(generatedPiece(10'000, "button-accordion-b"), nullptr);
  for (char h : {'R', 'L'}) {
    std::vector<NotePtr> notes = piece.notes;
    std::vector<NoteGroup> groups;
    Tick last = -1000;
    for (size_t i = 0; i < notes.size(); ++i) {
      if (notes[i]->hand != h) continue;
      // last is the tick of the group's first note, so a group spans at most 24 ticks. This relies
      // on the hand's notes coming in tick order.
      if (groups.empty() || notes[i]->tick - last > 24) { groups.emplace_back(); last = notes[i]->tick; }
      groups.back().push_back(i);
    }
    const HandLayout& hand = piece.instrument->hand(h);
    const auto modes = piece.leftMode;
    // Takes the last change at or before t and falls back on the first one, which needs the list
    // in tick order. The right hand, or an empty list, uses the hand's first mode.
    ModeAt modeAt = [&](Tick t) { if (h == 'R' || modes.empty()) return hand.modes.front().id; std::string m = modes.front().mode; for (auto& c : modes) if (c.tick <= t) m = c.mode; return m; };
    FingeringSearch search;
    std::vector<Issue> issues;
    fingerHand(notes, groups, hand, modeAt, FINGERING_DEFAULTS, issues, &search);
    // Each repetition gets its own copy of the notes and an empty issue list, so no run starts
    // from the output of another; the copying is part of the time. Only search is carried over.
    std::printf("%c build+trace (search reused): %.2f ms\n", h, ms([&] { std::vector<NotePtr> n = notes; std::vector<Issue> is; fingerHand(n, groups, hand, modeAt, FINGERING_DEFAULTS, is, &search); }));
    std::printf("%c full: %.2f ms\n", h, ms([&] { std::vector<NotePtr> n = notes; std::vector<Issue> is; fingerHand(n, groups, hand, modeAt, FINGERING_DEFAULTS, is); }));
  }
}
}  // namespace
}  // namespace velmora::testing
namespace velmora::testing {
namespace {
// Times fingerHand on the right hand alone, first from nothing, then with a kept search after one
// changed finger, and last with nothing changed.
TEST(SpeedDump, Refinger) {
  if (!std::getenv("SPEED_TIME")) GTEST_SKIP();
  Project piece = arrangeProject(generatedPiece(10'000, "button-accordion-b"), nullptr);
  std::vector<NotePtr> notes;
  std::vector<NoteGroup> groups;
  Tick last = -1000;
  for (size_t i = 0; i < piece.notes.size(); ++i) {
    if (piece.notes[i]->hand != 'R') continue;
    if (groups.empty() || piece.notes[i]->tick - last > 24) { groups.emplace_back(); last = piece.notes[i]->tick; }
    // Groups index the filtered list here, not piece.notes, so the index is taken just before the
    // note is added.
    groups.back().push_back(notes.size());
    notes.push_back(piece.notes[i]);
  }
  const HandLayout& hand = piece.instrument->rightHand;
  std::string mode = hand.modes.front().id;
  ModeAt modeAt = [&](Tick) { return mode; };
  FingeringSearch search;
  std::vector<Issue> issues;
  std::vector<NotePtr> n0 = notes;
  // Works on the copy n0, which fills search while notes stays as arranged for the timings below.
  fingerHand(n0, groups, hand, modeAt, FINGERING_DEFAULTS, issues, &search);
  size_t mid = notes.size() / 2;
  int f = 1;
  std::printf("R full: %.2f ms\n", ms([&] { std::vector<NotePtr> n = notes; std::vector<Issue> is; fingerHand(n, groups, hand, modeAt, FINGERING_DEFAULTS, is); }, 15));
  std::printf("R refinger mid: %.2f ms\n", ms([&] {
    // The edit is made in notes itself and therefore lasts. After 15 repetitions the middle note
    // is locked to finger 5.
    ProjectNote c = *notes[mid]; c.assignment->finger = f; c.assignment->locked = true; f = f % 5 + 1; notes[mid] = makeNote(c);
    std::vector<NotePtr> n = notes; std::vector<Issue> is; fingerHand(n, groups, hand, modeAt, FINGERING_DEFAULTS, is, &search); }, 15));
  // Nothing is edited now, so search meets the same notes as in the last run above.
  std::printf("R refinger same: %.2f ms\n", ms([&] {
    std::vector<NotePtr> n = notes; std::vector<Issue> is; fingerHand(n, groups, hand, modeAt, FINGERING_DEFAULTS, is, &search); }, 15));
}
}  // namespace
}  // namespace velmora::testing
