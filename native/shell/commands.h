#pragma once
// The command table: the named commands the page may call over the bridge,
// their arguments and where they run. A command answers with the JSON text of
// its result or with one failure string.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "native/shell/blobs.h"
#include "native/shell/wire.h"

namespace velmora::shell {

// Text: a string, or (for long texts such as a project in Base64) its bytes
// sent ahead under a token like a byte argument.
enum class ArgType { String, Bytes, Text };
enum class RunMode { AtOnce, Task };  // on the window's thread, or on the task pool

struct ArgRule {
  const char* key;
  ArgType type;
};

// What a command answers: the JSON text of its result, or bytes (a file's
// contents), which the window hands over as a blob rather than as a JSON
// text of tens of millions of integers.
struct CommandOutput {
  std::string json = "null";
  std::optional<Bytes> bytes;
};
// Failure: the message is the command's failure string.
using CommandResult = Result<CommandOutput>;

struct Command {
  std::string name;
  std::vector<ArgRule> args;
  RunMode mode;
  std::function<CommandResult(const BridgeMessage&)> run;
};

const std::vector<Command>& commandTable();

// The command an "invoke" message names, with its arguments checked; or the
// bridge's own error text when the name is not in the table or an argument
// is missing or of the wrong type (the command is then not run). A byte
// argument given as {"blob": TOKEN} takes the bytes sent under that token
// out of `uploads` into the message; a token unknown there is refused.
Result<const Command*> checkInvocation(BridgeMessage& message, BlobStore& uploads);

// Runs a checked command; an exception inside becomes a failure string.
CommandResult runCommand(const Command& command, const BridgeMessage& message);

// Argument readers for handlers (the arguments are checked before).
const std::string& stringArg(const BridgeMessage& message, const char* key);
const Bytes& bytesArg(const BridgeMessage& message, const char* key);
std::string_view textArg(const BridgeMessage& message, const char* key);

}  // namespace velmora::shell
