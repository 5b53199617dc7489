// The desktop program: one GTK window holding a WebKitGTK web view that shows
// the interface from the files stored in the program, and the bridge over
// which the page calls the command table, the file dialogs and the opener.
#include "native/shell/desktop.h"

#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <span>

#include "native/shell/assets.h"
#include "native/shell/autosave.h"
#include "native/shell/blobs.h"
#include "native/shell/commands.h"
#include "native/shell/desktop_window.h"
#include "native/shell/file_commands.h"
#include "native/shell/midi_view.h"
#include "native/lilypond/sandbox.h"
#include "native/shell/navigation.h"
#include "native/shell/piece_stream.h"
#include "native/shell/page/page_messages.h"
#include "native/shell/window_behaviour.h"
#include "native/shell/wire.h"

namespace velmora::shell {

// The page extension's library (page/), embedded at build time.
std::span<const uint8_t> pageExtensionBytes();

// What the window's bridge keeps between messages: the bytes in transit.
struct BridgeState : std::enable_shared_from_this<BridgeState> {
  static constexpr std::chrono::seconds kBlobLifetime{60};
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  BlobStore downloads{kBlobLifetime};  // results of bytes, for the page to fetch
  BlobStore uploads{kBlobLifetime};    // bytes the page sent, for a command to take
  CloseGuard close;                    // whether closing asks the page first
  ChildWindows children;               // the licence texts' windows
  // Tasks the page named when it started them, so that it can cancel them.
  std::map<std::string, std::shared_ptr<lilypond::Cancellation>> tasks;

  std::shared_ptr<lilypond::Cancellation> taskStarted(const std::string& name) {
    auto cancellation = std::make_shared<lilypond::Cancellation>();
    if (!name.empty()) tasks[name] = cancellation;
    return cancellation;
  }
  void taskEnded(const std::string& name, const std::shared_ptr<lilypond::Cancellation>& cancellation) {
    auto it = tasks.find(name);
    if (it != tasks.end() && it->second == cancellation) tasks.erase(it);
  }
  void cancelTask(const std::string& name) {
    auto it = tasks.find(name);
    if (it != tasks.end()) it->second->cancel();
  }
};

namespace {

constexpr const char* kScheme = "velmora";
constexpr std::string_view kOrigin = "velmora://app";
constexpr const char* kStartPage = "velmora://app/index.html";

// ---------------------------------------------------------------- blobs

// Forgets, once their time is up, the bytes that were never collected.
void scheduleSweep(BridgeState& bridge) {
  auto* weak = new std::weak_ptr<BridgeState>(bridge.weak_from_this());
  const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(BridgeState::kBlobLifetime) +
                     std::chrono::milliseconds(100);
  g_timeout_add_full(
      G_PRIORITY_LOW, guint(delay.count()),
      [](gpointer p) -> gboolean {
        if (auto b = static_cast<std::weak_ptr<BridgeState>*>(p)->lock()) {
          b->downloads.dropExpired();
          b->uploads.dropExpired();
        }
        return G_SOURCE_REMOVE;
      },
      weak, [](gpointer p) { delete static_cast<std::weak_ptr<BridgeState>*>(p); });
}

std::optional<std::string> keepBlob(BridgeState& bridge, BlobStore& store, Bytes bytes) {
  std::optional<std::string> token = store.put(std::move(bytes));
  if (token) scheduleSweep(bridge);
  return token;
}

constexpr const char* kNoToken = "failed: no random source for a blob token";
constexpr const char* kNotOwnPage = "not the app's own page";

// ---------------------------------------------------------------- replies

// Answers one bridge message once, from any point on the main thread.
class Reply {
 public:
  explicit Reply(WebKitUserMessage* message) : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}
  ~Reply() { g_object_unref(message_); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  void answer(const std::string& json) {
    GBytes* bytes = g_bytes_new(json.data(), json.size());
    GVariant* text = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
    g_bytes_unref(bytes);
    webkit_user_message_send_reply(message_, webkit_user_message_new(page::kAnswer, text));
  }
  void ok(const std::string& resultJson) { answer(okAnswer(resultJson)); }
  void fail(const std::string& failure) { answer(failureAnswer(failure)); }
  // A byte result waits under a token for the page to fetch it: a long
  // answer text is copied several times on its way into the page.
  void answer(CommandResult result, BridgeState& bridge) {
    if (!result.ok()) return fail(result.failure().message);
    if (!result->bytes) return ok(result->json);
    std::optional<std::string> token = keepBlob(bridge, bridge.downloads, std::move(*result->bytes));
    if (!token) return fail(kNoToken);
    answer(blobAnswer(*token));
  }

 private:
  WebKitUserMessage* message_;
};

// ---------------------------------------------------------------- tasks

struct TaskJob {
  const Command* command;
  BridgeMessage message;
  std::unique_ptr<Reply> reply;
  std::shared_ptr<BridgeState> bridge;
  std::optional<CommandResult> result;
  std::string name;  // under which the page may cancel it ("" for none)
};

void runTaskInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<TaskJob*>(data);
  job->result = runCommand(*job->command, job->message);
  g_task_return_boolean(task, TRUE);
}

void taskDone(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<TaskJob*>(g_task_get_task_data(G_TASK(result)));
  job->bridge->taskEnded(job->name, job->message.cancellation);
  job->reply->answer(job->result ? std::move(*job->result) : CommandResult(Failure{"", "failed: the task did not run"}),
                     *job->bridge);
}

// The command runs on GLib's worker pool; its answer comes back to the main loop.
void startTask(const Command& command, BridgeMessage message, std::unique_ptr<Reply> reply, BridgeState& bridge) {
  auto name = message.fields.find("task");
  std::string taskName = name != message.fields.end() && name->is_string() ? name->get<std::string>() : "";
  message.cancellation = bridge.taskStarted(taskName);
  auto* job = new TaskJob{&command, std::move(message), std::move(reply), bridge.shared_from_this(), std::nullopt,
                          std::move(taskName)};
  GTask* task = g_task_new(nullptr, nullptr, taskDone, nullptr);
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<TaskJob*>(p); });
  g_task_run_in_thread(task, runTaskInThread);
  g_object_unref(task);
}

// ---------------------------------------------------------------- dialogs

struct DialogJob {
  GtkFileChooserNative* chooser;
  std::unique_ptr<Reply> reply;
  bool multiple;
};

void addFilters(GtkFileChooser* chooser, const Json& options) {
  auto filters = options.find("filters");
  if (filters == options.end() || !filters->is_array()) return;
  for (const Json& f : *filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    auto name = f.find("name");
    if (name != f.end() && name->is_string()) gtk_file_filter_set_name(filter, name->get_ref<const std::string&>().c_str());
    auto extensions = f.find("extensions");
    if (extensions != f.end() && extensions->is_array())
      for (const Json& e : *extensions)
        if (e.is_string()) {
          // Patterns match without regard to case, as users name files.
          std::string pattern = "*.";
          for (char c : e.get_ref<const std::string&>()) {
            if (g_ascii_isalpha(c)) pattern += std::string("[") + g_ascii_tolower(c) + g_ascii_toupper(c) + "]";
            else pattern += c;
          }
          gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

std::string optionText(const Json& options, const char* key) {
  auto it = options.find(key);
  return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool optionFlag(const Json& options, const char* key) {
  auto it = options.find(key);
  return it != options.end() && it->is_boolean() && it->get<bool>();
}

void dialogResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
  if (response != GTK_RESPONSE_ACCEPT) {
    job->reply->ok("null");
  } else {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    Json paths = Json::array();
    for (GSList* f = files; f; f = f->next) {
      paths.push_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
    const auto dump = [](const Json& j) { return j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace); };
    if (paths.empty()) job->reply->ok("null");
    else job->reply->ok(job->multiple ? dump(paths) : dump(paths[0]));
  }
  g_object_unref(job->chooser);
}

void showDialog(GtkWindow* window, bool save, const Json& options, std::unique_ptr<Reply> reply) {
  const bool directory = !save && optionFlag(options, "directory");
  const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = optionText(options, "title");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), window, action,
                                                              nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  const bool multiple = !save && optionFlag(options, "multiple");
  gtk_file_chooser_set_select_multiple(fc, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  addFilters(fc, options);
  std::string defaultPath = optionText(options, "defaultPath");
  std::error_code noFolder;
  if (!save && !defaultPath.empty() && std::filesystem::is_directory(defaultPath, noFolder)) {
    gtk_file_chooser_set_current_folder(fc, defaultPath.c_str());  // the project's folder
  } else if (!defaultPath.empty()) {
    std::filesystem::path p(defaultPath);
    if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path()))
      gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
    if (save) gtk_file_chooser_set_current_name(fc, p.filename().c_str());
  }
  auto* job = new DialogJob{chooser, std::move(reply), multiple};
  g_signal_connect(chooser, "response", G_CALLBACK(dialogResponse), job);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// ---------------------------------------------------------------- opener

// Hands a web or mail address to the system's browser; the failure text, or none.
std::optional<std::string> showInBrowser(GtkWindow* window, const std::string& url) {
#ifdef VELMORA_TEST_HOOKS
  // Tests note what would open instead of starting a browser.
  if (const char* log = std::getenv("VELMORA_TEST_OPENED")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\n", url.c_str());
      std::fclose(f);
    }
    return std::nullopt;
  }
#endif
  GError* error = nullptr;
  if (gtk_show_uri_on_window(window, url.c_str(), GDK_CURRENT_TIME, &error)) return std::nullopt;
  std::string text = error ? error->message : "failed";
  g_clear_error(&error);
  return text;
}

// Only web and mail addresses go to the system's handler: a page must not
// be able to open local files or start programs through it.
void openUrl(GtkWindow* window, const std::string& url, Reply& reply) {
  if (!isBrowserUri(url)) return reply.fail("bad-url");
  if (std::optional<std::string> error = showInBrowser(window, url)) return reply.fail("failed: " + *error);
  reply.ok("null");
}

// ---------------------------------------------------------------- drops

void askPageToOpen(WebKitWebView* view, const std::string& path);

// What is dragged onto the window from elsewhere never reaches the page:
// WebKit would load a dropped address in the view. A dropped file becomes a
// request to open it, an event the page hears; anything else is refused.
// Drags that start in the page itself are WebKit's to handle.
bool fromOutside(GdkDragContext* context, GtkWidget* view) { return gtk_drag_get_source_widget(context) != view; }

bool offersUris(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == gdk_atom_intern_static_string("text/uri-list")) return true;
  return false;
}

gboolean dragMotion(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!fromOutside(context, view)) return FALSE;
  g_signal_stop_emission_by_name(view, "drag-motion");
  gdk_drag_status(context, offersUris(context) ? GDK_ACTION_COPY : GdkDragAction(0), time);
  return TRUE;
}

void dragLeave(GtkWidget* view, GdkDragContext* context, guint, gpointer) {
  if (fromOutside(context, view)) g_signal_stop_emission_by_name(view, "drag-leave");
}

gboolean dragDrop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!fromOutside(context, view)) return FALSE;
  g_signal_stop_emission_by_name(view, "drag-drop");
  if (offersUris(context)) gtk_drag_get_data(view, context, gdk_atom_intern_static_string("text/uri-list"), time);
  else gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

void dragDataReceived(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                      gpointer) {
  if (!fromOutside(context, view)) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(data)) {
    for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
    g_strfreev(list);
  }
  std::optional<std::string> file = firstDroppedFile(uris);
  if (file) askPageToOpen(WEBKIT_WEB_VIEW(view), *file);
  gtk_drag_finish(context, file.has_value(), FALSE, time);
}

// The page takes a dropped file as a request to open it.
void askPageToOpen(WebKitWebView* view, const std::string& path) {
  const std::string script = "window.dispatchEvent(new CustomEvent(\"velmora-open\", { detail: " +
                             Json(path).dump(-1, ' ', true, nlohmann::detail::error_handler_t::replace) + " }));";
  webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

// ---------------------------------------------------------------- navigation

// The editor's view stays on the app's own page, a text's window on the
// app's texts (navigation.h).
gboolean decideFor(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, BridgeState& bridge, bool textWindow) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    const char* uri = webkit_uri_response_get_uri(response);
    if (uri && (textWindow ? isAppTextUri(uri) : isAppUri(uri))) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const NavigationRequest request{uri ? uri : "", type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                                  bool(webkit_navigation_action_is_user_gesture(action)),
                                  webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED};
  const NavigationVerdict verdict = textWindow ? judgeTextWindowNavigation(request) : judgeNavigation(request);
  switch (verdict.kind) {
    case NavigationVerdict::Kind::Allow:
      webkit_policy_decision_use(decision);
      return TRUE;
    case NavigationVerdict::Kind::OpenInBrowser:
      showInBrowser(bridge.window, verdict.target);
      break;
    case NavigationVerdict::Kind::OpenTextWindow:
      webkit_policy_decision_use(decision);  // the view's "create" gives it a window (window_behaviour.h)
      return TRUE;
    case NavigationVerdict::Kind::Refuse:
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  return decideFor(decision, type, *static_cast<BridgeState*>(data), false);
}

gboolean decideTextWindowPolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer data) {
  return decideFor(decision, type, *static_cast<BridgeState*>(data), true);
}

// ---------------------------------------------------------------- bridge

// One message of the app's page; the reply may come later (dialogs, tasks).
void handleMessage(BridgeState& bridge, std::string_view text, std::unique_ptr<Reply> reply) {
  Result<BridgeMessage> message = parseBridgeMessage(text);
  if (!message.ok()) return reply->fail(message.failure().message);
  const std::string& op = message->op;
  if (op == "invoke") {
    Result<const Command*> command = checkInvocation(*message, bridge.uploads);
    if (!command.ok()) reply->fail(command.failure().message);
    else if ((*command)->mode == RunMode::AtOnce) reply->answer(runCommand(**command, *message), bridge);
    else startTask(**command, std::move(*message), std::move(reply), bridge);
  } else if (op == "cancel") {
    // Stops the task started under this name, if it still runs.
    auto task = message->fields.find("task");
    if (task != message->fields.end() && task->is_string()) bridge.cancelTask(task->get<std::string>());
    reply->ok("null");
  } else if (op == "dialog.open" || op == "dialog.save") {
    auto options = message->fields.find("options");
    showDialog(bridge.window, op == "dialog.save",
               options != message->fields.end() && options->is_object() ? *options : Json::object(), std::move(reply));
  } else if (op == "window.edited") {
    // While the page has unsaved changes, closing the window asks it first.
    auto edited = message->fields.find("edited");
    bridge.close.edited = edited != message->fields.end() && edited->is_boolean() && edited->get<bool>();
    reply->ok("null");
  } else if (op == "window.close") {
    reply->ok("null");
    closeWindow(bridge.window);
  } else if (op == "opener.openUrl") {
    auto url = message->fields.find("url");
    if (url == message->fields.end() || !url->is_string()) reply->fail("bad-url");
    else openUrl(bridge.window, url->get<std::string>(), *reply);
  } else {
    reply->fail("the bridge has no operation " + op);
  }
}

// ---------------------------------------------------------------- app URLs

// WebKit reads an answer's stream 8 kB at a time and sends each read to the
// page's process as a message; a message over 4 kB travels in a shared-memory
// file of its own, made, mapped on both sides and unmapped again. Reads of at
// most this many bytes go inside their message: the 2.4 MB the page loads as
// it starts (the interface's script, the engine) then cost no such files
// instead of about 300.
constexpr gsize kInlinePiece = 3968;

// `once`: the answer holds for this request only (a blob, a refusal); the
// app's own files are read in pieces that fit in a message.
void respond(WebKitURISchemeRequest* request, unsigned status, const char* reason, const std::string& contentType,
             Bytes body, bool once) {
  auto* kept = new Bytes(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(kept->data(), kept->size(), [](gpointer p) { delete static_cast<Bytes*>(p); },
                                             kept);
  GInputStream* stream = once ? g_memory_input_stream_new_from_bytes(bytes) : newPieceStream(bytes, kInlinePiece);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
  webkit_uri_scheme_response_set_status(response, status, reason);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "Content-Type", contentType.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kOrigin).c_str());
  if (once) soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void refuse(WebKitURISchemeRequest* request, unsigned status, const char* reason, const std::string& why) {
  respond(request, status, reason, "text/plain; charset=utf-8", Bytes(why.begin(), why.end()), true);
}

// Blob URLs serve only the app's own page, in the window's own view. Where
// the request names where it comes from (Origin, Referer), that is the app;
// an upload must name it.
bool fromOwnPage(WebKitURISchemeRequest* request, const BridgeState& bridge, bool mustName) {
  const std::string ownPage = std::string(kOrigin) + "/";
  const auto ours = [&](std::string_view from) { return from == kOrigin || startsWith(from, ownPage); };
  if (webkit_uri_scheme_request_get_web_view(request) != bridge.view) return false;
  const char* page = webkit_web_view_get_uri(bridge.view);
  if (!page || !ours(page)) return false;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const char* referer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  if ((origin && !ours(origin)) || (referer && !ours(referer))) return false;
  return origin || referer || !mustName;
}

// The bytes the page sends to "/blob", read in pieces as they arrive.
struct Upload {
  static constexpr size_t kPiece = size_t(1) << 20;
  static constexpr size_t kMost = size_t(1) << 30;
  WebKitURISchemeRequest* request;
  GInputStream* body;
  std::shared_ptr<BridgeState> bridge;
  Bytes bytes;
  size_t filled = 0;
  ~Upload() {
    g_object_unref(body);
    g_object_unref(request);
  }
  void readPiece() {
    bytes.resize(filled + kPiece);
    g_input_stream_read_async(body, bytes.data() + filled, kPiece, G_PRIORITY_DEFAULT, nullptr, pieceRead, this);
  }
  static void pieceRead(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Upload> upload(static_cast<Upload*>(data));
    GError* error = nullptr;
    gssize n = g_input_stream_read_finish(upload->body, result, &error);
    if (n < 0) {
      std::string why = error ? error->message : "the body could not be read";
      g_clear_error(&error);
      return refuse(upload->request, 400, "Bad Request", why);
    }
    upload->filled += size_t(n);
    if (upload->filled > kMost) return refuse(upload->request, 413, "Payload Too Large", "too many bytes");
    if (n > 0) return upload.release()->readPiece();
    upload->bytes.resize(upload->filled);
    upload->finish(std::move(upload->bytes));
  }
  void finish(Bytes sent) {
    std::optional<std::string> token = keepBlob(*bridge, bridge->uploads, std::move(sent));
    if (!token) return refuse(request, 500, "Internal Server Error", kNoToken);
    respond(request, 200, "OK", "text/plain; charset=utf-8", Bytes(token->begin(), token->end()), true);
  }
};

// POST "/blob": keeps the request's body, answering its token.
// GET "/blob/TOKEN": hands out (once) the bytes of a result.
void serveBlob(WebKitURISchemeRequest* request, BridgeState& bridge, std::string_view path) {
  const std::string method = webkit_uri_scheme_request_get_http_method(request);
  const bool upload = path == "/blob";
  if (method != (upload ? "POST" : "GET")) return refuse(request, 405, "Method Not Allowed", method + " " + std::string(path));
  if (!fromOwnPage(request, bridge, upload)) return refuse(request, 403, "Forbidden", kNotOwnPage);
  if (!upload) {
    std::optional<std::string> token = blobTokenOfPath(path);
    std::optional<Bytes> bytes = token ? bridge.downloads.take(*token) : std::nullopt;
    if (!bytes) return refuse(request, 404, "Not Found", kNoBlob);
    return respond(request, 200, "OK", "application/octet-stream", std::move(*bytes), true);
  }
  auto* reading = new Upload{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), webkit_uri_scheme_request_get_http_body(request),
                             bridge.shared_from_this(), {}, 0};
  if (!reading->body) {  // nothing sent: zero bytes
    std::unique_ptr<Upload> empty(reading);
    empty->body = g_memory_input_stream_new();
    return empty->finish({});
  }
  reading->readPiece();
}

// A stored file being decompressed on the worker pool: the page asks for
// several at once as it starts (its scripts, the engine), and the window's
// thread stays free for them and for itself meanwhile.
struct AssetJob {
  WebKitURISchemeRequest* request;
  std::string path;
  std::optional<ServedAsset> asset;
  ~AssetJob() { g_object_unref(request); }
};

void loadAssetInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<AssetJob*>(data);
  job->asset = loadAsset(job->path);
  g_task_return_boolean(task, TRUE);
}

void assetLoaded(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<AssetJob*>(g_task_get_task_data(G_TASK(result)));
  if (!job->asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset %s", job->path.c_str());
    webkit_uri_scheme_request_finish_error(job->request, error);
    g_error_free(error);
    return;
  }
  respond(job->request, 200, "OK", job->asset->mimeType, std::move(job->asset->body), false);
}

void serveRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto& bridge = *static_cast<BridgeState*>(data);
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (path == "/blob" || startsWith(path, "/blob/")) return serveBlob(request, bridge, path);
  auto* job = new AssetJob{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), std::string(path), std::nullopt};
  GTask* task = g_task_new(nullptr, nullptr, assetLoaded, nullptr);
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<AssetJob*>(p); });
  g_task_run_in_thread(task, loadAssetInThread);
  g_object_unref(task);
}

// ---------------------------------------------------------------- page extension

// The bytes of a result, handed to the page extension as a memory file.
WebKitUserMessage* blobMessage(BridgeState& bridge, const std::string& token) {
  const auto refused = [](const char* why) { return webkit_user_message_new(page::kRefused, g_variant_new_string(why)); };
  std::optional<Bytes> bytes = isBlobToken(token) ? bridge.downloads.take(token) : std::nullopt;
  if (!bytes) return refused(kNoBlob);
  int fd = ::memfd_create("velmora-blob", MFD_CLOEXEC);
  Result<bool> written = fd < 0 ? Result<bool>(Failure{"", std::strerror(errno)}) : writeAll(fd, *bytes);
  if (!written.ok()) {
    if (fd >= 0) ::close(fd);
    return refused(("failed: " + written.failure().message).c_str());
  }
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(page::kBlob, nullptr, fds);
  g_object_unref(fds);
  return message;
}

// Bytes the page extension sent in a memory file, kept under a new token.
// Tens of megabytes (a project on its way to the library) take long enough
// to read that the window would stall: they are read on the worker pool and
// the page is answered once they are kept.
struct BlobReceipt {
  WebKitUserMessage* sent;
  int fd;
  std::shared_ptr<BridgeState> bridge;
  std::optional<Result<Bytes>> bytes;
};

WebKitUserMessage* refusedMessage(const std::string& why) {
  return webkit_user_message_new(page::kRefused, g_variant_new_string(why.c_str()));
}

void readReceiptInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* receipt = static_cast<BlobReceipt*>(data);
  receipt->bytes = ::lseek(receipt->fd, 0, SEEK_SET) != 0 ? Result<Bytes>(Failure{"", "no bytes were sent"})
                                                           : readAll(receipt->fd);
  g_task_return_boolean(task, TRUE);
}

void receiptRead(GObject*, GAsyncResult* result, gpointer) {
  auto* receipt = static_cast<BlobReceipt*>(g_task_get_task_data(G_TASK(result)));
  WebKitUserMessage* answer = nullptr;
  if (!receipt->bytes || !receipt->bytes->ok()) {
    answer = refusedMessage("failed: " + (receipt->bytes ? receipt->bytes->failure().message : std::string("not read")));
  } else if (std::optional<std::string> token =
                 keepBlob(*receipt->bridge, receipt->bridge->uploads, std::move(**receipt->bytes))) {
    answer = webkit_user_message_new(page::kToken, g_variant_new_string(token->c_str()));
  } else {
    answer = refusedMessage(kNoToken);
  }
  webkit_user_message_send_reply(receipt->sent, answer);
}

void receiveBlob(BridgeState& bridge, WebKitUserMessage* sent) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(sent);
  int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  if (fd < 0) return webkit_user_message_send_reply(sent, refusedMessage("failed: no bytes were sent"));
  auto* receipt = new BlobReceipt{WEBKIT_USER_MESSAGE(g_object_ref(sent)), fd, bridge.shared_from_this(), std::nullopt};
  GTask* task = g_task_new(nullptr, nullptr, receiptRead, nullptr);
  g_task_set_task_data(task, receipt, [](gpointer p) {
    auto* r = static_cast<BlobReceipt*>(p);
    ::close(r->fd);
    g_object_unref(r->sent);
    delete r;
  });
  g_task_run_in_thread(task, readReceiptInThread);
  g_object_unref(task);
}

gboolean onUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  auto& bridge = *static_cast<BridgeState*>(data);
  const std::string_view name = webkit_user_message_get_name(message);
  if (name != page::kTake && name != page::kSend && name != page::kPost) return FALSE;
  // Only the app's own page is answered: the view never shows another, but
  // a message that raced a navigation is refused all the same.
  const char* page = webkit_web_view_get_uri(view);
  if (!page || !isAppUri(page)) {
    webkit_user_message_send_reply(message, webkit_user_message_new(page::kRefused, g_variant_new_string(kNotOwnPage)));
    return TRUE;
  }
  if (name == page::kPost) {
    GVariant* text = webkit_user_message_get_parameters(message);
    auto reply = std::make_unique<Reply>(message);
    if (!text || !g_variant_is_of_type(text, G_VARIANT_TYPE_BYTESTRING)) {
      reply->fail("the bridge received a message that is not a JSON object");
      return TRUE;
    }
    gsize size = 0;
    const auto* chars = static_cast<const char*>(g_variant_get_fixed_array(text, &size, 1));
    handleMessage(bridge, std::string_view(chars ? chars : "", size), std::move(reply));
    return TRUE;
  }
  WebKitUserMessage* answer = nullptr;
  if (name == page::kTake) {
    GVariant* token = webkit_user_message_get_parameters(message);
    answer = blobMessage(bridge, token && g_variant_is_of_type(token, G_VARIANT_TYPE_STRING)
                                     ? g_variant_get_string(token, nullptr)
                                     : "");
  } else {
    receiveBlob(bridge, message);  // answered once the bytes are read
    return TRUE;
  }
  webkit_user_message_send_reply(message, answer);
  return TRUE;
}

// WebKit loads page extensions from a folder: the one built into the program
// is written once into the cache folder, under a name of its own contents.
// Where the cache folder cannot take it, a private temporary folder serves
// (`temporary` is set; the window removes it when it closes).
std::optional<std::string> pageExtensionFolder(const std::filesystem::path& cache, bool& temporary) {
  std::span<const uint8_t> library = pageExtensionBytes();
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (uint8_t b : library) hash = (hash ^ b) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof name, "page-%016llx", static_cast<unsigned long long>(hash));
  const std::filesystem::path folder = cache / name, file = folder / "libvelmora_page.so";
  std::error_code error;
  temporary = false;
  if (std::filesystem::file_size(file, error) == library.size() && !error) return folder.string();
  std::filesystem::create_directories(folder, error);
  if (!error && writeWholeFile(file.string(), library).ok()) return folder.string();
  std::string own = (std::filesystem::path(g_get_tmp_dir()) / "velmora-page-XXXXXX").string();
  if (!::mkdtemp(own.data())) return std::nullopt;
  temporary = true;
  if (!writeWholeFile(own + "/libvelmora_page.so", library).ok()) {
    std::filesystem::remove_all(own, error);
    return std::nullopt;
  }
  return own;
}

void addScript(WebKitUserContentManager* manager, const std::string& source, WebKitUserScriptInjectionTime when) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when,
                                                    nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

std::string dataFolder() {
  return (std::filesystem::path(g_get_user_data_dir()) / kIdentifier).string();
}

}  // namespace

// ---------------------------------------------------------------- window

DesktopWindow::DesktopWindow(const DesktopOptions& options) {
  // Before the first widget: GTK loads its default theme as it makes its
  // settings and the dark variant once the preference is set; with no widget
  // made yet, none has to be styled again for the change (set after the view,
  // the change costs twice as long).
  preferDarkTheme();
  const std::string data = dataFolder();
  const std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / kIdentifier;
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", (data + "/webview").c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // The extension carries the bridge: without it the page has no native side.
  bool temporary = false;
  if (std::optional<std::string> folder = pageExtensionFolder(cache, temporary)) {
    webkit_web_context_set_web_extensions_directory(context_, folder->c_str());
    if (temporary) extensionFolder_ = *folder;
  } else {
    std::fputs("velmora: the page extension could not be written; the editor cannot reach files\n", stderr);
  }
  bridge_ = std::make_shared<BridgeState>();
  webkit_web_context_register_uri_scheme(context_, kScheme, serveRequest, bridge_.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  // The web processes start with the view's first load: the view is made and
  // the page asked for first, and the window is set up while they start. The
  // page reaches the bridge through the page extension, which offers it only
  // to the app's own page in the main frame (page/).
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (options.file) {
    addScript(content,
              "window.velmoraStartupFile = " +
                  Json(*options.file).dump(-1, ' ', true, nlohmann::detail::error_handler_t::replace) + ";",
              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  }
#ifdef VELMORA_TEST_HOOKS
  if (options.testScript) addScript(content, *options.testScript, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
#endif

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                       nullptr));
  g_object_unref(content);
  g_object_ref_sink(view_);  // held until the window takes it
  bridge_->view = view_;
  connectMidiInput(view_, (std::filesystem::path(g_get_user_config_dir()) / kIdentifier).string());
  g_signal_connect(view_, "user-message-received", G_CALLBACK(onUserMessage), bridge_.get());
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decidePolicy), bridge_.get());
  g_signal_connect(view_, "drag-motion", G_CALLBACK(dragMotion), nullptr);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(dragLeave), nullptr);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(dragDrop), nullptr);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(dragDataReceived), nullptr);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  GdkRGBA background;
  if (gdk_rgba_parse(&background, kPageBackground)) webkit_web_view_set_background_color(view_, &background);
#ifdef VELMORA_TEST_HOOKS
  // When the page was asked for, for the start-up benchmark's breakdown.
  if (options.testScript) {
    const auto askedAt = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch());
    addScript(webkit_web_view_get_user_content_manager(view_),
              "window.velmoraLoadAskedAt = " + std::to_string(askedAt.count()) + ";",
              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  }
#endif
  webkit_web_view_load_uri(view_, kStartPage);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  bridge_->window = window_;
  gtk_window_set_title(window_, kTitle);
  gtk_window_set_default_size(window_, kWidth, kHeight);
  gtk_widget_set_name(GTK_WIDGET(window_), kWindowLabel);
  // The minimum inner size: the view refuses to be smaller, so the window does.
  gtk_widget_set_size_request(GTK_WIDGET(view_), kMinWidth, kMinHeight);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_object_unref(view_);

  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
  followPageTitle(window_, view_);
  bridge_->close.window = window_;
  bridge_->close.view = view_;
  guardClose(bridge_->close);
  bridge_->children = {window_, G_CALLBACK(decideTextWindowPolicy), bridge_.get()};
  openChildWindows(view_, bridge_->children);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<DesktopWindow*>(self)->closed_ = true;
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   this);
  gtk_widget_show_all(GTK_WIDGET(window_));
}

DesktopWindow::~DesktopWindow() {
  if (!closed_) gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(context_);
  if (!extensionFolder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(extensionFolder_, ignored);
  }
}

void DesktopWindow::run() {
  if (!closed_) gtk_main();
}

namespace {

// Whether `driFolder` (the kernel's /dev/dri) holds a GPU render node.
bool hasRenderNode(const std::filesystem::path& driFolder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(driFolder, ec), end; !ec && it != end; it.increment(ec))
    if (startsWith(it->path().filename().string(), "renderD")) return true;
  return false;
}

// The variable's value, or none when it is unset or empty.
std::optional<std::filesystem::path> folderVariable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::filesystem::path(value);
}

// Whether GLib can reach a session bus, or start one: an address given, the
// user's bus in the runtime folder (where GLib looks: $XDG_RUNTIME_DIR, else
// the cache folder), or dbus-launch to start one on the display.
bool sessionBusIsReachable() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
  std::optional<std::filesystem::path> runtime = folderVariable("XDG_RUNTIME_DIR");
  if (!runtime) runtime = folderVariable("XDG_CACHE_HOME");
  if (!runtime) runtime = std::filesystem::path(g_get_home_dir()) / ".cache";
  std::error_code ec;
  if (std::filesystem::exists(*runtime / "bus", ec)) return true;
  gchar* launcher = g_find_program_in_path("dbus-launch");
  const bool found = launcher != nullptr;
  g_free(launcher);
  return found;
}

}  // namespace

void prepareEnvironment(const std::filesystem::path& driFolder) {
  // The DMA-BUF renderer fails on many drivers; a value already set, even an
  // empty one, is the user's choice.
  if (!std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  // Without that renderer the window draws the page's frames with cairo and
  // never asks GDK for GL; GDK would still load the GL driver at start to pick
  // its visuals (about a tenth of a second, before the page is even asked for).
  const char* dmabufOff = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  if (dmabufOff && std::string_view(dmabufOff) == "1" && !std::getenv("GDK_GL")) ::setenv("GDK_GL", "disable", 0);
  // Before its first page WebKit asks EGL which GPU render node the web
  // process should use, and EGL loads the whole GL driver to answer (on
  // software GL that is LLVM: about a fifth of a second of the window's start).
  // A machine without any render node has none to name: the answer is given
  // at once. A value of the user's stays.
  if (!std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE") && !hasRenderNode(driFolder))
    ::setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", kNoRenderNode, 0);
  // Without a session bus (a bare X server, a remote display) GLib would try
  // to start one with dbus-launch each time GTK or WebKit asks for the bus,
  // forking the whole window for it, three times in its first half second.
  // Where dbus-launch is not there either, the answer is known now.
  if (!sessionBusIsReachable()) ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 0);
}

int runDesktop(int argc, char** argv, const std::optional<std::string>& file) {
  prepareEnvironment();
  g_set_prgname("velmora");
  g_set_application_name(kProductName);
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("error while running velmora: cannot open the display\n", stderr);
    return 1;
  }
  gtk_window_set_default_icon_name(kIdentifier);
  DesktopOptions options;
  if (file) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(*file, ec);
    options.file = ec ? *file : absolute.string();
  }
#ifdef VELMORA_TEST_HOOKS
  // A test harness may run a script of its own in the page (test builds only).
  if (const char* script = std::getenv("VELMORA_TEST_SCRIPT")) {
    Result<Bytes> text = readWholeFile(script);
    if (!text.ok()) {
      std::fprintf(stderr, "error while running velmora: %s: %s\n", script, text.failure().message.c_str());
      return 1;
    }
    options.testScript = std::string(text->begin(), text->end());
  }
#endif
  removeLeftoversOfKilledSaves();
  DesktopWindow window(options);
  window.run();
  // LilyPond runs still going end with the window, their folders removed.
  lilypond::stopAllRuns();
  return 0;
}

}  // namespace velmora::shell
