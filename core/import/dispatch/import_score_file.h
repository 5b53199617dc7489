#pragma once
#include <string>

#include "core/base/text.h"
#include "core/model/document/imported_score.h"

namespace velmora {

// The extension after the last "." of the file's name (not of its folders),
// lower-cased; empty when the name has no ".".
std::string fileExtension(const std::string& fileName);

// The score title, else the file name without folder and extension.
std::string titleFromFileName(const std::string& fileName);

// Reads a score by its file name's extension. ".ly" files go through
// LilyPond instead and are not handled here.
ImportResult importScoreFile(const std::string& fileName, ByteView bytes);

}  // namespace velmora
