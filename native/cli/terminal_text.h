#pragma once
// Text from a file (a title, a track name) as it may be printed to a
// terminal. A control character in it could move the cursor, retitle the
// window or worse, and a bidirectional control (U+202E and its kin) could
// show the line in another order than it is: each becomes U+FFFD, as does
// every byte that is not UTF-8. Terminal fonts have no music font's glyphs:
// note values (♩, 𝅘𝅥𝅮, SMuFL's metronome notes) become words ("quarter",
// "dotted half"), SMuFL's dynamic letters and accidentals their plain
// letters and signs, and any other private-use or musical-symbol code point
// becomes U+FFFD. `--json` output needs none of this: JSON escapes control
// characters and keeps the text as the file has it.
#include <string>
#include <string_view>

namespace velmora::cli {

std::string terminalText(std::string_view text);

}  // namespace velmora::cli
