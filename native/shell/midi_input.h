#pragma once
// MIDI input from an instrument: the input ports of every MIDI system the
// program was built with (ALSA's sequencer, JACK), the one the user chose
// (remembered in a small file between runs), and the messages that arrive
// on it, queued for the window to hand to the page.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::shell {

struct MidiPort {
  std::string id;    // "JACK: client:port" — the system's name, a colon, the port's name
  std::string api;   // "ALSA" or "JACK"
  std::string name;  // the port as the system names it
};

struct MidiEvent {
  std::vector<uint8_t> bytes;
  double at = 0;  // arrival, in ms since the epoch (midiClockMs), comparable with the page's timeOrigin + now()
};

double midiClockMs();

// The JSON the page gets for a state of the input: {"ports": [{id, api, name}], "chosen": id or null,
// "open": bool, "problem": text or null}.
std::string midiStateJson(const std::vector<MidiPort>& ports, const std::string& chosen, bool open,
                          const std::string& problem);
// The JSON of a batch of events: [{"bytes": [..], "at": ms}, ...]; messages the page does not use
// (system messages, clock) are left out.
std::string midiEventsJson(const std::vector<MidiEvent>& events);

// The remembered port in its file (a JSON object {"port": id}); "" when there is none or it cannot be read.
std::string readRememberedPort(const std::string& file);
bool writeRememberedPort(const std::string& file, const std::string& id);

class MidiInput {
 public:
  MidiInput();
  ~MidiInput();
  MidiInput(const MidiInput&) = delete;
  MidiInput& operator=(const MidiInput&) = delete;

  std::vector<MidiPort> ports();
  // Opens the port (closing the one open); "" closes. The choice is remembered even when the port is not there now.
  // Answers the problem text, or "" when it opened (or was closed).
  std::string choose(const std::string& id);
  // Opens the remembered port, if any and present.
  void openRemembered();
  // The state as JSON (midiStateJson), listing the ports afresh.
  std::string stateJson();

  void setRememberFile(std::string file);
  // Called on the MIDI system's thread whenever events were queued (and the queue was empty before).
  void setWake(std::function<void()> wake);
  std::vector<MidiEvent> drain();
  void push(MidiEvent event);

 private:
  struct Open;
  std::unique_ptr<Open> open_;
  struct Probes;
  std::unique_ptr<Probes> probes_;
  std::string chosen_;
  std::string problem_;
  std::string rememberFile_;
  std::mutex mutex_;
  std::vector<MidiEvent> queue_;
  std::function<void()> wake_;
};

MidiInput& midiInput();

}  // namespace velmora::shell
