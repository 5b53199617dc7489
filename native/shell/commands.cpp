/*
 * Checks the page's calls against a fixed table and runs the handlers behind them. checkInvocation
 * finds the command, checks its arguments and moves uploaded bytes into the message. runCommand
 * then calls the handler, which reads those arguments through stringArg, bytesArg and textArg. The
 * readers do little checking themselves, so checkInvocation has to succeed first. Handlers pass
 * failures back as results, and the autosave, account and MIDI ones work on state that outlives
 * the call.
 */
#include "native/shell/commands.h"

#include <algorithm>

#include "native/account/account.h"
#include "native/lilypond/runner.h"
#include "native/shell/autosave.h"
#include "native/shell/file_commands.h"
#include "native/shell/midi_input.h"

namespace velmora::shell {

namespace {

const Json& args(const BridgeMessage& message) {
  // The fallback is static because the function returns a reference, and a local object would be
  // gone by the time the caller read it. A missing or non-object "args" thus reads as having no
  // keys.
  static const Json kNone = Json::object();
  auto it = message.fields.find("args");
  return it != message.fields.end() && it->is_object() ? *it : kNone;
}

// The token of a byte argument given as {"blob": TOKEN}.
std::optional<std::string> blobTokenOf(const Json& value) {
  // Exactly one key is allowed: {"blob": "x", "more": 1} is not taken as a token and goes on to
  // fail the type check.
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  auto token = value.find("blob");
  if (token == value.end() || !token->is_string()) return std::nullopt;
  return token->get<std::string>();
}

CommandResult readFileCommand(const BridgeMessage& message) {
  const std::string& path = stringArg(message, "path");
  // The path is checked before the file is touched, so a refused path is never opened.
  if (Result<bool> usable = checkPagePath(path); !usable.ok()) return usable.failure();
  Result<Bytes> bytes = readWholeFile(path);
  if (!bytes.ok()) return bytes.failure();
  // Once bytes are set, the window's reply sends a token for them and ignores the JSON text, so
  // that can stay empty.
  return CommandOutput{"", std::move(*bytes)};
}

CommandResult writeFileCommand(const BridgeMessage& message) {
  const std::string& path = stringArg(message, "path");
  if (Result<bool> usable = checkPagePath(path); !usable.ok()) return usable.failure();
  Result<bool> written = writeWholeFile(path, bytesArg(message, "bytes"));
  if (!written.ok()) return written.failure();
  return CommandOutput{};
}

CommandResult lilypondEventsCommand(const BridgeMessage& message) {
  lilypond::RunControl control;
  // This pointer is borrowed: the message keeps the cancellation alive, so it must outlive the
  // run. For a task, the job that owns the message does.
  control.cancellation = message.cancellation.get();
  Result<std::string> table = lilypond::lilypondEvents(stringArg(message, "path"), control);
  if (!table.ok()) return table.failure();
  // The table is plain text, so it is wrapped as one JSON string. Invalid UTF-8 is replaced while
  // dumping, where the default handler would throw.
  return CommandOutput{Json(*table).dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace), std::nullopt};
}

// The account and library commands: the session in the application's data
// folder, the service at the `base` the page gives.
CommandResult accountOutput(const Result<Json>& result) {
  // Unlike the LilyPond table, this result is already JSON and is dumped as it stands. The
  // autosave listing uses this function too.
  if (!result.ok()) return result.failure();
  return CommandOutput{result->dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace), std::nullopt};
}

const account::AccountPlace kAccountPlace{};

CommandResult accessStateCommand(const BridgeMessage&) { return accountOutput(account::accessState(kAccountPlace)); }

CommandResult accessRefreshCommand(const BridgeMessage& message) {
  return accountOutput(account::accessRefresh(kAccountPlace, stringArg(message, "base")));
}

CommandResult signInStartCommand(const BridgeMessage& message) {
  return accountOutput(account::signInStart(kAccountPlace, stringArg(message, "base")));
}

CommandResult signInPollCommand(const BridgeMessage& message) {
  return accountOutput(account::signInPoll(kAccountPlace, stringArg(message, "base"), stringArg(message, "deviceCode")));
}

CommandResult signOutCommand(const BridgeMessage& message) {
  return accountOutput(account::signOut(kAccountPlace, stringArg(message, "base")));
}

CommandResult librarySubmitCommand(const BridgeMessage& message) {
  // The view from textArg points into the message, which stays alive for the whole call.
  return accountOutput(account::librarySubmit(kAccountPlace, stringArg(message, "base"), stringArg(message, "name"),
                                              textArg(message, "data"), stringArg(message, "note")));
}

// Unsaved work kept beside the user's data (autosave.h).
CommandResult autosaveWriteCommand(const BridgeMessage& message) {
  Result<AutosaveFolder*> folder = applicationAutosave();
  if (!folder.ok()) return folder.failure();
  Result<bool> written = (*folder)->write(bytesArg(message, "bytes"), stringArg(message, "meta"));
  if (!written.ok()) return written.failure();
  return CommandOutput{};
}

CommandResult autosaveListCommand(const BridgeMessage&) {
  Result<AutosaveFolder*> folder = applicationAutosave();
  if (!folder.ok()) return folder.failure();
  // Listing also adopts the copies it finds, so the page lists before it reads one by id.
  return accountOutput((*folder)->orphans());
}

CommandResult autosaveReadCommand(const BridgeMessage& message) {
  Result<AutosaveFolder*> folder = applicationAutosave();
  if (!folder.ok()) return folder.failure();
  Result<Bytes> bytes = (*folder)->read(stringArg(message, "id"));
  if (!bytes.ok()) return bytes.failure();
  return CommandOutput{"", std::move(*bytes)};
}

CommandResult autosaveRemoveCommand(const BridgeMessage& message) {
  Result<AutosaveFolder*> folder = applicationAutosave();
  if (!folder.ok()) return folder.failure();
  // An empty id means this editor's own copy, but the key itself must still be sent, because
  // checkInvocation refuses a call without it.
  Result<bool> removed = (*folder)->remove(stringArg(message, "id"));
  if (!removed.ok()) return removed.failure();
  return CommandOutput{};
}

// The MIDI input ports and the chosen one; choosing opens it (an empty port closes the input).
CommandResult midiPortsCommand(const BridgeMessage&) {
  return CommandOutput{midiInput().stateJson()};
}

CommandResult midiChooseCommand(const BridgeMessage& message) {
  midiInput().choose(stringArg(message, "port"));
  // The state is read after choosing, so the answer reflects what the choice led to.
  return CommandOutput{midiInput().stateJson()};
}

}  // namespace

const std::vector<Command>& commandTable() {
  // Built once and never changed, since running tasks hold pointers to its entries. Each key and
  // type here must match the reader its handler uses: String for stringArg, Bytes for bytesArg,
  // Text for textArg. Arguments are checked in the order listed.
  static const std::vector<Command> kTable = {
      {"read_file", {{"path", ArgType::String}}, RunMode::AtOnce, readFileCommand},
      {"write_file", {{"path", ArgType::String}, {"bytes", ArgType::Bytes}}, RunMode::AtOnce, writeFileCommand},
      {"lilypond_events", {{"path", ArgType::String}}, RunMode::Task, lilypondEventsCommand},
      {"access_state", {}, RunMode::AtOnce, accessStateCommand},
      {"access_refresh", {{"base", ArgType::String}}, RunMode::Task, accessRefreshCommand},
      {"sign_in_start", {{"base", ArgType::String}}, RunMode::Task, signInStartCommand},
      {"sign_in_poll", {{"base", ArgType::String}, {"deviceCode", ArgType::String}}, RunMode::Task, signInPollCommand},
      {"sign_out", {{"base", ArgType::String}}, RunMode::Task, signOutCommand},
      {"library_submit",
       {{"base", ArgType::String}, {"name", ArgType::String}, {"data", ArgType::Text}, {"note", ArgType::String}},
       RunMode::Task,
       librarySubmitCommand},
      {"autosave_write", {{"bytes", ArgType::Bytes}, {"meta", ArgType::String}}, RunMode::AtOnce, autosaveWriteCommand},
      {"autosave_list", {}, RunMode::AtOnce, autosaveListCommand},
      {"autosave_read", {{"id", ArgType::String}}, RunMode::AtOnce, autosaveReadCommand},
      {"autosave_remove", {{"id", ArgType::String}}, RunMode::AtOnce, autosaveRemoveCommand},
      {"midi_ports", {}, RunMode::AtOnce, midiPortsCommand},
      {"midi_choose", {{"port", ArgType::String}}, RunMode::AtOnce, midiChooseCommand},
  };
  return kTable;
}

Result<const Command*> checkInvocation(BridgeMessage& message, BlobStore& uploads) {
  const auto& table = commandTable();
  auto command = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == message.command; });
  if (command == table.end()) return Failure{"", "command " + message.command + " not found"};
  const Json& given = args(message);
  for (const ArgRule& arg : command->args) {
    const std::string where = "invalid args `" + std::string(arg.key) + "` for command `" + command->name + "`: ";
    auto bytes = message.byteArgs.find(arg.key);
    auto value = given.find(arg.key);
    const bool present = bytes != message.byteArgs.end() || value != given.end();
    if (!present) return Failure{"", where + "command " + command->name + " missing required key " + arg.key};
    // A Text argument counts as sent ahead only if it is not a string: "data": "abc" is left
    // alone, while "data": {"blob": TOKEN} is looked up in the uploads.
    const bool sentAhead = arg.type == ArgType::Bytes || (arg.type == ArgType::Text && value != given.end() && !value->is_string());
    if (sentAhead && bytes == message.byteArgs.end()) {
      // The value exists here: the argument is present and has no bytes entry, so it was found in
      // the JSON.
      if (std::optional<std::string> token = blobTokenOf(*value)) {
        // Taking uses up the token even if a later argument is refused, and the page must then
        // upload again. In write_file the path is listed first, so a path that is not a string
        // fails before the bytes are taken.
        std::optional<Bytes> sent = isBlobToken(*token) ? uploads.take(*token) : std::nullopt;
        if (!sent) return Failure{"", where + kNoBlob};
        bytes = message.byteArgs.emplace(arg.key, std::move(sent)).first;
      }
    }
    if (arg.type == ArgType::String && (value == given.end() || !value->is_string()))
      return Failure{"", where + "expected a string"};
    // An entry without a value is refused as well, because bytesArg dereferences it unchecked.
    if (arg.type == ArgType::Bytes && (bytes == message.byteArgs.end() || !bytes->second))
      return Failure{"", where + "expected an array of integers 0-255"};
    if (arg.type == ArgType::Text && !(value != given.end() && value->is_string()) &&
        (bytes == message.byteArgs.end() || !bytes->second))
      return Failure{"", where + "expected a string"};
  }
  return &*command;
}

CommandResult runCommand(const Command& command, const BridgeMessage& message) {
  // Handlers are called from GLib and WebKit callbacks, C code that a C++ exception must not
  // unwind through, so both kinds of throw end here.
  try {
    return command.run(message);
  } catch (const std::exception& e) {
    return Failure{"", std::string("failed: ") + e.what()};
  } catch (...) {
    return Failure{"", "failed"};
  }
}

const std::string& stringArg(const BridgeMessage& message, const char* key) {
  // A missing key or a value of another type throws, which runCommand turns into a failure. The
  // reference lasts as long as the message.
  return args(message).at(key).get_ref<const std::string&>();
}

// A missing key throws, but an entry without a value would be undefined behaviour, so this relies
// on checkInvocation.
const Bytes& bytesArg(const BridgeMessage& message, const char* key) { return *message.byteArgs.at(key); }

std::string_view textArg(const BridgeMessage& message, const char* key) {
  auto bytes = message.byteArgs.find(key);
  // Bytes sent ahead win, as the JSON value is then only the token object and stringArg would
  // throw on it. The view owns nothing and must not outlive the message.
  if (bytes != message.byteArgs.end() && bytes->second)
    return std::string_view(reinterpret_cast<const char*>(bytes->second->data()), bytes->second->size());
  return stringArg(message, key);
}

}  // namespace velmora::shell
