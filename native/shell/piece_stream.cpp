/*
 * Implements a GInputStream over a GBytes that limits the length of each read. Synchronous and
 * asynchronous reads both end in readPiece, which copies from the current offset and moves it on.
 * The stream keeps its reference to the bytes until it is finalized, so closing it releases
 * nothing.
 */
#include "native/shell/piece_stream.h"

#include <algorithm>
#include <cstring>

namespace {

// `parent` must stay first, since GObject and the casts below treat a pointer to one as a pointer
// to the other.
struct VmPieceStream {
  GInputStream parent;
  GBytes* bytes;
  gsize offset;
  gsize piece;
};

struct VmPieceStreamClass {
  GInputStreamClass parent;
};

// The macro defines this function and finds the init, class_init and parent_class names by the
// same prefix.
GType vm_piece_stream_get_type();
G_DEFINE_TYPE(VmPieceStream, vm_piece_stream, G_TYPE_INPUT_STREAM)

gssize readPiece(VmPieceStream* self, void* buffer, gsize count) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(self->bytes, &size));
  // With 10 bytes and a piece of 4, large reads return 4, 4, 2 and then 0, which means the end. A
  // piece of 0 would end the stream at once.
  const gsize n = std::min({count, self->piece, size - self->offset});
  if (n == 0) return 0;
  std::memcpy(buffer, data + self->offset, n);
  self->offset += n;
  return gssize(n);
}

gssize readSync(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError**) {
  return readPiece(reinterpret_cast<VmPieceStream*>(stream), buffer, count);
}

void readAsync(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
               GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(stream, cancellable, callback, data);
  g_task_set_priority(task, priority);
  // The copy is done before this returns; the task only delivers the count to the callback.
  g_task_return_int(task, readPiece(reinterpret_cast<VmPieceStream*>(stream), buffer, count));
  g_object_unref(task);
}

gssize readFinish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean closeSync(GInputStream*, GCancellable*, GError**) { return TRUE; }

void vm_piece_stream_finalize(GObject* object) {
  g_bytes_unref(reinterpret_cast<VmPieceStream*>(object)->bytes);
  // The parent's finalize must come last, as it frees the rest of the object.
  G_OBJECT_CLASS(vm_piece_stream_parent_class)->finalize(object);
}

void vm_piece_stream_class_init(VmPieceStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vm_piece_stream_finalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = readSync;
  input->read_async = readAsync;
  input->read_finish = readFinish;
  input->close_fn = closeSync;
}

void vm_piece_stream_init(VmPieceStream*) {}

}  // namespace

namespace velmora::shell {

GInputStream* newPieceStream(GBytes* bytes, gsize piece) {
  auto* self = static_cast<VmPieceStream*>(g_object_new(vm_piece_stream_get_type(), nullptr));
  self->bytes = g_bytes_ref(bytes);
  self->offset = 0;
  self->piece = piece;
  return G_INPUT_STREAM(self);
}

}  // namespace velmora::shell
