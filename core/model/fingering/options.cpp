// Fingering options and their stored key -> value form.
#include "core/model/fingering/fingering.h"

namespace velmora {

namespace {

// One option: its stored key and values, and how to read and write it as the
// index of its value (every option's enum lists the values in stored order).
struct OptionField {
  FingeringOptionKey names;
  std::function<int(const FingeringOptions&)> get;
  // The index is cast straight to the option's enum with no range check, so callers must pass a
  // position inside `names.values`.
  std::function<void(FingeringOptions&, int)> set;
};

// The member pointer is captured by value in both lambdas, which lets options of different enum
// types share one table of plain ints.
template <class E>
OptionField field(std::string key, std::vector<std::string> values, E FingeringOptions::*member) {
  return {{std::move(key), std::move(values)},
          [member](const FingeringOptions& o) { return static_cast<int>(o.*member); },
          [member](FingeringOptions& o, int v) { o.*member = static_cast<E>(v); }};
}

// Built on the first call and never changed after, so pointers into it stay valid. The row order
// is also the order of `fingeringOptionKeys` and of the overrides written out.
const std::vector<OptionField>& fields() {
  static const std::vector<OptionField> kFields = {
      field("thumb", {"rare", "sometimes", "free"}, &FingeringOptions::thumb),
      field("auxRows", {"avoid", "when-helpful"}, &FingeringOptions::auxRows),
      field("rowFingers", {"strict", "prefer", "off"}, &FingeringOptions::rowFingers),
      field("fifth", {"normal", "avoid"}, &FingeringOptions::fifth),
      field("repeatedNotes", {"change", "same"}, &FingeringOptions::repeatedNotes),
      field("repeatedBasses", {"same", "change"}, &FingeringOptions::repeatedBasses),
      field("written", {"file", "auto"}, &FingeringOptions::written),
      field("counterbass", {"use", "avoid"}, &FingeringOptions::counterbass),
      field("leftJump", {"3", "2", "4", "6", "any"}, &FingeringOptions::leftJump),
  };
  return kFields;
}

const OptionField* findField(const std::string& key) {
  for (const OptionField& f : fields())
    if (f.names.key == key) return &f;
  return nullptr;
}

}  // namespace

// The stored index is not the column count: "6" sits at index 3 of `leftJump`, yet gives 6 columns
// here.
int leftJumpColumns(LeftJump jump) {
  switch (jump) {
    case LeftJump::Three: return 3;
    case LeftJump::Two: return 2;
    case LeftJump::Four: return 4;
    case LeftJump::Six: return 6;
    case LeftJump::Any: return 1000;
  }
  // Reached only by a value outside the cases above, which then counts as three columns.
  return 3;
}

const std::vector<FingeringOptionKey>& fingeringOptionKeys() {
  static const std::vector<FingeringOptionKey> kKeys = [] {
    std::vector<FingeringOptionKey> keys;
    for (const OptionField& f : fields()) keys.push_back(f.names);
    return keys;
  }();
  return kKeys;
}

std::optional<std::string> fingeringOptionValue(const FingeringOptions& options, const std::string& key) {
  const OptionField* f = findField(key);
  if (!f) return std::nullopt;
  return f->names.values[static_cast<size_t>(f->get(options))];
}

// Matches are exact. An unknown key or value returns false and leaves `options` untouched;
// "leftJump" with "4" matches at i = 2 and stores that index as the enum.
bool setFingeringOption(FingeringOptions& options, const std::string& key, const std::string& value) {
  const OptionField* f = findField(key);
  if (!f) return false;
  const std::vector<std::string>& values = f->names.values;
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] == value) {
      f->set(options, static_cast<int>(i));
      return true;
    }
  }
  return false;
}

// Overrides apply in sequence, so the later of two valid entries for one key wins. Entries with an
// unknown key or value are skipped, because the result of `setFingeringOption` is ignored.
FingeringOptions withFingeringOverrides(FingeringOptions base, const FingeringOverrides& overrides) {
  for (const auto& [key, value] : overrides) setFingeringOption(base, key, value);
  return base;
}

FingeringOptions resolveFingeringOptions(const std::optional<FingeringOverrides>& stored) {
  return stored ? withFingeringOverrides(FINGERING_DEFAULTS, *stored) : FINGERING_DEFAULTS;
}

// Keeps only the options that differ from the defaults, so all-default options give an empty
// result. An option left out takes whatever `FINGERING_DEFAULTS` holds when
// `resolveFingeringOptions` reads the overrides back.
FingeringOverrides fingeringOverrides(const FingeringOptions& options) {
  FingeringOverrides out;
  for (const OptionField& f : fields()) {
    int v = f.get(options);
    if (v != f.get(FINGERING_DEFAULTS)) out.emplace_back(f.names.key, f.names.values[static_cast<size_t>(v)]);
  }
  return out;
}

}  // namespace velmora
