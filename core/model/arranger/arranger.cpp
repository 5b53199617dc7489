#include "core/model/arranger/arranger.h"

namespace velmora {

Project arrangeProject(const Project& project) { return project; }

}  // namespace velmora
