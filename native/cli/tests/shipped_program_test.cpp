// What only test builds may carry stays out of the program users run.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

#ifdef VELMORA_DESKTOP_MODULE
TEST(ShippedProgram, TheWindowHasNoTestHooks) {
  const std::string module = slurp(VELMORA_DESKTOP_MODULE);
  ASSERT_GT(module.size(), 100000u) << VELMORA_DESKTOP_MODULE;
  // A script run in every page, and a browser that only writes a log.
  for (const char* hook : {"VELMORA_TEST_SCRIPT", "VELMORA_TEST_OPENED"})
    EXPECT_EQ(module.find(hook), std::string::npos) << hook << " is in " << VELMORA_DESKTOP_MODULE;
  EXPECT_NE(module.find("velmora-open"), std::string::npos) << "the module is the window";
}
#endif

}  // namespace
