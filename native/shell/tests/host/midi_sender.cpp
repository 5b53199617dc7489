// A JACK client with one MIDI output port ("velmora-sender:out") for the
// desktop tests: each line on standard input is a message in hexadecimal
// bytes ("90 3c 64"), sent in the next process cycle; "ready" is printed once
// the port exists. Ends at the end of its input.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

jack_port_t* port = nullptr;
std::mutex mutex;
std::vector<std::vector<unsigned char>> pending;

int process(jack_nframes_t frames, void*) {
  void* buffer = jack_port_get_buffer(port, frames);
  jack_midi_clear_buffer(buffer);
  std::unique_lock lock(mutex, std::try_to_lock);
  if (!lock.owns_lock()) return 0;
  for (const auto& m : pending) jack_midi_event_write(buffer, 0, m.data(), m.size());
  pending.clear();
  return 0;
}

}  // namespace

int main() {
  jack_status_t status;
  jack_client_t* client = jack_client_open("velmora-sender", JackNoStartServer, &status);
  if (!client) {
    std::fprintf(stderr, "midi_sender: no JACK server (status %d)\n", int(status));
    return 1;
  }
  port = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  jack_set_process_callback(client, process, nullptr);
  if (!port || jack_activate(client) != 0) {
    std::fprintf(stderr, "midi_sender: the port could not be made\n");
    return 1;
  }
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::vector<unsigned char> bytes;
    unsigned value;
    while (in >> std::hex >> value) bytes.push_back(static_cast<unsigned char>(value));
    if (bytes.empty()) continue;
    std::lock_guard lock(mutex);
    pending.push_back(bytes);
  }
  jack_client_close(client);
  return 0;
}
