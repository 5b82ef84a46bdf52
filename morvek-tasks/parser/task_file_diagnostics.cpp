/*
 * Turns the text of a task file into a result, a place for its error and notices about ignored
 * keys. The decoder fills a layout with positions and unknown keys, the helpers word those keys
 * with the help of the decoded steps, and validation supplies an error whose subject the layout
 * then places. A decoding failure ends the work early, whereas a validation failure keeps the
 * notices already made.
 */
#include "parser/task_file_diagnostics.hpp"

#include <fmt/format.h>

#include <set>
#include <string>
#include <utility>

#include "model/base_names.hpp"
#include "parser/key_suggestion.hpp"
#include "parser/task_file_decoder.hpp"
#include "parser/validate.hpp"
#include "parser/yaml_parser.hpp"
#include "support/quote.hpp"

namespace morvek::tasks {
namespace {

// Names a step by its id, or by its index counted from 0 when the id is empty. `index` must be
// decimal digits, as std::stoul throws on text without a number.
std::string describeStep(const StepFile& file, const std::string& index) {
  const size_t position = std::stoul(index);
  const std::string& id = position < file.Steps.size() ? file.Steps[position].ID : std::string();
  if (id.empty()) return "step index " + index;
  return "step " + quote(id);
}

// Where a mapping of the format sits, as the tail of a notice: "at top level",
// `in step "b"`, `in port "WEB"`...
std::string describeMapping(const NodePath& mapping, const StepFile& file) {
  if (mapping.empty()) return "at top level";
  if (mapping.size() == 2) {
    const std::string& section = mapping[0];
    const std::string& name = mapping[1];
    if (section == "steps") return "in " + describeStep(file, name);
    if (section == "env") return "in env variable " + quote(name);
    if (section == "ports") return "in port " + quote(name);
    if (section == "tools") return "in tool " + quote(name);
  }
  if (mapping.size() == 3 && mapping[0] == "steps") {
    return "in " + quote(mapping[2]) + " of " + describeStep(file, mapping[1]);
  }
  // Other depths are told as a dotted path: {"env", "A", "x"} gives `in "env.A.x"`.
  std::string path;
  for (const std::string& part : mapping) path += (path.empty() ? "" : ".") + part;
  return "in " + quote(path);
}

UnknownKeyNotice describeUnknownKey(const UnknownKey& unknown, const StepFile& file) {
  std::string message =
      fmt::format("unknown key {} {}", quote(unknown.key), describeMapping(unknown.mapping, file));
  if (auto suggestion = closestKey(unknown.key, unknown.knownKeys)) {
    message += fmt::format("; did you mean {}?", quote(*suggestion));
  }
  return {unknown.position, std::move(message)};
}

}  // namespace

TaskFileDiagnosis diagnoseTaskFile(std::string_view text) {
  DecodeLayout layout;
  auto decoded = decodeTaskFile(text, &layout);
  if (!decoded) return {fail(parseError(decoded.error())), layout.errorPosition, {}};

  TaskFileDiagnosis diagnosis{{}, std::nullopt, {}};
  // A mapping that aliases name again is decoded again: its unknown keys are told once.
  std::set<std::pair<size_t, size_t>> told;
  for (const UnknownKey& unknown : layout.unknownKeys) {
    const SourcePosition& at = unknown.position;
    // A key whose line is 0 has no place to compare, so it is reported rather than taken for a
    // repeat.
    if (at.line != 0 && !told.emplace(at.line, at.column).second) continue;
    diagnosis.unknownKeys.push_back(describeUnknownKey(unknown, *decoded));
  }
  // The notices must be worded before this point, because a valid file is moved out of `decoded`
  // below.
  if (auto failure = findValidationFailure(*decoded)) {
    diagnosis.file = fail(std::move(failure->error));
    diagnosis.errorPosition = layout.nearest(failure->subject);
  } else {
    diagnosis.file = std::move(*decoded);
  }
  return diagnosis;
}

}  // namespace morvek::tasks
