// Names of instruments, registers, notes and chords.
#include <array>
#include <cmath>

#include "core/base/text.h"
#include "core/model/instrument/catalogue.h"
#include "core/model/instrument/lower_case.h"

namespace velmora {

namespace {
// The order is a contract: language i belongs to text i of a kTranslations row, so a language
// added or moved here needs the same change in every row. English is the key of a row and
// Ukrainian has no column.
constexpr const char* kLanguages[] = {"pl", "de", "fr", "it", "es", "pt-BR", "sl", "sr", "cs", "fi"};

using Row = std::pair<const char*, std::array<const char*, 10>>;
// clang-format off
const Row kTranslations[] = {
    {"Button accordion, B-griff", {"Akordeon guzikowy, system B", "Knopfakkordeon, B-Griff", "Accordéon chromatique, système B", "Fisarmonica cromatica, sistema B", "Acordeón de botones, sistema B", "Acordeão de botões, sistema B", "Gumbna harmonika, sistem B", "Harmonika dugmetara, sistem B", "Knoflíkový akordeon, systém B", "Nappiharmonikka, B-järjestelmä"}},
    {"Button accordion, C-griff", {"Akordeon guzikowy, system C", "Knopfakkordeon, C-Griff", "Accordéon chromatique, système C", "Fisarmonica cromatica, sistema C", "Acordeón de botones, sistema C", "Acordeão de botões, sistema C", "Gumbna harmonika, sistem C", "Harmonika dugmetara, sistem C", "Knoflíkový akordeon, systém C", "Nappiharmonikka, C-järjestelmä"}},
    {"Piano accordion", {"Akordeon klawiszowy", "Pianoakkordeon", "Accordéon à clavier", "Fisarmonica a piano", "Acordeón de teclado", "Acordeão de teclado", "Klavirska harmonika", "Klavirna harmonika", "Klávesový akordeon", "Pianoharmonikka"}},
    {"Stradella", {"Bas standardowy", "Standardbass", "Basses standard", "Bassi standard", "Bajos estándar", "Baixos standard", "Standardni bas", "Standardni bas", "Standardní basy", "Standardibasso"}},
    {"Free bass", {"Bas melodyczny", "Melodiebass", "Basses chromatiques", "Bassi sciolti", "Bajos libres", "Baixos livres", "Melodični bas", "Melodijski bas", "Melodické basy", "Vapaabasso"}},
    {"Keyboard", {"Klawiatura", "Diskant", "Clavier", "Tastiera", "Teclado", "Teclado", "Klaviatura", "Klavijatura", "Klaviatura", "Diskantti"}},
    {"Clarinet", {"Klarnet", "Klarinette", "Clarinette", "Clarinetto", "Clarinete", "Clarinete", "Klarinet", "Klarinet", "Klarinet", "Klarinetti"}},
    {"Bassoon", {"Fagot", "Fagott", "Basson", "Fagotto", "Fagot", "Fagote", "Fagot", "Fagot", "Fagot", "Fagotti"}},
    {"Piccolo", {"Pikolo", "Piccolo", "Piccolo", "Ottavino", "Flautín", "Flautim", "Pikolo", "Pikolo", "Pikola", "Piccolo"}},
    {"Bandoneon", {"Bandoneon", "Bandoneon", "Bandonéon", "Bandoneon", "Bandoneón", "Bandoneon", "Bandoneon", "Bandoneon", "Bandoneon", "Bandoneon"}},
    {"Oboe", {"Obój", "Oboe", "Hautbois", "Oboe", "Oboe", "Oboé", "Oboa", "Oboa", "Hoboj", "Oboe"}},
    {"Organ", {"Organy", "Orgel", "Orgue", "Organo", "Órgano", "Órgão", "Orgle", "Orgulje", "Varhany", "Urut"}},
    {"Harmonium", {"Fisharmonia", "Harmonium", "Harmonium", "Armonium", "Armonio", "Harmônio", "Harmonij", "Harmonijum", "Harmonium", "Harmoni"}},
    {"Violin", {"Skrzypce", "Violine", "Violon", "Violino", "Violín", "Violino", "Violina", "Violina", "Housle", "Viulu"}},
    {"Celeste", {"Czelesta", "Celesta", "Céleste", "Celeste", "Celesta", "Celesta", "Čelesta", "Čelesta", "Celesta", "Celesta"}},
    {"Accordion", {"Akordeon", "Akkordeon", "Accordéon", "Fisarmonica", "Acordeón", "Acordeão", "Harmonika", "Harmonika", "Akordeon", "Harmonikka"}},
    {"Master", {"Tutti", "Tutti", "Tutti", "Tutti", "Tutti", "Tutti", "Tutti", "Tutti", "Tutti", "Tutti"}},
    {"Full", {"Pełny", "Voll", "Plein", "Pieno", "Lleno", "Cheio", "Poln", "Pun", "Plný", "Täysi"}},
    {"Soft (4′)", {"Miękki (4′)", "Weich (4′)", "Doux (4′)", "Morbido (4′)", "Suave (4′)", "Suave (4′)", "Mehak (4′)", "Mek (4′)", "Měkký (4′)", "Pehmeä (4′)"}},
    {"Deep (16′)", {"Głęboki (16′)", "Tief (16′)", "Profond (16′)", "Profondo (16′)", "Profundo (16′)", "Profundo (16′)", "Globok (16′)", "Dubok (16′)", "Hluboký (16′)", "Syvä (16′)"}},
};
// clang-format on

std::map<std::string, std::map<std::string, std::string>> buildTranslations() {
  std::map<std::string, std::map<std::string, std::string>> out;
  // A row's English text is the lookup key, so it has to equal the "en" text of a name character
  // for character, the ′ included. A row with fewer than ten texts would leave null pointers,
  // which std::string cannot be built from.
  for (const auto& [english, texts] : kTranslations)
    for (size_t i = 0; i < texts.size(); ++i) out[english][kLanguages[i]] = texts[i];
  return out;
}

// Returns a pointer into `text`, valid while `text` lives; null means that the language is absent,
// which an empty value does not.
const std::string* entry(const LocalizedText& text, const std::string& language) {
  for (const auto& [lang, value] : text)
    if (lang == language) return &value;
  return nullptr;
}

using NameRow = std::array<const char*, 12>;
// Both rows are indexed by pitch class from C = 0 and differ at the black keys alone. In the
// german style index 10 is B in both rows, and 11 is H.
struct NoteNames {
  const char* style;
  NameRow sharps;
  NameRow flats;
};
// The first row doubles as the fallback for an unknown style, so "letters" has to stay first.
const NoteNames kNoteNames[] = {
    {"letters", {"C", "C♯", "D", "D♯", "E", "F", "F♯", "G", "G♯", "A", "A♯", "B"},
     {"C", "D♭", "D", "E♭", "E", "F", "G♭", "G", "A♭", "A", "B♭", "B"}},
    {"german", {"C", "Cis", "D", "Dis", "E", "F", "Fis", "G", "Gis", "A", "B", "H"},
     {"C", "Des", "D", "Es", "E", "F", "Ges", "G", "As", "A", "B", "H"}},
    {"solfege", {"Do", "Do♯", "Re", "Re♯", "Mi", "Fa", "Fa♯", "Sol", "Sol♯", "La", "La♯", "Si"},
     {"Do", "Re♭", "Re", "Mi♭", "Mi", "Fa", "Sol♭", "Sol", "La♭", "La", "Si♭", "Si"}},
    {"solfege-uk", {"До", "До♯", "Ре", "Ре♯", "Мі", "Фа", "Фа♯", "Соль", "Соль♯", "Ля", "Ля♯", "Сі"},
     {"До", "Ре♭", "Ре", "Мі♭", "Мі", "Фа", "Соль♭", "Соль", "Ля♭", "Ля", "Сі♭", "Сі"}},
};

bool isBlackKey(int pitch) {
  const int pc = mod(pitch, 12);
  return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// Major, minor, seventh, diminished.
const std::pair<const char*, std::array<const char*, 4>> kChordSymbols[] = {
    {"standard", {"M", "m", "7", "°"}},
    {"words", {"maj", "min", "7", "dim"}},
    {"uk", {"Б", "М", "7", "Зм"}},
    {"uk-words", {"маж", "мін", "7", "зм"}},
};

// Lower case for the letters of the languages the titles come in: ASCII,
// Latin-1 and Latin Extended-A capitals, Greek and Cyrillic.
char32_t lowerCodePoint(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  // Capitals and small letters alternate here, so lowering adds 1. The four excluded code points
  // are not part of such a pair: Ÿ (0x178), for one, has its small letter at 0xFF.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x178) {
    // In these two stretches the capitals are the odd code points: Ž is 0x17D and ž 0x17E, while
    // elsewhere Č is 0x10C and č 0x10D.
    bool oddLower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    bool isUpper = oddLower ? (c % 2 == 1) : (c % 2 == 0);
    return isUpper ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  // Ukrainian and Serbian capitals such as І lie 80 below their small letters: 0x406 becomes
  // 0x456. А to Я, handled above, lie 32 below.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x460 && c <= 0x4FF && c % 2 == 0 && !(c >= 0x482 && c <= 0x489)) return c + 1;
  return c;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // The lead byte takes the bits above the low six: д is 0x434, so 0xC0 | 0x10 gives D0 and 0x80
    // | 0x34 gives B4.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Only one- and two-byte sequences hold letters that fold here; every other
// byte is copied as it stands.
std::string lowerText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // A zero stands in after the last byte; it fails the continuation test below, so a lead byte
    // cut off at the end is copied and nothing is read past the view.
    unsigned char next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    // Bits 110 open a two-byte sequence and bits 10 continue one. The bytes of longer sequences
    // never match the first test, so ′ (E2 80 B2) passes through untouched.
    if ((b >> 5) == 6 && (next >> 6) == 2) {
      // For "Д", D0 94, this joins 0x10 << 6 and 0x14 into 0x414, which is lowered to 0x434.
      appendUtf8(out, lowerCodePoint(((b & 0x1F) << 6) | (next & 0x3F)));
      ++i;
    } else {
      out += static_cast<char>(b < 0x80 ? lowerCodePoint(b) : b);
    }
  }
  return out;
}

}  // namespace

// Filled during start-up, after the tables above it. An initialiser of a global in another source
// file must not read it, since the order between source files is not fixed.
const std::map<std::string, std::map<std::string, std::string>> INSTRUMENT_NAME_TRANSLATIONS = buildTranslations();

// Entries must be in lower case, because isGenericTitle folds the title but not these words.
const std::vector<std::string> GENERIC_TITLE_WORDS = {
    "акордеон", "аккордеон", "accordion", "akordeon", "akkordeon",  "accordéon",
    "fisarmonica", "acordeón", "acordeão", "harmonika", "harmonikka",
};

// The whole trimmed title has to equal a word: " Акордеон " is generic, "Accordion waltz" is not,
// and an empty title is not either, as no word is empty.
bool isGenericTitle(const std::string& title) {
  const std::string lower = lowerText(trim(title));
  for (const std::string& w : GENERIC_TITLE_WORDS)
    if (lower == w) return true;
  return false;
}

// A text the name itself carries wins over the table, which is reached through the English text.
// So {"en", "Stradella"} gives "Standardbass" for "de", and "Stradella" for "ja", a language
// without a column.
std::string localizedName(const LocalizedText& name, const std::string& language) {
  if (const std::string* own = entry(name, language)) return *own;
  const std::string* english = entry(name, "en");
  if (english) {
    auto row = INSTRUMENT_NAME_TRANSLATIONS.find(*english);
    if (row != INSTRUMENT_NAME_TRANSLATIONS.end()) {
      auto text = row->second.find(language);
      if (text != row->second.end()) return text->second;
    }
    return *english;
  }
  // Without an English text there is no key into the table, so the first text serves, whatever its
  // language; front() needs the check for an empty name.
  return name.empty() ? std::string() : name.front().second;
}

// 7 * fifths is the pitch class of the major tonic, and 8 semitones above it lies the leading tone
// of the relative minor: for fifths = -1, -7 + 8 = 1, C♯; for -2, -14 + 8 = -6, which wraps to 6,
// F♯. With fifths of 0 or more the sharp row is used throughout.
bool spelledWithFlat(int pitch, int fifths) {
  // A flat key also stands for its relative minor, whose raised seventh is
  // a sharp: C♯ in D minor, F♯ in G minor (its raised sixth is a white key).
  return fifths < 0 && mod(pitch, 12) != mod(7 * fifths + 8, 12);
}

// The octave drops out through mod, which also takes negative pitches: -1 wraps to 11, "B" in
// letters. An unknown style leaves `names` at the first row.
std::string noteName(int pitch, const std::string& style, int fifths) {
  const NoteNames* names = &kNoteNames[0];
  for (const NoteNames& n : kNoteNames)
    if (style == n.style) names = &n;
  return (spelledWithFlat(pitch, fifths) ? names->flats : names->sharps)[mod(pitch, 12)];
}

// Gives the place of the sound's root on the circle of fifths, C = 0 and flats negative, for use
// as the `fifths` of noteName. Without a bass button for C to measure from it returns 0, which
// spells with sharps.
int stradellaFifths(const HandLayout& hand, const std::string& modeId, const Button& button, const ButtonSound& sound) {
  std::optional<ButtonId> c = chordButton(hand, modeId, Role::Bass, 0);
  const Button* cButton = c ? hand.button(*c) : nullptr;
  if (!cButton) return 0;
  // The columns descend by fifths, so a column's place is its distance from C;
  // the sound's root lies within half an octave of fifths of it (a
  // counterbass four fifths up, a diminished chord one).
  const int column = cButton->col - button.col;
  // Multiplying a pitch class by 7 turns semitones into fifths modulo 12. A counterbass D two
  // columns past C has column -2 and root 2: 14 + 2 = 16, offset 4, result 2.
  const int offset = mod(7 * sound.root - column, 12);
  // Offsets 7 to 11 are read as -5 to -1, so the result is the place nearest the column that still
  // names the same root.
  return column + (offset > 6 ? offset - 12 : offset);
}

// Scientific octaves put pitch 60 in octave 4 (60 / 12 = 5, less 1); any other style keeps 5.
// floor, unlike integer division, also puts pitches below 0 in the octave beneath.
std::string pitchName(int pitch, const std::string& octaveStyle, const std::string& naming, int fifths) {
  int octave = static_cast<int>(std::floor(pitch / 12.0)) - (octaveStyle == "scientific" ? 1 : 0);
  return noteName(pitch, naming, fifths) + std::to_string(octave);
}

// Shares spelledWithFlat with noteName so that the two agree on flats. The black key test is
// needed because spelledWithFlat is also true of white keys: pitch 45 with fifths -2 has to give
// no alteration.
std::optional<int> alterInKey(int pitch, int fifths) {
  if (isBlackKey(pitch) && spelledWithFlat(pitch, fifths)) return -1;
  return std::nullopt;
}

// A role other than the four chord kinds gives an empty string whatever the style; an unknown
// style falls back to the "standard" row.
std::string chordSymbol(Role role, const std::string& style) {
  int column = role == Role::Major ? 0 : role == Role::Minor ? 1 : role == Role::Seventh ? 2
             : role == Role::Diminished ? 3 : -1;
  if (column < 0) return {};
  const auto* row = &kChordSymbols[0].second;
  for (const auto& [name, symbols] : kChordSymbols)
    if (style == name) row = &symbols;
  return (*row)[column];
}

std::string lowerCaseText(std::string_view s) { return lowerText(s); }

}  // namespace velmora
