#pragma once
// The seccomp program a sandboxed program runs under: an allow-list of the
// system calls an ordinary program that reads, computes and writes files
// needs (LilyPond with Guile, fontconfig and Ghostscript; the shell and the
// small tools it may start). Everything else is refused:
// - calls that reach outside the sandbox or change it (sockets, io_uring and
//   asynchronous I/O, tracing, BPF, keys, mounts and namespaces, personality,
//   perf events, userfaultfd, modules, kexec ...) fail with EPERM (sockets
//   with EACCES);
// - clone() with a namespace flag fails with EPERM, clone3() (whose flags a
//   filter cannot see) with ENOSYS, so that the C library falls back to clone();
// - any other call fails with ENOSYS, as if this kernel had none;
// - calls of another architecture (32-bit x86, x32) kill the process.
#include <cstdint>

#include "core/base/text.h"

namespace velmora::lilypond {

Bytes systemCallFilter();

}  // namespace velmora::lilypond
