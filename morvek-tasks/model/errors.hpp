#pragma once

#include "model/base_names.hpp"
#include "support/error.hpp"

namespace morvek::tasks {

// The engine's sentinel errors. Reported errors wrap them with context after the text,
// and callers test for them with is(err, ErrX).
extern const Error ErrParse;
extern const Error ErrUnsupportedVersion;
extern const Error ErrMissingID;
extern const Error ErrMissingName;
extern const Error ErrMissingType;
extern const Error ErrInvalidStepType;
extern const Error ErrMissingRun;
extern const Error ErrMissingTool;
extern const Error ErrUndefinedTool;
extern const Error ErrDuplicateID;
extern const Error ErrUndefinedDependency;
extern const Error ErrNoSteps;
extern const Error ErrInvalidEnvVarName;
extern const Error ErrInvalidPlatform;
extern const Error ErrInvalidMode;
extern const Error ErrModeNotCommand;
extern const Error ErrInvalidPortName;
extern const Error ErrInvalidPortPreferred;
extern const Error ErrPortEnvCollision;
extern const Error ErrCyclicDependency;
extern const Error ErrMissingEnvVar;
extern const Error ErrNoRunCommand;

}  // namespace morvek::tasks
