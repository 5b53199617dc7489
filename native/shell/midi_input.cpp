/*
 * Lists the MIDI inputs of the usable back ends, keeps the chosen one open and queues its messages
 * with their arrival time. Messages go from RtMidi through the callback received to push on the
 * MIDI thread, and drain hands the whole batch to another thread. The mutex covers the queue and
 * the wake function; the open port, the choice and the problem text have no lock, so calls that
 * touch them must stay on one thread. setRememberFile has to come before openRemembered, which
 * does nothing without a file name.
 */
#include "native/shell/midi_input.h"

#include <RtMidi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

namespace velmora::shell {

namespace {

using Json = nlohmann::json;

const char* apiName(RtMidi::Api api) {
  switch (api) {
    case RtMidi::LINUX_ALSA:
      return "ALSA";
    case RtMidi::UNIX_JACK:
      return "JACK";
    default:
      return nullptr;
  }
}

// RtMidi reports trouble through this; the program keeps it quiet (a missing sequencer or JACK server is normal).
void quiet(RtMidiError::Type, const std::string&, void*) {}

std::unique_ptr<RtMidiIn> makeInput(RtMidi::Api api) {
  try {
    auto in = std::make_unique<RtMidiIn>(api, "Velmora", 1000);
    in->setErrorCallback(quiet, nullptr);
    return in;
  } catch (const RtMidiError&) {
    return nullptr;
  }
}

// Back ends for which apiName gives null are dropped here, so ports and choose can build strings
// from the name without a null check.
std::vector<RtMidi::Api> usableApis() {
  std::vector<RtMidi::Api> apis;
  RtMidi::getCompiledApi(apis);
  std::vector<RtMidi::Api> out;
  for (RtMidi::Api a : apis)
    if (apiName(a)) out.push_back(a);
  return out;
}

void received(double, std::vector<unsigned char>* message, void* self) {
  if (!message || message->empty()) return;
  static_cast<MidiInput*>(self)->push(MidiEvent{std::vector<uint8_t>(message->begin(), message->end()), midiClockMs()});
}

}  // namespace

struct MidiInput::Open {
  std::unique_ptr<RtMidiIn> in;
};

// One client a back end for listing, kept between lists: under JACK every client opened and closed again
// is a change of the graph that the server and every patchbay must follow.
struct MidiInput::Probes {
  std::map<RtMidi::Api, std::unique_ptr<RtMidiIn>> byApi;
};

double midiClockMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string midiStateJson(const std::vector<MidiPort>& ports, const std::string& chosen, bool open,
                          const std::string& problem) {
  Json list = Json::array();
  for (const MidiPort& p : ports) list.push_back({{"id", p.id}, {"api", p.api}, {"name", p.name}});
  Json out{{"ports", list}, {"chosen", chosen.empty() ? Json(nullptr) : Json(chosen)}, {"open", open},
           {"problem", problem.empty() ? Json(nullptr) : Json(problem)}};
  // A port name need not be valid UTF-8, and a plain dump would throw on it; this handler puts the
  // replacement character in place of the bad bytes.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string midiEventsJson(const std::vector<MidiEvent>& events) {
  Json list = Json::array();
  for (const MidiEvent& e : events) {
    // Only messages that start with a status byte from 0x80 to 0xef pass: 0x90 0x3c 0x64 becomes
    // [144,60,100], while 0xf8 is skipped. The empty test must come first, as the others read byte
    // 0.
    if (e.bytes.empty() || e.bytes[0] >= 0xf0 || e.bytes[0] < 0x80) continue;
    list.push_back({{"bytes", e.bytes}, {"at", e.at}});
  }
  return list.dump();
}

std::string readRememberedPort(const std::string& file) {
  std::ifstream in(file);
  if (!in) return "";
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, broken text gives a discarded value, which is not an object and so ends
  // as "".
  Json v = Json::parse(text.str(), nullptr, false);
  if (!v.is_object()) return "";
  auto port = v.find("port");
  return port != v.end() && port->is_string() ? port->get<std::string>() : "";
}

bool writeRememberedPort(const std::string& file, const std::string& id) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  const std::string temp = file + ".part";
  {
    std::ofstream out(temp, std::ios::trunc);
    if (!out) return false;
    out << Json{{"port", id}}.dump() << "\n";
    if (!out) return false;
  }
  // The block above has closed the stream, so its buffer is written out before the new file takes
  // the old one's place.
  std::filesystem::rename(temp, file, ec);
  return !ec;
}

MidiInput::MidiInput() = default;

MidiInput::~MidiInput() {
  // Members are destroyed in reverse order, so the queue and mutex would go before open_; closing
  // here stops the callback from pushing into them.
  if (open_ && open_->in) open_->in->closePort();
}

std::vector<MidiPort> MidiInput::ports() {
  std::vector<MidiPort> out;
  if (!probes_) probes_ = std::make_unique<Probes>();
  for (RtMidi::Api api : usableApis()) {
    std::unique_ptr<RtMidiIn>& probe = probes_->byApi[api];
    if (!probe) probe = makeInput(api);
    if (!probe) continue;
    const unsigned count = probe->getPortCount();
    // No ports may also be a server that went away: the next list asks with a new client.
    if (count == 0) probe.reset();
    // With a count of 0 the probe is already reset, and the loop then makes no round that would
    // use it.
    for (unsigned i = 0; i < count; ++i) {
      std::string name = probe->getPortName(i);
      if (name.empty()) continue;
      out.push_back({std::string(apiName(api)) + ": " + name, apiName(api), name});
    }
  }
  return out;
}

// The old port is closed and the choice stored before the search, so an absent port still shows as
// chosen, with the problem "not-found".
std::string MidiInput::choose(const std::string& id) {
  if (open_ && open_->in) open_->in->closePort();
  open_.reset();
  chosen_ = id;
  problem_.clear();
  if (!rememberFile_.empty()) writeRememberedPort(rememberFile_, id);
  if (id.empty()) return "";
  for (RtMidi::Api api : usableApis()) {
    const std::string prefix = std::string(apiName(api)) + ": ";
    if (id.rfind(prefix, 0) != 0) continue;
    // For "JACK: synth:out" the prefix has 6 characters and the name is "synth:out"; where two
    // ports share a name, the first is taken.
    const std::string name = id.substr(prefix.size());
    std::unique_ptr<RtMidiIn> in = makeInput(api);
    if (!in) break;
    const unsigned count = in->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      if (in->getPortName(i) != name) continue;
      try {
        in->ignoreTypes(true, true, true);
        in->setCallback(received, this);
        in->openPort(i, "Velmora input");
      } catch (const RtMidiError& e) {
        problem_ = e.getMessage();
        return problem_;
      }
      open_ = std::make_unique<Open>();
      open_->in = std::move(in);
      return "";
    }
    break;
  }
  problem_ = "not-found";
  return problem_;
}

void MidiInput::openRemembered() {
  if (rememberFile_.empty()) return;
  const std::string id = readRememberedPort(rememberFile_);
  if (id.empty()) return;
  const std::string file = rememberFile_;
  rememberFile_.clear();  // opening does not write the file again
  choose(id);
  rememberFile_ = file;
}

std::string MidiInput::stateJson() {
  return midiStateJson(ports(), chosen_, open_ != nullptr, problem_);
}

void MidiInput::setRememberFile(std::string file) {
  rememberFile_ = std::move(file);
}

void MidiInput::setWake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

std::vector<MidiEvent> MidiInput::drain() {
  std::lock_guard lock(mutex_);
  std::vector<MidiEvent> out;
  // Leaves the queue empty, which makes the next push call wake again.
  out.swap(queue_);
  return out;
}

void MidiInput::push(MidiEvent event) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    const bool first = queue_.empty();
    // A page that does not drain (no window) keeps at most the last few thousand messages.
    if (queue_.size() >= 4096) queue_.erase(queue_.begin());
    queue_.push_back(std::move(event));
    // Three events pushed before a drain cause one wake. The function is copied under the lock and
    // called after it, since a wake that drained at once would otherwise lock the same mutex
    // twice.
    if (first) wake = wake_;
  }
  if (wake) wake();
}

MidiInput& midiInput() {
  static MidiInput input;
  return input;
}

}  // namespace velmora::shell
