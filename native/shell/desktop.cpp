// The desktop program: one GTK window holding a WebKitGTK web view that shows
// the interface from the files stored in the program, and the bridge over
// which the page calls the command table, the file dialogs and the opener.
#include "native/shell/desktop.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "native/shell/assets.h"
#include "native/shell/commands.h"
#include "native/shell/desktop_window.h"
#include "native/shell/file_commands.h"
#include "native/shell/wire.h"

namespace velmora::shell {

namespace {

constexpr const char* kScheme = "velmora";
constexpr const char* kStartPage = "velmora://app/index.html";
constexpr const char* kHandlerName = "velmora";
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; media-src 'self' blob:; "
    "script-src 'self' 'wasm-unsafe-eval'";

// ---------------------------------------------------------------- replies

// Answers one bridge message once, from any point on the main thread.
class Reply {
 public:
  Reply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~Reply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  void answer(const std::string& json) {
    GBytes* bytes = g_bytes_new_static(json.data(), json.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }
  void ok(const std::string& resultJson) { answer(okAnswer(resultJson)); }
  void fail(const std::string& failure) { answer(failureAnswer(failure)); }
  // A byte result goes as the text "b" and the bytes in Base64: plain ASCII
  // a third the length of the JSON text of its integers, which the page
  // decodes without a parse.
  void answer(CommandResult result) {
    if (!result.ok()) return fail(result.failure().message);
    if (!result->bytes) return ok(result->json);
    answer(byteText(*result->bytes));
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// ---------------------------------------------------------------- tasks

struct TaskJob {
  const Command* command;
  BridgeMessage message;
  std::unique_ptr<Reply> reply;
  std::optional<CommandResult> result;
};

void runTaskInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<TaskJob*>(data);
  job->result = runCommand(*job->command, job->message);
  g_task_return_boolean(task, TRUE);
}

void taskDone(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<TaskJob*>(g_task_get_task_data(G_TASK(result)));
  job->reply->answer(job->result ? std::move(*job->result) : CommandResult(Failure{"", "failed: the task did not run"}));
}

// The command runs on GLib's worker pool; its answer comes back to the main loop.
void startTask(const Command& command, BridgeMessage message, std::unique_ptr<Reply> reply) {
  auto* job = new TaskJob{&command, std::move(message), std::move(reply), std::nullopt};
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
  if (!defaultPath.empty()) {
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

// Only web and mail addresses go to the system's handler: a page must not
// be able to open local files or start programs through it.
bool openableUrl(const std::string& url) {
  std::string lower = toLower(url);
  return startsWith(lower, "https://") || startsWith(lower, "http://") || startsWith(lower, "mailto:");
}

void openUrl(GtkWindow* window, const std::string& url, Reply& reply) {
  if (!openableUrl(url)) return reply.fail("bad-url");
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(window, url.c_str(), GDK_CURRENT_TIME, &error)) {
    std::string text = error ? error->message : "failed";
    g_clear_error(&error);
    return reply.fail("failed: " + text);
  }
  reply.ok("null");
}

// ---------------------------------------------------------------- bridge

gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw, gpointer data) {
  auto* window = static_cast<GtkWindow*>(data);
  auto reply = std::make_unique<Reply>(raw, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    reply->fail("the bridge received a message that is not a JSON object");
    return TRUE;
  }
  GBytes* text = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const char* chars = static_cast<const char*>(g_bytes_get_data(text, &size));
  Result<BridgeMessage> message = parseBridgeMessage(std::string_view(chars ? chars : "", size));
  g_bytes_unref(text);
  if (!message.ok()) {
    reply->fail(message.failure().message);
    return TRUE;
  }
  const std::string& op = message->op;
  if (op == "invoke") {
    Result<const Command*> command = checkInvocation(*message);
    if (!command.ok()) reply->fail(command.failure().message);
    else if ((*command)->mode == RunMode::AtOnce) reply->answer(runCommand(**command, *message));
    else startTask(**command, std::move(*message), std::move(reply));
  } else if (op == "dialog.open" || op == "dialog.save") {
    auto options = message->fields.find("options");
    showDialog(window, op == "dialog.save", options != message->fields.end() && options->is_object() ? *options : Json::object(),
               std::move(reply));
  } else if (op == "opener.openUrl") {
    auto url = message->fields.find("url");
    if (url == message->fields.end() || !url->is_string()) reply->fail("bad-url");
    else openUrl(window, url->get<std::string>(), *reply);
  } else {
    reply->fail("the bridge has no operation " + op);
  }
  return TRUE;
}

// ---------------------------------------------------------------- assets

void serveAsset(WebKitURISchemeRequest* request, gpointer) {
  std::optional<ServedAsset> asset = loadAsset(webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset %s", webkit_uri_scheme_request_get_path(request));
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new Bytes(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, asset->mimeType.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "Content-Type", asset->mimeType.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "velmora://app");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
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
  const std::string data = dataFolder();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", (data + "/webview").c_str(), "base-cache-directory",
      (std::filesystem::path(g_get_user_cache_dir()) / kIdentifier).c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(context_, kScheme, serveAsset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, kTitle);
  gtk_window_set_default_size(window_, kWidth, kHeight);
  gtk_widget_set_name(GTK_WIDGET(window_), kWindowLabel);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::velmora", G_CALLBACK(onMessage), window_);
  if (options.file) {
    addScript(content,
              "window.velmoraStartupFile = " +
                  Json(*options.file).dump(-1, ' ', true, nlohmann::detail::error_handler_t::replace) + ";",
              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  }
  if (options.testScript) addScript(content, *options.testScript, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                       nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The minimum inner size: the view refuses to be smaller, so the window does.
  gtk_widget_set_size_request(GTK_WIDGET(view_), kMinWidth, kMinHeight);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<DesktopWindow*>(self)->closed_ = true;
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   this);
  webkit_web_view_load_uri(view_, kStartPage);
  gtk_widget_show_all(GTK_WIDGET(window_));
}

DesktopWindow::~DesktopWindow() {
  if (!closed_) gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(context_);
}

void DesktopWindow::run() {
  if (!closed_) gtk_main();
}

void prepareEnvironment() {
  // The DMA-BUF renderer fails on many drivers; a value already set, even an
  // empty one, is the user's choice.
  if (!std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

int runDesktop(int argc, char** argv, const std::optional<std::string>& file) {
  prepareEnvironment();
  g_set_prgname("velmora");
  g_set_application_name(kProductName);
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("error while running velmora: cannot open the display\n", stderr);
    return 1;
  }
  DesktopOptions options;
  if (file) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(*file, ec);
    options.file = ec ? *file : absolute.string();
  }
  // A test harness may run a script of its own in the page.
  if (const char* script = std::getenv("VELMORA_TEST_SCRIPT")) {
    Result<Bytes> text = readWholeFile(script);
    if (!text.ok()) {
      std::fprintf(stderr, "error while running velmora: %s: %s\n", script, text.failure().message.c_str());
      return 1;
    }
    options.testScript = std::string(text->begin(), text->end());
  }
  DesktopWindow window(options);
  window.run();
  return 0;
}

}  // namespace velmora::shell
