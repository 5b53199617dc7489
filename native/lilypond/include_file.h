#pragma once
#include <string_view>

namespace velmora::lilypond {

// The settings text given to LilyPond with -dinclude-settings (LilyPond 2.24+).
std::string_view includeFileText();

}  // namespace velmora::lilypond
