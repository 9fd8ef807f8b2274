/*
 * Derives the base's folder and key from the output's path, and keeps that path whole as the final
 * name.
 */
#include "engine/commit/OutputPlan.h"

#include "engine/api/PathRules.h"
#include "engine/commit/WorkingNames.h"

namespace tesmarin {

OutputPlan::OutputPlan(const std::string& finalPath)
    : CommitPlan(PathRules::Directory(finalPath),
                 WorkingNames::KeyOf(PathRules::FileName(finalPath))),
      finalPath_(finalPath) {}

}  // namespace tesmarin
