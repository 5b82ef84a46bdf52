/*
 * Defines the one object behind each sentinel error that the engine wraps and callers test for.
 * The include is needed for more than types: a const at namespace scope is private to its source
 * file unless an extern declaration comes first, so without the header other files would not link
 * to these.
 */
#include "model/errors.hpp"

namespace morvek::tasks {

const Error ErrParse = Error::sentinel("steprunner: failed to parse task file");
const Error ErrUnsupportedVersion = Error::sentinel("steprunner: unsupported or missing version");
const Error ErrMissingID = Error::sentinel("steprunner: step is missing required 'id' field");
const Error ErrMissingName = Error::sentinel("steprunner: step is missing required 'name' field");
const Error ErrMissingType = Error::sentinel("steprunner: step is missing required 'type' field");
// The quoted names are those of the step type table behind toText and fromText; a new type has to
// be added in both places.
const Error ErrInvalidStepType = Error::sentinel(
    "steprunner: invalid step type (must be 'command', 'tool_check', or 'write_env')");
const Error ErrMissingRun =
    Error::sentinel("steprunner: command step is missing required 'run' field");
// Covers a step that names no tool at all; ErrUndefinedTool is for a name that the tools map
// lacks.
const Error ErrMissingTool =
    Error::sentinel("steprunner: tool_check step is missing required 'tool' field");
const Error ErrUndefinedTool =
    Error::sentinel("steprunner: tool referenced by step is not defined in tools map");
const Error ErrDuplicateID = Error::sentinel("steprunner: duplicate step id");
const Error ErrUndefinedDependency =
    Error::sentinel("steprunner: depends_on references unknown step id");
const Error ErrNoSteps = Error::sentinel("steprunner: task file contains no steps");
const Error ErrInvalidEnvVarName = Error::sentinel("steprunner: invalid environment variable name");
// Lists the platforms that isValidPlatform accepts, so the two change together.
const Error ErrInvalidPlatform =
    Error::sentinel("steprunner: invalid platform name (must be darwin, linux, or windows)");
const Error ErrInvalidMode = Error::sentinel(
    "steprunner: invalid step mode (must be 'foreground', 'background', or 'terminal')");
const Error ErrModeNotCommand =
    Error::sentinel("steprunner: 'mode' field is only valid on command steps");
const Error ErrInvalidPortName = Error::sentinel("steprunner: invalid port name");
const Error ErrInvalidPortPreferred =
    Error::sentinel("steprunner: port preferred value must be between 1024 and 65535");
const Error ErrPortEnvCollision =
    Error::sentinel("steprunner: port name collides with an env var name");
const Error ErrCyclicDependency = Error::sentinel("steprunner: cyclic dependency detected");
const Error ErrMissingEnvVar = Error::sentinel("steprunner: required environment variable not set");
// Differs from ErrMissingRun, which is about an absent field: here the text speaks of the current
// platform only.
const Error ErrNoRunCommand = Error::sentinel("steprunner: no run command for current platform");

}  // namespace morvek::tasks
