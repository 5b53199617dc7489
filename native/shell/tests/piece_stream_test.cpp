/*
 * Reads a stream made by newPieceStream to its end and checks both the bytes it carries and how
 * they are cut up. Each case runs twice, with blocking reads and through the main loop, and
 * readAll records the size of each read beside the joined text. The text must come back whole, in
 * the expected number of reads, none larger than the smaller of the piece and the request.
 */
#include "native/shell/piece_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::shell {
namespace {

std::string sample(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = char('a' + i % 26);
  return text;
}

struct Reading {
  std::string text;
  std::vector<gssize> reads;
};

// Reads to the end asking for `ask` bytes at a time, synchronously or through
// the main loop as WebKit does.
Reading readAll(GInputStream* stream, gsize ask, bool async) {
  Reading out;
  std::vector<char> buffer(ask);
  for (;;) {
    gssize n = 0;
    if (async) {
      GAsyncResult* result = nullptr;
      // The callback only keeps a reference to the result; the wait below holds this frame, and so
      // `buffer` and `result`, in place until it has run.
      g_input_stream_read_async(stream, buffer.data(), ask, G_PRIORITY_DEFAULT, nullptr,
                                [](GObject*, GAsyncResult* r, gpointer data) {
                                  *static_cast<GAsyncResult**>(data) = G_ASYNC_RESULT(g_object_ref(r));
                                },
                                &result);
      while (!result) g_main_context_iteration(nullptr, TRUE);
      n = g_input_stream_read_finish(stream, result, nullptr);
      g_object_unref(result);
    } else {
      n = g_input_stream_read(stream, buffer.data(), ask, nullptr, nullptr);
    }
    if (n <= 0) {
      EXPECT_EQ(n, 0);
      break;
    }
    out.reads.push_back(n);
    out.text.append(buffer.data(), size_t(n));
  }
  return out;
}

TEST(PieceStream, HandsOutEveryByteInPiecesNoLargerThanAskedOrAllowed) {
  struct Case {
    size_t size;
    gsize piece, ask;
    size_t reads;
  };
  // 20000 bytes in pieces of 3968 take five full reads (19840) and one of 160; asked for 1000 at a
  // time they take 20.
  for (const Case& c : std::vector<Case>{
           {0, 3968, 8192, 0},
           {100, 3968, 8192, 1},
           {3968, 3968, 8192, 1},
           {3969, 3968, 8192, 2},
           {20000, 3968, 8192, 6},
           {20000, 3968, 1000, 20},  // a reader asking for less gets less
       }) {
    for (bool async : {false, true}) {
      const std::string text = sample(c.size);
      GBytes* bytes = g_bytes_new(text.data(), text.size());
      GInputStream* stream = newPieceStream(bytes, c.piece);
      g_bytes_unref(bytes);  // the stream keeps its own reference
      const Reading read = readAll(stream, c.ask, async);
      EXPECT_EQ(read.text, text) << c.size << " async " << async;
      EXPECT_EQ(read.reads.size(), c.reads) << c.size << " async " << async;
      for (gssize n : read.reads) EXPECT_LE(n, gssize(std::min(c.piece, c.ask)));
      EXPECT_TRUE(g_input_stream_close(stream, nullptr, nullptr));
      g_object_unref(stream);
    }
  }
}

}  // namespace
}  // namespace velmora::shell
