// asset_pack OUT.cpp FOLDER...: packs the first FOLDER that holds an
// index.html into a C++ source defining velmora::shell::storedAssets(), each
// file compressed with Brotli. The output is rewritten only when it changes.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 1024, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return {};
  out.resize(size);
  return out;
}

// A C string literal, in lines of adjacent literals; octal escapes never run
// into a following digit since they always have three digits.
void writeLiteral(std::ostream& out, const std::string& bytes) {
  out << "\"";
  size_t column = 0;
  for (unsigned char c : bytes) {
    if (column >= 120) {
      out << "\"\n    \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << char(c);
      column += 1;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out << escape;
      column += 4;
    }
  }
  out << "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: asset_pack OUT.cpp FOLDER...\n");
    return 2;
  }
  fs::path folder;
  for (int i = 2; i < argc; ++i)
    if (fs::is_regular_file(fs::path(argv[i]) / "index.html")) {
      folder = argv[i];
      break;
    }
  if (folder.empty()) {
    std::fprintf(stderr, "asset_pack: no folder with an index.html\n");
    return 1;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  std::ostringstream out;
  out << "// Made by asset_pack from the interface's files; do not edit.\n"
      << "#include \"native/shell/assets.h\"\n\nnamespace velmora::shell {\n\nnamespace {\n\n";
  std::ostringstream table;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string original = readAll(files[i]);
    std::string packed = compress(original);
    if (packed.empty() && !original.empty()) {
      std::fprintf(stderr, "asset_pack: cannot compress %s\n", files[i].c_str());
      return 1;
    }
    out << "const char kAsset" << i << "[] =\n    ";
    writeLiteral(out, packed);
    out << ";\n\n";
    std::string web = "/" + fs::relative(files[i], folder).generic_string();
    table << "    {\"" << web << "\", kAsset" << i << ", " << packed.size() << ", " << original.size() << "},\n";
  }
  out << "const StoredAsset kAssets[] = {\n" << table.str() << "};\n\n}  // namespace\n\n"
      << "std::span<const StoredAsset> storedAssets() { return kAssets; }\n\n}  // namespace velmora::shell\n";

  const std::string text = out.str();
  if (fs::exists(argv[1]) && readAll(argv[1]) == text) return 0;
  std::ofstream(argv[1], std::ios::binary) << text;
  return 0;
}
