/*
 * Turns the text of a page's message into a BridgeMessage, and bytes, results and failures into
 * JSON text for the answer. parseBridgeMessage feeds the text to MessageReader, which builds a
 * tree of values but diverts arrays directly under "args" into `byteArgs`, so they never enter the
 * tree. The rest of the tree becomes the message's `fields`.
 */
#include "native/shell/wire.h"

#include <array>
#include <vector>

namespace velmora::shell {

namespace {

// Builds the message, reading arrays directly under "args" as bytes: a page
// may send tens of millions of them, far too many for a DOM of values.
class MessageReader : public nlohmann::json_sax<Json> {
 public:
  explicit MessageReader(BridgeMessage& out) : out_(out) {}

  bool null() override { return value(nullptr, false); }
  bool boolean(bool v) override { return value(v, false); }
  // The cast wraps outside 0-255 (300 becomes 44), but then the range check is false and the byte
  // is not used.
  bool number_integer(number_integer_t v) override { return value(v, v >= 0 && v <= 255, uint8_t(v)); }
  bool number_unsigned(number_unsigned_t v) override { return value(v, v <= 255, uint8_t(v)); }
  bool number_float(number_float_t v, const string_t&) override { return value(v, false); }
  bool string(string_t& v) override { return value(v, false); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (bytes_) return enterInsideBytes();
    if (stack_.empty()) {
      stack_.push_back(&root_);
      return true;
    }
    stack_.push_back(&insert(Json::object()));
    return true;
  }
  bool key(string_t& k) override {
    key_ = k;
    return true;
  }
  bool end_object() override {
    if (bytes_) return leaveInsideBytes();
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (bytes_) return enterInsideBytes();
    if (stack_.empty()) return false;  // the message must be an object
    // Two open containers with `argsOpen_` set means directly inside "args": {"args":{"b":[1]}} is
    // read as bytes, while the array in {"args":{"a":{"b":[1]}}} is at depth three and stays in
    // the tree.
    if (stack_.size() == 2 && argsOpen_) {
      bytes_.emplace();
      // Kept apart because an object inside the array would overwrite `key_`.
      bytesKey_ = key_;
      valid_ = true;
      nested_ = 0;
      return true;
    }
    stack_.push_back(&insert(Json::array()));
    return true;
  }
  bool end_array() override {
    if (bytes_ && nested_ > 0) return leaveInsideBytes();
    if (bytes_) {
      // An array with anything but bytes in it, such as [1,300], is recorded as nullopt, so its
      // name is still known.
      out_.byteArgs[bytesKey_] = valid_ ? std::move(bytes_) : std::nullopt;
      // Needed even after the move: a moved-from optional still holds a value, and the reader
      // would stay in byte mode.
      bytes_.reset();
      return true;
    }
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  Json& root() { return root_; }

 private:
  template <class T>
  bool value(T&& v, bool isByte, uint8_t byte = 0) {
    if (bytes_) {
      if (nested_ == 0 && isByte) bytes_->push_back(byte);
      else valid_ = false;
      // Parsing goes on after a bad element; only the array is spoilt, not the message.
      return true;
    }
    if (stack_.empty()) return false;  // the message must be an object
    insert(Json(std::forward<T>(v)));
    return true;
  }
  Json& insert(Json v) {
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(v);
    // Each new member of the root settles the flag again, so arrays in an object after "args" are
    // not taken for bytes.
    if (stack_.size() == 1 && key_ == "args" && slot.is_object()) argsOpen_ = true;
    else if (stack_.size() == 1) argsOpen_ = false;
    return slot;
  }
  bool enterInsideBytes() {
    ++nested_;
    valid_ = false;
    return true;
  }
  bool leaveInsideBytes() {
    --nested_;
    return true;
  }

  BridgeMessage& out_;
  Json root_ = Json::object();
  // The open containers, outermost first. The pointers stay valid because only the innermost one
  // grows while it is open.
  std::vector<Json*> stack_;
  std::string key_;
  bool argsOpen_ = false;
  std::optional<Bytes> bytes_;
  std::string bytesKey_;
  bool valid_ = true;
  int nested_ = 0;
};

}  // namespace

Result<BridgeMessage> parseBridgeMessage(std::string_view text) {
  const Failure malformed{"", "the bridge received a message that is not a JSON object"};
  BridgeMessage message;
  MessageReader reader(message);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &reader);
  } catch (...) {
    ok = false;
  }
  if (!ok || !reader.root().is_object()) return malformed;
  Json& root = reader.root();
  // A missing or non-string "op" or "cmd" is no failure here; the field keeps its default.
  if (auto it = root.find("op"); it != root.end() && it->is_string()) message.op = it->get<std::string>();
  if (auto it = root.find("cmd"); it != root.end() && it->is_string()) message.command = it->get<std::string>();
  message.fields = std::move(root);
  return message;
}

std::string bytesJson(ByteView bytes) {
  // Each byte as its decimal text and a comma, from a table.
  static const auto kTexts = [] {
    std::array<std::array<char, 4>, 256> t{};
    for (int i = 0; i < 256; ++i) {
      std::string s = std::to_string(i) + ",";
      t[i] = {0, 0, 0, 0};
      for (size_t k = 0; k < s.size(); ++k) t[i][k] = s[k];
    }
    return t;
  }();
  std::string out;
  // Room for the longest case, four characters a byte and two brackets: {7, 255} gets 10 and ends
  // as the 7 of [7,255].
  out.resize(bytes.size() * 4 + 2);
  char* p = out.data();
  *p++ = '[';
  for (uint8_t b : bytes) {
    const char* t = kTexts[b].data();
    *p++ = t[0];
    if (b >= 10) {
      *p++ = t[1];
      if (b >= 100) *p++ = t[2];
    }
    *p++ = ',';
  }
  // Steps back so that the bracket overwrites the comma; with no bytes it would overwrite the
  // opening bracket.
  if (!bytes.empty()) --p;  // the last comma
  *p++ = ']';
  out.resize(size_t(p - out.data()));
  return out;
}

std::string blobAnswer(std::string_view token) {
  return "{\"ok\":true,\"blob\":" + Json(std::string(token)).dump() + "}";
}

std::string okAnswer(std::string_view resultJson) {
  std::string out;
  out.reserve(resultJson.size() + 24);
  out += "{\"ok\":true,\"value\":";
  // Copied in as it stands, so it must already be valid JSON.
  out += resultJson;
  out += '}';
  return out;
}

std::string failureAnswer(std::string_view failure) {
  // Invalid UTF-8 in the text is replaced, where a strict dump would throw.
  return "{\"ok\":false,\"error\":" +
         Json(std::string(failure)).dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace) + "}";
}

}  // namespace velmora::shell
