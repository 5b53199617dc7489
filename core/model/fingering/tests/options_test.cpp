// Fingering options: stored overrides and the cost parameters they give.
#include <gtest/gtest.h>

#include "core/model/fingering/fingering.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {
namespace {

// Checks the path from stored settings to the costs a search uses. Text overrides are resolved
// into an options struct and written back as the entries that differ from the defaults; a hand
// layout and those options then give the cost parameters. Real catalogue layouts are the input, so
// an expected number can shift through a change in either the cost code or the instrument data.
// The tests share no mutable state and can run in any order.
TEST(FingeringOptions, ResolveOverlaysKnownKeysOnTheDefaults) {
  struct Case {
    const char* name;
    std::optional<FingeringOverrides> stored;
    FingeringOptions expected;
  };
  FingeringOptions freeThumb;
  freeThumb.thumb = ThumbUse::Free;
  FingeringOptions mixed;
  mixed.auxRows = AuxRowUse::WhenHelpful;
  mixed.written = WrittenFingers::Auto;
  mixed.repeatedBasses = RepeatedBasses::Change;
  // Matching is exact: "Avoid" is dropped because the accepted value is "avoid", and "thumbs"
  // because no such key exists. Dropping an entry leaves its option at the default. A key stored
  // twice is not an error: "sometimes" followed by "free" resolves to free.
  const Case cases[] = {
      {"nothing stored", std::nullopt, FINGERING_DEFAULTS},
      {"empty list", FingeringOverrides{}, FINGERING_DEFAULTS},
      {"one key", FingeringOverrides{{"thumb", "free"}}, freeThumb},
      {"several keys",
       FingeringOverrides{{"auxRows", "when-helpful"}, {"written", "auto"}, {"repeatedBasses", "change"}}, mixed},
      {"unknown key and value ignored",
       FingeringOverrides{{"thumbs", "free"}, {"thumb", "always"}, {"fifth", "Avoid"}}, FINGERING_DEFAULTS},
      {"later entry wins", FingeringOverrides{{"thumb", "sometimes"}, {"thumb", "free"}}, freeThumb},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveFingeringOptions(c.stored), c.expected) << c.name;
}

TEST(FingeringOptions, WritesBackOnlyTheKeysThatDiffer) {
  EXPECT_TRUE(fingeringOverrides(FINGERING_DEFAULTS).empty());
  FingeringOptions o;
  o.written = WrittenFingers::Auto;
  o.thumb = ThumbUse::Sometimes;
  o.rowFingers = RowFingerUse::Off;
  // The list starts with thumb although written was set first, so the order comes from the writer
  // and not from the assignments.
  const FingeringOverrides expected{{"thumb", "sometimes"}, {"rowFingers", "off"}, {"written", "auto"}};
  EXPECT_EQ(fingeringOverrides(o), expected);
  EXPECT_EQ(resolveFingeringOptions(fingeringOverrides(o)), o);
}

TEST(FingeringOptions, EveryValueOfEveryKeyRoundTrips) {
  const auto& keys = fingeringOptionKeys();
  // A tenth option needs this count raised; the loop below then covers it without further change.
  ASSERT_EQ(keys.size(), 9u);
  for (const FingeringOptionKey& k : keys) {
    // The first value listed for a key must be its default. The stored size checked below relies
    // on it: the first value writes no entry, another value writes one.
    EXPECT_EQ(fingeringOptionValue(FINGERING_DEFAULTS, k.key), k.values.front()) << k.key;
    for (const std::string& v : k.values) {
      FingeringOptions o;
      ASSERT_TRUE(setFingeringOption(o, k.key, v)) << k.key << "=" << v;
      EXPECT_EQ(fingeringOptionValue(o, k.key), v);
      const FingeringOverrides stored = fingeringOverrides(o);
      EXPECT_EQ(stored.size(), v == k.values.front() ? 0u : 1u) << k.key << "=" << v;
    }
  }
  FingeringOptions o;
  // A known key with a bad value and an unknown key both return false and leave the options as
  // they were.
  EXPECT_FALSE(setFingeringOption(o, "thumb", "never"));
  EXPECT_FALSE(setFingeringOption(o, "nails", "short"));
  EXPECT_EQ(o, FINGERING_DEFAULTS);
  EXPECT_EQ(fingeringOptionValue(o, "nails"), std::nullopt);
}

const HandLayout& right(const char* id) { return catalogueInstrument(id)->rightHand; }
const HandLayout& left(const char* id) { return catalogueInstrument(id)->leftHand; }

TEST(HandSpan, FromTheRowsOwnFingers) {
  // B and C give the same size with opposite signs, so the result is a direction as well as a
  // distance.
  EXPECT_DOUBLE_EQ(handSpan(right("button-accordion-b")), 0.5);
  EXPECT_DOUBLE_EQ(handSpan(right("button-accordion-c")), -0.5);
  EXPECT_DOUBLE_EQ(handSpan(right("piano-accordion")), 0.5);  // no rowFingers
  EXPECT_DOUBLE_EQ(handSpan(left("button-accordion-b")), 0.5);  // converter

  // Works on a copy, so the catalogue's layout stays as it is. A single row has no second finger
  // to compare with, which gives the fallback 0.5.
  HandLayout oneRow = right("button-accordion-b");
  oneRow.rowFingers = std::map<int, int>{{1, 4}};
  EXPECT_DOUBLE_EQ(handSpan(oneRow), 0.5);
  HandLayout sameFinger = right("button-accordion-b");
  sameFinger.rowFingers = std::map<int, int>{{1, 3}, {3, 3}};
  EXPECT_DOUBLE_EQ(handSpan(sameFinger), 0.5);  // no step to measure
}

TEST(CostParametersFor, ByKindOfHand) {
  struct Case {
    const char* name;
    const HandLayout& hand;
    ThumbUse thumbUse;
    // The table fills these eight costs by position, and two swapped numbers would still compile.
    double thumb, thumbOnRareRow, thumbOnBlack, crossingWithoutThumb, leapToLowerFinger, melodicStretch, span, home;
  };
  // The thumb option matters on chromatic hands alone: from rare to free the thumb falls from 2.5
  // to 0.4 and its rare-row cost from 100 to 3. The converter keeps 100 even with free. The
  // piano's span is 1 here, although handSpan gives 0.5 for the same layout.
  const Case cases[] = {
      {"piano", right("piano-accordion"), ThumbUse::Rare, 0.4, 0, 8, 40, 0, 2.5, 1, 0},
      {"piano ignores thumb option", right("piano-accordion"), ThumbUse::Free, 0.4, 0, 8, 40, 0, 2.5, 1, 0},
      {"chromatic rare", right("button-accordion-b"), ThumbUse::Rare, 2.5, 100, 0, 0, 40, 4, 0.5, 3},
      {"chromatic sometimes", right("button-accordion-b"), ThumbUse::Sometimes, 1.2, 15, 0, 0, 40, 4, 0.5, 3},
      {"chromatic free", right("button-accordion-c"), ThumbUse::Free, 0.4, 3, 0, 0, 40, 4, -0.5, 3},
      {"converter", left("piano-accordion"), ThumbUse::Free, 100, 0, 0, 0, 0, 0, 0.5, 3},
  };
  for (const Case& c : cases) {
    FingeringOptions o;
    o.thumb = c.thumbUse;
    const CostParameters p = costParametersFor(c.hand, o);
    EXPECT_EQ(p.thumb, c.thumb) << c.name;
    EXPECT_EQ(p.thumbOnRareRow, c.thumbOnRareRow) << c.name;
    EXPECT_EQ(p.thumbOnBlack, c.thumbOnBlack) << c.name;
    EXPECT_EQ(p.crossingWithoutThumb, c.crossingWithoutThumb) << c.name;
    EXPECT_EQ(p.leapToLowerFinger, c.leapToLowerFinger) << c.name;
    EXPECT_EQ(p.melodicStretch, c.melodicStretch) << c.name;
    EXPECT_EQ(p.span, c.span) << c.name;
    EXPECT_EQ(p.home, c.home) << c.name;
    // Untouched defaults.
    EXPECT_EQ(p.move, 1);
    EXPECT_EQ(p.crossing, 5);
    EXPECT_EQ(p.thumbCrossing, 3);
    EXPECT_EQ(p.written, 6);
  }
}

TEST(CostParametersFor, ByOptionsOnEveryHand) {
  const HandLayout& chromatic = right("button-accordion-b");
  const HandLayout& piano = right("piano-accordion");
  const HandLayout& converter = left("button-accordion-b");

  const CostParameters d = costParametersFor(chromatic, FINGERING_DEFAULTS);
  EXPECT_EQ(d.weak, (std::array<double, 5>{0, 0, 0, 0.15, 0.4}));
  EXPECT_EQ(d.repeatNote, 10);
  EXPECT_EQ(d.repeatStradella, 0);

  FingeringOptions o;
  // Avoid raises just the last of the five finger weights, from 0.4 to 1.5.
  o.fifth = FifthUse::Avoid;
  o.repeatedNotes = RepeatedNotes::Same;
  o.repeatedBasses = RepeatedBasses::Change;
  // Both repeat costs follow their options whatever the hand, so even the piano right hand gets
  // repeatStradella 10.
  for (const HandLayout* h : {&chromatic, &piano, &converter}) {
    const CostParameters p = costParametersFor(*h, o);
    EXPECT_EQ(p.weak, (std::array<double, 5>{0, 0, 0, 0.15, 1.5}));
    EXPECT_EQ(p.repeatNote, 0);
    EXPECT_EQ(p.repeatStradella, 10);
  }

  const std::pair<RowFingerUse, double> homes[] = {
      {RowFingerUse::Strict, 3}, {RowFingerUse::Prefer, 1.2}, {RowFingerUse::Off, 0}};
  for (const auto& [use, home] : homes) {
    o.rowFingers = use;
    EXPECT_EQ(costParametersFor(chromatic, o).home, home);
    EXPECT_EQ(costParametersFor(converter, o).home, home);
    EXPECT_EQ(costParametersFor(piano, o).home, 0);  // no rows of its own
  }
}

}  // namespace
}  // namespace velmora
