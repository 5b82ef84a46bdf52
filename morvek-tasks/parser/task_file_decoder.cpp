#include "parser/task_file_decoder.hpp"

#include <fmt/format.h>

#include <charconv>
#include <functional>
#include <optional>
#include <string>

#include "model/records.hpp"
#include "parser/yaml_document.hpp"
#include "support/quote.hpp"

namespace morvek::tasks {
namespace {

constexpr std::string_view kPlatformStringKindError =
    "run must be a string or a platform map, got YAML kind {}";

// Node kinds are numbered as task file authors see them in other YAML tooling:
// sequence 2, mapping 4, scalar 8.
int kindNumber(const YamlNode& node) {
  switch (node.kind()) {
    case YamlKind::Sequence:
      return 2;
    case YamlKind::Mapping:
      return 4;
    case YamlKind::Scalar:
      return 8;
  }
  return 0;
}

std::string_view kindName(const YamlNode& node) {
  switch (node.kind()) {
    case YamlKind::Sequence:
      return "a sequence";
    case YamlKind::Mapping:
      return "a mapping";
    case YamlKind::Scalar:
      return "a scalar";
  }
  return "a scalar";
}

bool isNull(const YamlNode& node) {
  if (!node.isPlainScalar()) return false;
  const std::string text = node.text();
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

std::optional<bool> plainBoolean(std::string_view text) {
  for (std::string_view word :
       {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON", "y", "Y"}) {
    if (text == word) return true;
  }
  for (std::string_view word :
       {"false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF", "n", "N"}) {
    if (text == word) return false;
  }
  return std::nullopt;
}

std::optional<int> plainInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o')) {
    base = text[1] == 'x' ? 16 : 8;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int>(value);
}

// Walks a loaded document into a StepFile. The first error stops the walk: later calls
// do nothing once `error_` is set.
class Decoder {
 public:
  explicit Decoder(const YamlDocument& document) : document_(document) {}

  Result<StepFile> decode() {
    StepFile file;
    const YamlNode root = document_.root();
    if (!isNull(root)) {
      if (root.kind() != YamlKind::Mapping) {
        typeError(root, "the task file", "a mapping");
      } else {
        forEachEntry(root, [&](std::string_view key, const YamlNode& value) {
          if (key == "version")
            file.Version = text(value, key);
          else if (key == "env")
            file.Env = optionalMap<EnvVarDef>(value, key, &Decoder::envVar);
          else if (key == "ports")
            file.Ports = optionalMap<PortDef>(value, key, &Decoder::port);
          else if (key == "tools")
            file.Tools = optionalMap<ToolDef>(value, key, &Decoder::tool);
          else if (key == "steps")
            file.Steps = steps(value);
        });
      }
    }
    if (error_) return fail(std::move(*error_));
    return file;
  }

 private:
  using EntryVisitor = std::function<void(std::string_view key, const YamlNode& value)>;

  bool failed() const { return error_.has_value(); }

  void setError(std::string message) {
    if (!error_) error_ = Error(std::move(message));
  }

  void typeError(const YamlNode& node, std::string_view field, std::string_view expected) {
    std::string found(kindName(node));
    if (node.kind() == YamlKind::Scalar) found = "the text " + quote(node.text());
    setError(
        fmt::format("yaml: line {}: {} must be {}, found {}", node.line(), field, expected, found));
  }

  void forEachEntry(const YamlNode& mapping, const EntryVisitor& visit) {
    for (const auto& [key, value] : mapping.entries()) {
      if (failed()) return;
      if (key.kind() != YamlKind::Scalar) {
        typeError(key, "a mapping key", "text");
        return;
      }
      const std::string name = key.text();
      visit(name, value);
    }
  }

  std::string text(const YamlNode& node, std::string_view field) {
    if (failed() || isNull(node)) return {};
    if (node.kind() != YamlKind::Scalar) {
      typeError(node, quote(field), "text");
      return {};
    }
    return node.text();
  }

  int integer(const YamlNode& node, std::string_view field) {
    if (failed() || isNull(node)) return 0;
    if (node.isPlainScalar()) {
      if (auto value = plainInteger(node.text())) return *value;
    }
    typeError(node, quote(field), "an integer");
    return 0;
  }

  bool boolean(const YamlNode& node, std::string_view field) {
    if (failed() || isNull(node)) return false;
    if (node.isPlainScalar()) {
      if (auto value = plainBoolean(node.text())) return *value;
    }
    typeError(node, quote(field), "true or false");
    return false;
  }

  std::vector<std::string> textList(const YamlNode& node, std::string_view field) {
    std::vector<std::string> list;
    if (failed() || isNull(node)) return list;
    if (node.kind() != YamlKind::Sequence) {
      typeError(node, quote(field), "a sequence of text");
      return list;
    }
    for (const YamlNode& item : node.items()) {
      if (failed()) break;
      list.push_back(text(item, field));
    }
    return list;
  }

  // A mapping of names to values decoded by `decodeValue`; null or absent gives nothing.
  template <typename Value>
  std::optional<std::map<std::string, Value>> optionalMap(
      const YamlNode& node, std::string_view field,
      Value (Decoder::*decodeValue)(const YamlNode&, std::string_view)) {
    if (failed() || isNull(node)) return std::nullopt;
    if (node.kind() != YamlKind::Mapping) {
      typeError(node, quote(field), "a mapping");
      return std::nullopt;
    }
    std::map<std::string, Value> map;
    forEachEntry(node, [&](std::string_view key, const YamlNode& value) {
      map[std::string(key)] = (this->*decodeValue)(value, key);
    });
    return map;
  }

  std::map<std::string, std::string> textMap(const YamlNode& node, std::string_view field) {
    return optionalMap<std::string>(node, field, &Decoder::text).value_or(PlatformMap{});
  }

  PlatformString platformString(const YamlNode& node) {
    PlatformString value;
    if (failed() || isNull(node)) return value;
    if (node.kind() == YamlKind::Scalar) {
      value.Common = node.text();
    } else if (node.kind() == YamlKind::Mapping) {
      value.PerPlatform.emplace();
      forEachEntry(node, [&](std::string_view key, const YamlNode& entry) {
        (*value.PerPlatform)[std::string(key)] = text(entry, key);
      });
    } else {
      setError(fmt::format(fmt::runtime(kPlatformStringKindError), kindNumber(node)));
    }
    return value;
  }

  bool expectMapping(const YamlNode& node, std::string_view field) {
    if (node.kind() == YamlKind::Mapping) return true;
    typeError(node, field, "a mapping");
    return false;
  }

  EnvVarDef envVar(const YamlNode& node, std::string_view name) {
    EnvVarDef def;
    if (failed() || isNull(node) || !expectMapping(node, "env variable " + quote(name))) return def;
    forEachEntry(node, [&](std::string_view key, const YamlNode& value) {
      if (key == "description")
        def.Description = text(value, key);
      else if (key == "default")
        def.Default = text(value, key);
      else if (key == "required")
        def.Required = boolean(value, key);
      else if (key == "secret")
        def.Secret = boolean(value, key);
    });
    return def;
  }

  PortDef port(const YamlNode& node, std::string_view name) {
    PortDef def;
    if (failed() || isNull(node) || !expectMapping(node, "port " + quote(name))) return def;
    forEachEntry(node, [&](std::string_view key, const YamlNode& value) {
      if (key == "preferred")
        def.Preferred = integer(value, key);
      else if (key == "description")
        def.Description = text(value, key);
      else if (key == "range")
        def.Range = integer(value, key);
    });
    return def;
  }

  ToolDef tool(const YamlNode& node, std::string_view name) {
    ToolDef def;
    if (failed() || isNull(node) || !expectMapping(node, "tool " + quote(name))) return def;
    forEachEntry(node, [&](std::string_view key, const YamlNode& value) {
      if (key == "check")
        def.Check = platformString(value);
      else if (key == "install")
        def.Install = optionalMap<std::string>(value, key, &Decoder::text);
      else if (key == "install_fallback")
        def.InstallFallback = optionalMap<std::string>(value, key, &Decoder::text);
      else if (key == "bin_path")
        def.BinPath = text(value, key);
      else if (key == "privileged")
        def.Privileged = boolean(value, key);
    });
    return def;
  }

  std::optional<RetryPolicy> retry(const YamlNode& node) {
    if (failed() || isNull(node) || !expectMapping(node, "\"retry\"")) return std::nullopt;
    RetryPolicy policy;
    forEachEntry(node, [&](std::string_view key, const YamlNode& value) {
      if (key == "max_attempts")
        policy.MaxAttempts = integer(value, key);
      else if (key == "delay")
        policy.DelayStr = text(value, key);
      else if (key == "on_output")
        policy.OnOutput = text(value, key);
    });
    return policy;
  }

  static void setType(Step& step, std::string written) {
    step.Type = fromText<StepType>(written).value_or(StepType::Unknown);
    step.UnknownType = step.Type == StepType::Unknown ? std::move(written) : std::string();
  }

  Step step(const YamlNode& node) {
    Step step;
    if (failed() || isNull(node) || !expectMapping(node, "a step")) return step;
    forEachEntry(node, [&](std::string_view key, const YamlNode& value) {
      if (key == "id")
        step.ID = text(value, key);
      else if (key == "name")
        step.Name = text(value, key);
      else if (key == "type")
        setType(step, text(value, key));
      else if (key == "tool")
        step.Tool = text(value, key);
      else if (key == "run")
        step.Run = platformString(value);
      else if (key == "mode")
        step.Mode = text(value, key);
      else if (key == "platforms")
        step.Platforms = textList(value, key);
      else if (key == "env")
        step.Env = textMap(value, key);
      else if (key == "working_dir")
        step.WorkingDir = text(value, key);
      else if (key == "depends_on")
        step.DependsOn = textList(value, key);
      else if (key == "continue_on_error")
        step.ContinueOnError = boolean(value, key);
      else if (key == "env_file")
        step.EnvFile = text(value, key);
      else if (key == "retry")
        step.Retry = retry(value);
    });
    return step;
  }

  std::vector<Step> steps(const YamlNode& node) {
    std::vector<Step> list;
    if (failed() || isNull(node)) return list;
    if (node.kind() != YamlKind::Sequence) {
      typeError(node, "\"steps\"", "a sequence");
      return list;
    }
    for (const YamlNode& item : node.items()) {
      if (failed()) break;
      list.push_back(step(item));
    }
    return list;
  }

  const YamlDocument& document_;
  std::optional<Error> error_;
};

}  // namespace

Result<StepFile> decodeTaskFile(std::string_view text) {
  auto document = YamlDocument::load(text);
  if (!document) return fail(document.error());
  return Decoder(*document).decode();
}

}  // namespace morvek::tasks
