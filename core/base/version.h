#pragma once
// The program's version, as the top CMakeLists.txt's project() gives it to
// every module: the command line, the window, the player file's manifest, the
// user agent and the Debian package all say this one number.
#ifndef VELMORA_VERSION
#error "VELMORA_VERSION comes from the build (core/base/CMakeLists.txt)"
#endif

namespace velmora {

inline constexpr const char* kVelmoraVersion = VELMORA_VERSION;

}  // namespace velmora
