#pragma once
// The messages between the page extension (page_extension.cpp, in the page's
// process) and the shell, and the name it gives the page.
namespace velmora::shell::page {

inline constexpr const char* kGlobalName = "velmoraBlobs";
inline constexpr const char* kBridgeName = "velmoraBridge";
inline constexpr const char* kAppPrefix = "velmora://app/";

// Page to shell: one bridge message (parameter: its JSON text as bytes, "ay").
// The shell answers kAnswer with the answer's JSON text ("ay"), or kRefused
// when the view does not show the app's own page.
inline constexpr const char* kPost = "velmora.bridge.post";
inline constexpr const char* kAnswer = "velmora.bridge.answer";

// Page to shell: the bytes under a token (parameter: the token text). The
// shell answers kBlob with a memory file of them, or kRefused.
inline constexpr const char* kTake = "velmora.blob.take";
// Page to shell: bytes for a later command, as a memory file. The shell
// answers kToken (parameter: the token text), or kRefused.
inline constexpr const char* kSend = "velmora.blob.send";

inline constexpr const char* kBlob = "velmora.blob";
inline constexpr const char* kToken = "velmora.blob.token";
inline constexpr const char* kRefused = "velmora.blob.refused";  // parameter: the reason

}  // namespace velmora::shell::page
