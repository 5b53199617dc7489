#include <cstdio>
#include <exception>
#include <new>

#include <unistd.h>

#include "core/base/allocator.h"
#include "native/cli/cli.h"

namespace {

constexpr const char* kOutOfMemory =
    "velmora: out of memory: the file needs more memory than the system gives this program\n";

// An exception that leaves main, or one thrown where none may be (a
// destructor, a worker thread), ends the program with a message and exit
// code 1 instead of an abort.
[[noreturn]] void endWithMessage() {
  const char* text = "velmora: internal error\n";
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      text = kOutOfMemory;
    } catch (...) {
    }
  }
  [[maybe_unused]] ssize_t n = ::write(2, text, std::char_traits<char>::length(text));
  ::_exit(velmora::cli::kImportFailed);
}

}  // namespace

int main(int argc, char** argv) {
  velmora::tuneAllocator();
  std::set_terminate(endWithMessage);
  try {
    return velmora::cli::run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs(kOutOfMemory, stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora: internal error: %s\n", e.what());
  }
  return velmora::cli::kImportFailed;
}
