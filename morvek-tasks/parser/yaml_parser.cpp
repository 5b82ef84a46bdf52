/*
 * Turns the text of a task file into a checked StepFile: the stream overload gathers the input and
 * hands it to the text overload, which decodes and then validates.
 */
#include "parser/yaml_parser.hpp"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "parser/task_file_decoder.hpp"

namespace morvek::tasks {

Error parseError(const Error& reason) {
  return Error::wrap(ErrParse, ErrParse.message() + ": " + reason.message());
}

Result<StepFile> YAMLParser::Parse(std::istream& input) const {
  std::string text{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
  if (input.bad()) {
    return fail(parseError(Error(std::string("read error: ") + std::strerror(errno))));
  }
  return Parse(std::string_view(text));
}

Result<StepFile> YAMLParser::Parse(std::string_view text) const {
  auto file = decodeTaskFile(text);
  if (!file) return fail(parseError(file.error()));
  // Not passed through parseError, so a caller can tell a broken rule from unreadable YAML by
  // testing for ErrParse.
  if (auto valid = validateTaskFile(*file); !valid) return fail(valid.error());
  return file;
}

}  // namespace morvek::tasks
