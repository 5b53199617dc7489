// Loaded by WebKit into the page's process. It gives the app's own page, and
// only it (the main frame showing a velmora://app/ address), two objects:
//   velmoraBridge.post(TEXT) -> Promise<TEXT>          one bridge message
//     (wire.h) and the shell's answer
//   velmoraBlobs.take(TOKEN) -> Promise<ArrayBuffer>   bytes of a result
//   velmoraBlobs.send(Uint8Array) -> Promise<TOKEN>    bytes for a command
// Blobs (blobs.h) cross as a memory file handed across with the message, with
// no copy through message text. A refusal rejects with the shell's text. The
// messages it sends to the shell are named in page_messages.h.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "native/shell/page/page_messages.h"

namespace {

using namespace velmora::shell::page;

// A pending promise of the page and the page that asked.
struct Pending {
  // Each of the four is a reference taken in the constructor and dropped in the destructor,
  // because the shell answers long after the page's call has returned and its arguments are gone.
  WebKitWebPage* page;
  JSCContext* context;
  JSCValue* resolve;
  JSCValue* reject;
  Pending(WebKitWebPage* p, JSCValue* res, JSCValue* rej)
      : page(WEBKIT_WEB_PAGE(g_object_ref(p))),
        context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(res)))),
        resolve(JSC_VALUE(g_object_ref(res))),
        reject(JSC_VALUE(g_object_ref(rej))) {}
  // The values go first, then the context they belong to, then the page.
  ~Pending() {
    g_object_unref(reject);
    g_object_unref(resolve);
    g_object_unref(context);
    g_object_unref(page);
  }
  // A copy would drop the same four references a second time.
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  // Calls one of the promise's two functions with a single argument. G_TYPE_NONE ends the argument
  // list, and the returned value is a new reference that has to be dropped although nobody reads
  // it.
  void settle(JSCValue* function, JSCValue* value) {
    JSCValue* result = jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_NONE);
    if (result) g_object_unref(result);
  }
  void fulfil(JSCValue* value) { settle(resolve, value); }
  // The reason reaches the page as a plain string, not as an Error object, so a catch handler
  // receives the text itself.
  void refuse(const std::string& why) {
    JSCValue* text = jsc_value_new_string(context, why.c_str());
    settle(reject, text);
    g_object_unref(text);
  }
};

// The shell's answer: its name and, for a refusal, its text.
WebKitUserMessage* finishAnswer(GObject* source, GAsyncResult* result, Pending& pending) {
  GError* error = nullptr;
  WebKitUserMessage* answer = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  // Without an answer the promise is rejected here. Null tells the three callbacks that the
  // promise is already settled and that they have nothing left to do or free but `pending`.
  if (!answer) {
    pending.refuse(std::string("failed: ") + (error ? error->message : "no answer from the shell"));
    g_clear_error(&error);
    return nullptr;
  }
  // The name alone marks a refusal. Its parameter is type-checked before it is read as a string,
  // and "failed" stands in for a missing or differently typed reason.
  if (std::string_view(webkit_user_message_get_name(answer)) == kRefused) {
    GVariant* why = webkit_user_message_get_parameters(answer);
    pending.refuse(why && g_variant_is_of_type(why, G_VARIANT_TYPE_STRING) ? g_variant_get_string(why, nullptr) : "failed");
    g_object_unref(answer);
    return nullptr;
  }
  // The caller owns this reference and must drop it.
  return answer;
}

// The bytes in the memory file of an answer, read into a new ArrayBuffer
// (the page's buffers live in the engine's own memory cage).
JSCValue* arrayBufferOf(JSCContext* context, int fd, std::string& why) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  const size_t size = size_t(info.st_size);
  // The engine allocates the buffer itself: for 3 bytes the script is "new ArrayBuffer(3)". The -1
  // says that the text ends at its NUL.
  JSCValue* buffer = jsc_context_evaluate(context, ("new ArrayBuffer(" + std::to_string(size) + ")").c_str(), -1);
  gsize capacity = 0;
  auto* data = static_cast<uint8_t*>(jsc_value_array_buffer_get_data(buffer, &capacity));
  size_t done = 0;
  // A capacity other than `size` means that the buffer was not made as asked, so nothing is
  // written to it. pread names its own offset, so the position at which the sender left the file
  // does not matter. Short reads continue at `done`, and an interrupted one is repeated.
  while (done < size && capacity == size) {
    ssize_t n = ::pread(fd, data + done, size - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  // An empty file passes with 0 == 0 and gives an empty ArrayBuffer, not a failure.
  if (done == size && capacity == size) return buffer;
  why = capacity != size ? "failed: no memory for the bytes" : "failed: the bytes could not be read";
  g_object_unref(buffer);
  return nullptr;
}

// Ends velmoraBlobs.take. The unique_ptr takes over the Pending that takeBytes allocated, so it is
// freed on every path out.
void tookBlob(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  WebKitUserMessage* answer = finishAnswer(source, result, *pending);
  if (!answer) return;
  GUnixFDList* fds = webkit_user_message_get_fd_list(answer);
  // Exactly one descriptor is expected. g_unix_fd_list_get returns a duplicate, which is why it is
  // closed below while the list keeps its own.
  int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  // This text holds when no descriptor came; arrayBufferOf replaces it when it fails itself.
  std::string why = "failed: the shell sent no bytes";
  JSCValue* buffer = fd >= 0 ? arrayBufferOf(pending->context, fd, why) : nullptr;
  if (fd >= 0) ::close(fd);
  if (buffer) {
    pending->fulfil(buffer);
    g_object_unref(buffer);
  } else {
    pending->refuse(why);
  }
  g_object_unref(answer);
}

// Ends velmoraBlobs.send: the promise is fulfilled with the token under which the shell keeps the
// bytes.
void sentBlob(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  WebKitUserMessage* answer = finishAnswer(source, result, *pending);
  if (!answer) return;
  GVariant* token = webkit_user_message_get_parameters(answer);
  if (token && g_variant_is_of_type(token, G_VARIANT_TYPE_STRING)) {
    JSCValue* text = jsc_value_new_string(pending->context, g_variant_get_string(token, nullptr));
    pending->fulfil(text);
    g_object_unref(text);
  } else {
    pending->refuse("failed: the shell sent no token");
  }
  g_object_unref(answer);
}

// A memory file holding `size` bytes from `data`, or -1.
int memoryFile(const uint8_t* data, size_t size) {
  // Close-on-exec keeps the descriptor out of programs this process may start.
  int fd = ::memfd_create("velmora-blob", MFD_CLOEXEC);
  if (fd < 0) return -1;
  size_t done = 0;
  // write may take fewer bytes than offered, so the loop goes on from `done`. With size 0 it does
  // not run and the file stays empty.
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return -1;
    }
    done += size_t(n);
  }
  // The file position is left at the end, so whoever reads the file has to rewind or read by
  // offset.
  return fd;
}

// Whether the page shows the app's own page in its main frame, now.
bool showsAppPage(WebKitWebPage* page) {
  // The address is asked for at each call, since a function handed to a page can be kept and
  // called after the main frame has moved on.
  const char* uri = webkit_web_page_get_uri(page);
  return uri && g_str_has_prefix(uri, kAppPrefix);
}

// Ends velmoraBridge.post. The answer travels as counted bytes, so the text is built from their
// length and needs no terminating NUL.
void answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  WebKitUserMessage* answer = finishAnswer(source, result, *pending);
  if (!answer) return;
  GVariant* text = webkit_user_message_get_parameters(answer);
  if (text && g_variant_is_of_type(text, G_VARIANT_TYPE_BYTESTRING)) {
    GBytes* bytes = g_variant_get_data_as_bytes(text);
    JSCValue* value = jsc_value_new_string_from_bytes(pending->context, bytes);
    g_bytes_unref(bytes);
    pending->fulfil(value);
    g_object_unref(value);
  } else {
    pending->refuse("failed: the shell sent no answer");
  }
  g_object_unref(answer);
}

// The page is the user data given to nativeFunction, which comes after the three script arguments.
void postMessage(JSCValue* text, JSCValue* resolve, JSCValue* reject, gpointer page) {
  auto* pending = new Pending(WEBKIT_WEB_PAGE(page), resolve, reject);
  // The type is checked before the address, and either refusal rejects the promise without sending
  // anything.
  const char* refusal = !jsc_value_is_string(text)    ? "failed: a bridge message is text"
                        : !showsAppPage(pending->page) ? "not the app's own page"
                                                       : nullptr;
  if (refusal) {
    pending->refuse(refusal);
    delete pending;
    return;
  }
  GBytes* bytes = jsc_value_to_string_as_bytes(text);
  // TRUE skips validation of the serialized form: any run of bytes is a valid "ay". The variant
  // holds its own reference to the bytes.
  GVariant* parameter = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
  g_bytes_unref(bytes);
  WebKitUserMessage* message = webkit_user_message_new(kPost, parameter);
  // From here `pending` belongs to the callback, which frees it; it must not be touched after this
  // call.
  webkit_web_page_send_message_to_view(pending->page, message, nullptr, answered, pending);
}

void takeBytes(JSCValue* token, JSCValue* resolve, JSCValue* reject, gpointer page) {
  auto* pending = new Pending(WEBKIT_WEB_PAGE(page), resolve, reject);
  if (!jsc_value_is_string(token)) {
    pending->refuse("failed: a blob token is text");
    delete pending;
    return;
  }
  // The string is a fresh allocation. The variant copies it, so it can be freed before the message
  // is sent.
  char* text = jsc_value_to_string(token);
  WebKitUserMessage* message = webkit_user_message_new(kTake, g_variant_new_string(text));
  g_free(text);
  webkit_web_page_send_message_to_view(pending->page, message, nullptr, tookBlob, pending);
}

void sendBytes(JSCValue* bytes, JSCValue* resolve, JSCValue* reject, gpointer page) {
  auto* pending = new Pending(WEBKIT_WEB_PAGE(page), resolve, reject);
  // Other views, such as a Uint16Array or a bare ArrayBuffer, are refused, so that one element is
  // one byte.
  if (!jsc_value_is_typed_array(bytes) || jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8) {
    pending->refuse("failed: bytes are sent as a Uint8Array");
    delete pending;
    return;
  }
  gsize length = 0;
  const auto* data = static_cast<const uint8_t*>(jsc_value_typed_array_get_data(bytes, &length));
  // The bytes are copied during the page's call, so later changes to the array do not reach the
  // shell.
  int fd = memoryFile(data, jsc_value_typed_array_get_size(bytes));
  if (fd < 0) {
    pending->refuse(std::string("failed: ") + std::strerror(errno));
    delete pending;
    return;
  }
  // No close follows: the list closes the descriptor when its last reference goes, and the message
  // holds one.
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kSend, nullptr, fds);
  g_object_unref(fds);
  webkit_web_page_send_message_to_view(pending->page, message, nullptr, sentBlob, pending);
}

// Makes a script function of three values: the argument, resolve and reject. It holds a reference
// to the page, which is released when the engine drops the function.
JSCValue* nativeFunction(JSCContext* context, const char* name, GCallback callback, WebKitWebPage* page) {
  return jsc_value_new_function(context, name, callback, g_object_ref(page), g_object_unref, G_TYPE_NONE, 3,
                                JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
}

// Runs whenever a frame gets a fresh window object, before the page's scripts, so the objects have
// to be installed anew for each document.
void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  const char* uri = webkit_frame_get_uri(frame);
  if (!webkit_frame_is_main_frame(frame) || !uri || !g_str_has_prefix(uri, kAppPrefix)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  // The script wrapper builds the promise and hands its two functions to the native one. Freezing
  // the object keeps page code from exchanging its methods.
  JSCValue* bridgeWrap = jsc_context_evaluate(
      context,
      "(post) => Object.freeze({ post: (text) => new Promise((resolve, reject) => post(text, resolve, reject)) })", -1);
  JSCValue* postFn = nativeFunction(context, "post", G_CALLBACK(postMessage), page);
  JSCValue* bridge = jsc_value_function_call(bridgeWrap, JSC_TYPE_VALUE, postFn, G_TYPE_NONE);
  jsc_context_set_value(context, kBridgeName, bridge);
  g_object_unref(bridge);
  g_object_unref(postFn);
  g_object_unref(bridgeWrap);
  JSCValue* wrap = jsc_context_evaluate(context,
                                        "(take, send) => Object.freeze({"
                                        " take: (token) => new Promise((resolve, reject) => take(token, resolve, reject)),"
                                        " send: (bytes) => new Promise((resolve, reject) => send(bytes, resolve, reject)) })",
                                        -1);
  JSCValue* takeFn = nativeFunction(context, "take", G_CALLBACK(takeBytes), page);
  JSCValue* sendFn = nativeFunction(context, "send", G_CALLBACK(sendBytes), page);
  JSCValue* blobs = jsc_value_function_call(wrap, JSC_TYPE_VALUE, takeFn, JSC_TYPE_VALUE, sendFn, G_TYPE_NONE);
  jsc_context_set_value(context, kGlobalName, blobs);
  g_object_unref(blobs);
  g_object_unref(sendFn);
  g_object_unref(takeFn);
  g_object_unref(wrap);
  // The frame handed out a reference of its own to the context, dropped once both objects are set.
  g_object_unref(context);
}

}  // namespace

// WebKit finds this entry point by its name, hence the C linkage and the export. It listens on the
// default script world, the one in which the page's own scripts run.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared), nullptr);
}
