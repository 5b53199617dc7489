#pragma once
// Text from a file (a title, a track name) as it may be printed to a
// terminal: a control character in it could move the cursor, retitle the
// window or worse, so each becomes U+FFFD, as does every byte that is not
// UTF-8. `--json` output needs none of this: JSON escapes control characters.
#include <string>
#include <string_view>

namespace velmora::cli {

std::string terminalText(std::string_view text);

}  // namespace velmora::cli
