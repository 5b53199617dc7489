#pragma once
// The project file (.accproj): a zip of manifest.json, instrument.json and
// project.json that stores a Project whole.
#include "core/base/result.h"
#include "core/base/text.h"
#include "core/model/document/project.h"

namespace velmora {

constexpr int kProjectFormatVersion = 1;

// Failures: "not-project" or "too-new", with the English message.
using ProjectFileError = Failure;

Bytes saveProjectFile(const Project& project);

// Reads an .accproj. A catalogue instrument is rebuilt from the catalogue and
// the notes' buttons are carried over to it; the project is not arranged again.
Result<Project> loadProjectFile(ByteView bytes);

}  // namespace velmora
