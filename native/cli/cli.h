#pragma once

namespace velmora::cli {

// The `velmora` program: a command runs without any window; no command starts the editor.
int run(int argc, char** argv);

}  // namespace velmora::cli
