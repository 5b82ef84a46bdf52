#pragma once

#include "model/errors.hpp"

// The sentinels that the engine's entry points export, as the very same values, so that
// callers can test returned errors against them: is(err, steprunner::ErrParse).
namespace morvek::tasks::steprunner {

using tasks::ErrCyclicDependency;
using tasks::ErrDuplicateID;
using tasks::ErrInvalidEnvVarName;
using tasks::ErrInvalidPlatform;
using tasks::ErrInvalidStepType;
using tasks::ErrMissingEnvVar;
using tasks::ErrMissingID;
using tasks::ErrMissingName;
using tasks::ErrMissingRun;
using tasks::ErrMissingTool;
using tasks::ErrMissingType;
using tasks::ErrNoRunCommand;
using tasks::ErrNoSteps;
using tasks::ErrParse;
using tasks::ErrUndefinedDependency;
using tasks::ErrUndefinedTool;
using tasks::ErrUnsupportedVersion;

}  // namespace morvek::tasks::steprunner
