/*
 * Carries queued MIDI messages to the page: the wake function schedules deliver on the main loop,
 * and deliver drains the queue and runs a script.
 */
#include "native/shell/midi_view.h"

#include <webkit2/webkit2.h>

#include <filesystem>

#include "native/shell/midi_input.h"
#include "native/shell/navigation.h"

namespace velmora::shell {

namespace {

GWeakRef shownView;

// On the window's thread: everything queued goes to the page as one "velmora-midi" event.
gboolean deliver(gpointer) {
  // Drained before the checks, so messages that arrive without a view or app page are dropped, not
  // delivered late.
  std::vector<MidiEvent> events = midiInput().drain();
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&shownView));
  if (!view) return G_SOURCE_REMOVE;
  const char* uri = webkit_web_view_get_uri(view);
  if (!events.empty() && uri && isAppUri(uri)) {
    const std::string script = "window.dispatchEvent(new CustomEvent(\"velmora-midi\", { detail: " +
                               midiEventsJson(events) + " }));";
    webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
  // g_weak_ref_get gave a strong reference, which must be released.
  g_object_unref(view);
  return G_SOURCE_REMOVE;
}

}  // namespace

void connectMidiInput(WebKitWebView* view, const std::string& configFolder) {
  g_weak_ref_init(&shownView, view);
  // Runs on the MIDI thread, where g_idle_add_full may be called; set before the port opens, so
  // early messages wake the loop.
  midiInput().setWake([] { g_idle_add_full(G_PRIORITY_HIGH, deliver, nullptr, nullptr); });
  midiInput().setRememberFile((std::filesystem::path(configFolder) / "midi-input.json").string());
  midiInput().openRemembered();
}

}  // namespace velmora::shell
