#pragma once
// The MIDI input's messages handed to the page: on the window's thread, in
// batches, and only while the view shows the app's own page.
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace velmora::shell {

// Connects the input to the view and opens the port remembered in `configFolder`.
void connectMidiInput(WebKitWebView* view, const std::string& configFolder);

}  // namespace velmora::shell
