// The engine when memory runs out: wherever an allocation fails inside an
// operation (reading its arguments, the work itself, writing its answer),
// the call answers a coded failure and the engine goes on working. In the
// page an exception that left the engine would stop its module for good.
//
// This test program counts allocations through its own operator new and
// fails one of them on demand: the way memory runs out in practice, one
// request refused while smaller ones are still served. An allocation made
// while a JSON value is destroyed is not failed: the JSON library allocates
// there, inside a destructor, where a failure can only end the program (the
// page then restarts its engine, see ui/src/engine/recovery.ts).
#include <gtest/gtest.h>

#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/api/engine.h"
#include "core/testing/midi_builder.h"

namespace {

// -1: none fails; otherwise how many allocations succeed before one fails.
std::atomic<long> allocationsLeft{-1};
std::atomic<long> allocationsMade{0};

// Whether the allocation is made by the JSON library destroying a value.
bool whileDestroyingJson() {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  char** names = ::backtrace_symbols(frames, count);
  bool found = false;
  for (int i = 0; names && i < count && !found; ++i) found = std::strstr(names[i], "json_value7destroy") != nullptr;
  std::free(names);
  return found;
}

void* allocate(std::size_t size, std::size_t alignment = 0) {
  long left = allocationsLeft.load(std::memory_order_relaxed);
  if (left > 0) allocationsLeft.fetch_sub(1, std::memory_order_relaxed);
  if (left == 0) {
    if (whileDestroyingJson()) return alignment ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                                                : std::malloc(size ? size : 1);  // the next one fails instead
    allocationsLeft = -1;
    throw std::bad_alloc();
  }
  allocationsMade.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  void* p = alignment ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment) : std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, std::size_t(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace velmora::api {
namespace {

using velmora::testing::MidiTrackBuilder;
using velmora::testing::midiFile;

Bytes smallScore() {
  MidiTrackBuilder melody, bass;
  for (int p : {72, 74, 76, 77, 79, 77, 76, 74}) melody.noteOn(0, 0, p).noteOff(480, 0, p);
  for (int p : {48, 43, 48, 43}) bass.noteOn(0, 1, p).noteOff(960, 1, p);
  return midiFile(480, {melody.endOfTrack(), bass.endOfTrack()});
}

// An answer without the handle of the project it made, which differs each time.
Json withoutHandle(const std::string& json) {
  Json answer = Json::parse(json);
  if (answer.is_object()) answer.erase("project");
  return answer;
}

struct Call {
  std::string op;
  std::string args;
  Bytes input;
};

// The call with allocation number `allowed` (from 0) failing; whether it
// answered rather than threw.
bool callsWithin(Engine& engine, const Call& c, long allowed, Reply& reply) {
  allocationsLeft = allowed;
  bool answered = true;
  try {
    reply = engine.call(c.op, c.args, c.input);
  } catch (...) {
    answered = false;
  }
  allocationsLeft = -1;
  return answered;
}

TEST(EngineMemory, RunningOutAnywhereInACallIsACodedFailure) {
  Engine engine;
  const Bytes score = smallScore();
  Reply imported = engine.call("importScore", R"({"name":"two.mid","arrange":true})", score);
  ASSERT_TRUE(imported.ok) << imported.json;
  const std::string project = R"({"project":)" + std::to_string(Json::parse(imported.json)["project"].get<int>());
  const std::vector<Call> calls = {
      {"importScore", R"({"name":"two.mid","arrange":true})", score},
      {"projectView", project + R"(,"player":true})", {}},
      {"saveProjectFile", project + "}", {}},
      {"catalogue", "{}", {}},
  };
  for (const Call& c : calls) {
    allocationsMade = 0;
    Reply whole = engine.call(c.op, c.args, c.input);
    const long needed = allocationsMade;
    ASSERT_TRUE(whole.ok) << c.op;
    // Every allocation near the end, where the answer is written, and a
    // spread of the others.
    const long step = std::max<long>(1, needed / 300);
    for (long allowed = 0; allowed < needed; allowed += allowed + 200 >= needed ? 1 : step) {
      Reply reply;
      ASSERT_TRUE(callsWithin(engine, c, allowed, reply))
          << c.op << ": an exception left the engine at allocation " << allowed << " of " << needed;
      if (reply.ok) {
        // Some work goes on without the memory it asked for (a sort that
        // falls back to sorting in place): then the answer is the same.
        EXPECT_EQ(withoutHandle(reply.json), withoutHandle(whole.json)) << c.op << " at allocation " << allowed;
      } else if (!reply.json.empty()) {
        EXPECT_EQ(Json::parse(reply.json)["code"], "out-of-memory") << c.op << " at allocation " << allowed;
      }
      // With memory again, the same call works.
      if (allowed % (step * 20) == 0 || allowed + 5 >= needed) {
        Reply again = engine.call(c.op, c.args, c.input);
        ASSERT_TRUE(again.ok) << c.op << " after a failure at allocation " << allowed << ": " << again.json;
      }
    }
  }
}

}  // namespace
}  // namespace velmora::api
