#include "native/cli/cli.h"

int main(int argc, char** argv) { return velmora::cli::run(argc, argv); }
