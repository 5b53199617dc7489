// Every input the fuzzers kept (fuzz/corpus/TARGET/*), read again by the same
// target: a reader that crashes, aborts or breaks a promise on one of them
// fails here, in the ordinary build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "fuzz/targets.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Target = void (*)(const uint8_t*, size_t);

const std::map<std::string, Target> kTargets = {
    {"midi", fuzz::midiTarget}, {"musicxml", fuzz::musicXmlTarget}, {"mxl", fuzz::mxlTarget},
    {"mscx", fuzz::mscxTarget}, {"mscz", fuzz::msczTarget},         {"zip", fuzz::zipTarget},
    {"xml", fuzz::xmlTarget},   {"import", fuzz::importTarget},     {"lilypond", fuzz::lilypondTarget},
};

TEST(FuzzCorpus, EverySavedInputIsReadAgainSafely) {
  const fs::path corpus = fs::path(VELMORA_SOURCE_DIR) / "fuzz" / "corpus";
  size_t replayed = 0;
  for (const auto& [name, target] : kTargets) {
    const fs::path dir = corpus / name;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      SCOPED_TRACE(entry.path().string());
      target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0u);
}

}  // namespace
}  // namespace velmora
