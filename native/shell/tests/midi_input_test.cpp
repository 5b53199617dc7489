/*
 * Checks the MIDI input from the bytes of an event to the choice of a port. The first tests
 * compare the JSON made from events and from the state, parsed first so that key order and spacing
 * don't matter. The others use a file in a temporary folder named after the process, or push
 * events by hand in place of a device.
 */
#include "native/shell/midi_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace velmora::shell {
namespace {

using Json = nlohmann::json;

TEST(MidiInput, EventsCrossAsBytesWithTheirArrivalAndSystemMessagesStayBehind) {
  const std::vector<MidiEvent> events = {
      {{0x90, 60, 100}, 10.5}, {{0xf8}, 11}, {{0xb3, 11, 90}, 12}, {{}, 13}, {{0x40}, 14}, {{0x80, 60, 0}, 15}};
  // Three of the six events remain: 0xf8 is a system message, the empty one has no status byte,
  // and 0x40 is below 0x80, so it is data without a status.
  EXPECT_EQ(Json::parse(midiEventsJson(events)),
            Json::parse(R"([{"bytes":[144,60,100],"at":10.5},{"bytes":[179,11,90],"at":12},{"bytes":[128,60,0],"at":15}])"));
}

TEST(MidiInput, TheStateNamesThePortsTheChoiceAndTheProblem) {
  // An empty choice or problem comes out as null, not as "".
  const Json none = Json::parse(midiStateJson({}, "", false, ""));
  EXPECT_EQ(none, Json::parse(R"({"ports":[],"chosen":null,"open":false,"problem":null})"));
  const Json one = Json::parse(midiStateJson({{"JACK: sender:out", "JACK", "sender:out"}}, "JACK: sender:out", true, ""));
  EXPECT_EQ(one["ports"][0]["id"], "JACK: sender:out");
  EXPECT_EQ(one["chosen"], "JACK: sender:out");
  EXPECT_EQ(Json::parse(midiStateJson({}, "ALSA: gone", false, "not-found"))["problem"], "not-found");
}

TEST(MidiInput, TheChosenPortIsRememberedAndADamagedFileRemembersNone) {
  const auto folder = std::filesystem::temp_directory_path() / ("velmora-midi-" + std::to_string(::getpid()));
  const std::string file = (folder / "sub" / "midi-input.json").string();
  EXPECT_EQ(readRememberedPort(file), "");
  // Nothing has created "sub" yet, so the write has to make the missing folders itself.
  ASSERT_TRUE(writeRememberedPort(file, "ALSA: Accordion:0"));
  EXPECT_EQ(readRememberedPort(file), "ALSA: Accordion:0");
  // A port of the wrong type, text that doesn't parse, and valid JSON that is no object.
  for (const char* damaged : {"{\"port\": 3}", "not json", "[]"}) {
    std::ofstream(file, std::ios::trunc) << damaged;
    EXPECT_EQ(readRememberedPort(file), "") << damaged;
  }
  std::filesystem::remove_all(folder);
}

TEST(MidiInput, ChoosingAPortThatIsNotThereSaysSoAndIsRemembered) {
  const auto folder = std::filesystem::temp_directory_path() / ("velmora-midi-choose-" + std::to_string(::getpid()));
  const std::string file = (folder / "midi-input.json").string();
  MidiInput input;
  input.setRememberFile(file);
  EXPECT_EQ(input.choose("JACK: nobody:here"), "not-found");
  // The failed choice is still written.
  EXPECT_EQ(readRememberedPort(file), "JACK: nobody:here");
  const Json state = Json::parse(input.stateJson());
  EXPECT_EQ(state["chosen"], "JACK: nobody:here");
  EXPECT_EQ(state["open"], false);
  EXPECT_EQ(input.choose(""), "");
  EXPECT_EQ(readRememberedPort(file), "");
  std::filesystem::remove_all(folder);
}

TEST(MidiInput, QueuedEventsWakeTheWindowOnceUntilDrained) {
  MidiInput input;
  int wakes = 0;
  input.setWake([&] { ++wakes; });
  input.push({{0x90, 60, 1}, 1});
  input.push({{0x80, 60, 0}, 2});
  // The second push finds an event already waiting, so it doesn't wake again; drain() rearms the
  // wake.
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(input.drain().size(), 2u);
  input.push({{0x90, 61, 1}, 3});
  EXPECT_EQ(wakes, 2);
}

}  // namespace
}  // namespace velmora::shell
