/*
 * Connects GTK and WebKit signals to small handlers that keep a window and its web view in step.
 * The handlers get the addresses of the caller's CloseGuard and ChildWindows, not copies, so both
 * must outlive the signals connected to them. A close request is refused while the guard's flag is
 * set and handed to the page as a DOM event. closeWindow then destroys the window directly, which
 * emits no "delete-event" and so does not ask again.
 */
#include "native/shell/window_behaviour.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "native/shell/desktop_window.h"
#include "native/shell/navigation.h"

namespace velmora::shell {

namespace {

constexpr int kChildWidth = 760;
constexpr int kChildHeight = 820;

void titleChanged(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  // The title can be null or empty, for instance before the page has loaded; both fall back to
  // kTitle.
  gtk_window_set_title(GTK_WINDOW(window), title && *title ? title : kTitle);
}

gboolean closeRequested(GtkWidget*, GdkEvent*, gpointer data) {
  auto& guard = *static_cast<CloseGuard*>(data);
  // FALSE lets GTK go on to destroy the window; TRUE below stops it.
  if (!guard.edited) return FALSE;
  webkit_web_view_evaluate_javascript(guard.view, "window.dispatchEvent(new Event('velmora-close-request'))", -1,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return TRUE;
}

// A dead page cannot answer the close event, so a flag left set would keep the window from
// closing.
void pageProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<CloseGuard*>(data)->edited = false;
}

void showChild(WebKitWebView* child, gpointer parent) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_default_size(window, kChildWidth, kChildHeight);
  gtk_window_set_transient_for(window, GTK_WINDOW(parent));
  gtk_window_set_destroy_with_parent(window, TRUE);
  gtk_window_set_title(window, kTitle);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(child));
  followPageTitle(window, child);
  // Swapped, so the handler destroys the window rather than the view that emitted "close".
  g_signal_connect_swapped(child, "close", G_CALLBACK(gtk_widget_destroy), window);
  gtk_widget_show_all(GTK_WIDGET(window));
}

// Called only once the navigation policy has let the window open: the
// child follows the policy of a text's window and gets no bridge (no one
// answers its messages).
GtkWidget* newWindowRequested(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto& children = *static_cast<ChildWindows*>(data);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // Returning null makes WebKit open nothing.
  if (!uri || judgeNavigation({uri, true, true, true}).kind != NavigationVerdict::Kind::OpenTextWindow) return nullptr;
  // WebKit requires the view returned from "create" to be related to the one that asked.
  GtkWidget* child = webkit_web_view_new_with_related_view(view);
  g_signal_connect(child, "ready-to-show", G_CALLBACK(showChild), children.parent);
  g_signal_connect(child, "decide-policy", children.decidePolicy, children.policyData);
  return child;
}

}  // namespace

void preferDarkTheme() {
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

void followPageTitle(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect(view, "notify::title", G_CALLBACK(titleChanged), window);
}

void guardClose(CloseGuard& guard) {
  g_signal_connect(guard.window, "delete-event", G_CALLBACK(closeRequested), &guard);
  g_signal_connect(guard.view, "web-process-terminated", G_CALLBACK(pageProcessGone), &guard);
}

void closeWindow(GtkWindow* window) {
  // Runs from the main loop, after the current handler has returned; the reference keeps the
  // window object valid until then.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer w) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(w));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(window), g_object_unref);
}

void openChildWindows(WebKitWebView* view, ChildWindows& children) {
  g_signal_connect(view, "create", G_CALLBACK(newWindowRequested), &children);
}

}  // namespace velmora::shell
