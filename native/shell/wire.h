#pragma once
// The wire form of the bridge between the page and the shell. The page sends
// one JSON text per message:
//   {"op": "invoke", "cmd": NAME, "args": {...}, "task"?: NAME}
//                                                  a command of the table; a
//                                                  task may be given a name
//   {"op": "cancel", "task": NAME}                 stops that task, if it runs
//   {"op": "dialog.open" | "dialog.save", "options": {...}}
//   {"op": "opener.openUrl", "url": TEXT}
// and every answer is a JSON text {"ok": true, "value": RESULT} or
// {"ok": false, "error": FAILURE STRING}. A result of bytes (a file's
// contents) is answered {"ok": true, "blob": TOKEN}: the page fetches the
// bytes from "/blob/TOKEN" (blobs.h). A byte argument is either an array of
// integers 0-255 or {"blob": TOKEN}, the token of bytes the page sent before
// to "/blob".
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/base/text.h"
#include "native/lilypond/cancellation.h"

namespace velmora::shell {

struct BridgeMessage {
  std::string op;
  std::string command;  // "cmd"
  Json fields = Json::object();  // the message's other members ("args", "options", "url")
  // Arrays given directly as command arguments, read straight into bytes
  // (none when an entry is not an integer 0-255). They are not in fields.
  std::map<std::string, std::optional<Bytes>> byteArgs;
  // Set by the shell for a command that runs as a task: the page may cancel it.
  std::shared_ptr<lilypond::Cancellation> cancellation;
};

// Fails (with the bridge's own text) on text that is not a JSON object.
Result<BridgeMessage> parseBridgeMessage(std::string_view text);

// The JSON form of bytes: "[1,2,3]".
std::string bytesJson(ByteView bytes);

std::string okAnswer(std::string_view resultJson);
// The answer of a byte result kept under `token`.
std::string blobAnswer(std::string_view token);
std::string failureAnswer(std::string_view failure);

}  // namespace velmora::shell
