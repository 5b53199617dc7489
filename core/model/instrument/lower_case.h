#pragma once
// Lower case of the Latin, Greek and Cyrillic letters the names are written in
// ("До" -> "до", "Cis" -> "cis"); every other character stays as it is.
#include <string>
#include <string_view>

namespace velmora {

std::string lowerCaseText(std::string_view s);

}  // namespace velmora
