/*
 * Turns the YAML text of a task file into a StepFile by descending from the root mapping through
 * one reader for each kind of value. The visitors keep `path_` in step with the place being read,
 * and the readers return plain defaults for null values. A failure is stored in `error_`, after
 * which the readers give defaults too, and decode() returns the error instead of the half-filled
 * file. When the caller passes a layout, the same walk also records where keys and items are,
 * which keys are unknown and where the error is.
 */
#include "parser/task_file_decoder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <optional>
#include <string>

#include "model/base_names.hpp"
#include "model/records.hpp"
#include "parser/yaml_document.hpp"
#include "support/quote.hpp"

namespace morvek::tasks {
namespace {

// The keys each mapping of the format may hold; decoding reads only these.
constexpr std::array<std::string_view, 5> kTopLevelKeys = {"version", "env", "ports", "tools",
                                                           "steps"};
constexpr std::array<std::string_view, 4> kEnvVarKeys = {"description", "default", "required",
                                                         "secret"};
constexpr std::array<std::string_view, 3> kPortKeys = {"preferred", "description", "range"};
constexpr std::array<std::string_view, 5> kToolKeys = {"check", "install", "install_fallback",
                                                       "bin_path", "privileged"};
constexpr std::array<std::string_view, 3> kRetryKeys = {"max_attempts", "delay", "on_output"};
// A new step key must be added here as well as in step(): a key not listed is skipped before
// step() sees it.
constexpr std::array<std::string_view, 13> kStepKeys = {"id",
                                                        "name",
                                                        "type",
                                                        "tool",
                                                        "run",
                                                        "mode",
                                                        "platforms",
                                                        "env",
                                                        "working_dir",
                                                        "depends_on",
                                                        "continue_on_error",
                                                        "env_file",
                                                        "retry"};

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

// Only plain scalars count, so a quoted "null" stays text. Readers test this before the node's
// kind, which is what lets a key with nothing after it pass as not given.
bool isNull(const YamlNode& node) {
  if (!node.isPlainScalar()) return false;
  const std::string text = node.text();
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Accepts the YAML 1.1 spellings, so "yes" and "off" are booleans. The match is exact: "tRUE"
// gives nothing, which the caller reports as an error.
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

// Reads a decimal, 0x or 0o number with an optional sign: "-0x10" gives -16 and "0o17" gives 15. A
// leading zero alone does not mean octal, so "017" is 17. Text that is no number, or one outside
// 32 bits, gives nothing.
std::optional<int> plainInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // A bare "0x" is too short to count as a prefix. It is then read as decimal, stops at the "x"
  // and is refused below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o')) {
    base = text[1] == 'x' ? 16 : 8;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars succeeds on a leading number, so "12ab" is refused only because parsing did not
  // reach the end.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative) value = -value;
  // The range is checked after the sign is applied, in the wider type: 2147483648 is refused but
  // -2147483648 is accepted.
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int>(value);
}

// Walks a loaded document into a StepFile. The first error stops the walk: later calls
// do nothing once `error_` is set.
class Decoder {
 public:
  // Keeps a reference to the document and the bare layout pointer, so both must outlive the
  // decoder.
  Decoder(const YamlDocument& document, DecodeLayout* layout)
      : document_(document), layout_(layout) {
    if (layout_ != nullptr) positions_ = document_.positions();
  }

  Result<StepFile> decode() {
    StepFile file;
    const YamlNode root = document_.root();
    // An empty or null document is no error and gives a StepFile with its defaults.
    if (!isNull(root)) {
      if (root.kind() != YamlKind::Mapping) {
        typeError(root, "the task file", "a mapping");
      } else {
        forEachField(root, kTopLevelKeys, [&](std::string_view key, const YamlNode& value) {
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
    // Must come before the file is returned: after a failure, the fields hold defaults that look
    // like valid values.
    if (error_) return fail(std::move(*error_));
    return file;
  }

 private:
  using EntryVisitor = std::function<void(std::string_view key, const YamlNode& value)>;

  bool failed() const { return error_.has_value(); }

  // Fails decoding with `message`, about `node`.
  void failAt(const YamlNode& node, std::string message) {
    // Keeps the first error, so a caller that goes on after a failure cannot replace it with a
    // follow-up one.
    if (error_) return;
    error_ = Error(std::move(message));
    if (layout_ == nullptr) return;
    if (const SourcePosition where = positions_->of(node); where.line != 0) {
      layout_->errorPosition = where;
    }
  }

  void typeError(const YamlNode& node, std::string_view field, std::string_view expected) {
    std::string found(kindName(node));
    if (node.kind() == YamlKind::Scalar) found = "the text " + quote(node.text());
    failAt(node, fmt::format("yaml: line {}: {} must be {}, found {}", node.line(), field, expected,
                             found));
  }

  // Notes where `node`, the key of an entry or an item of a sequence, is: the path has
  // just been extended by it.
  // An empty item has no node, so no position: the entry around it stands for it.
  void notePosition(const YamlNode& node) {
    if (layout_ == nullptr) return;
    if (const SourcePosition where = positions_->of(node); where.line != 0) {
      layout_->positions.emplace(path_, where);
    }
  }

  // Visits the entries of a mapping whose keys are names the file chooses.
  void forEachEntry(const YamlNode& mapping, const EntryVisitor& visit) {
    forEachKey(mapping, std::nullopt, visit);
  }

  // Visits the entries of a mapping of the format whose key is one of `known`; the others
  // are left alone, and noted for the template's author.
  void forEachField(const YamlNode& mapping, std::span<const std::string_view> known,
                    const EntryVisitor& visit) {
    forEachKey(mapping, known, visit);
  }

  // Shared by both visitors above: without `known`, all keys are visited. The failure test before
  // each entry is what ends the walk, as `visit` returns nothing. While `visit` runs, `path_` ends
  // with the key, and it is restored before the next entry.
  void forEachKey(const YamlNode& mapping, std::optional<std::span<const std::string_view>> known,
                  const EntryVisitor& visit) {
    for (const auto& [key, value] : mapping.entries()) {
      if (failed()) return;
      if (key.kind() != YamlKind::Scalar) {
        typeError(key, "a mapping key", "text");
        return;
      }
      // Visitors get a view into this string, which goes at the end of the iteration, so they must
      // copy a key they want to keep.
      const std::string name = key.text();
      if (known && std::find(known->begin(), known->end(), name) == known->end()) {
        if (layout_ != nullptr) {
          // `path_` is still that of the enclosing mapping here: an unknown key "nam" in the third
          // step is noted under {"steps", "2"}.
          layout_->unknownKeys.push_back({path_, name, positions_->of(key), *known});
        }
        // The value is not looked at, so a wrong type inside an unknown key is no error.
        continue;
      }
      path_.push_back(name);
      notePosition(key);
      visit(name, value);
      path_.pop_back();
    }
  }

  // Visits the items of a sequence.
  void forEachItem(const YamlNode& sequence, const std::function<void(const YamlNode&)>& visit) {
    const std::vector<YamlNode> items = sequence.items();
    // Indexes count from 0 and become text in the path, so the third step is {"steps", "2"}.
    for (size_t index = 0; index < items.size() && !failed(); ++index) {
      path_.push_back(std::to_string(index));
      notePosition(items[index]);
      visit(items[index]);
      path_.pop_back();
    }
  }

  // Takes a scalar of whatever look, so a number or a boolean is accepted as text. Null gives an
  // empty string. The signature matches the other named-value readers, so that optionalMap can use
  // it as well.
  std::string text(const YamlNode& node, std::string_view field) {
    if (failed() || isNull(node)) return {};
    if (node.kind() != YamlKind::Scalar) {
      typeError(node, quote(field), "text");
      return {};
    }
    return node.text();
  }

  // Null gives 0. The number must be a plain scalar: a quoted "8080" is text and fails.
  int integer(const YamlNode& node, std::string_view field) {
    if (failed() || isNull(node)) return 0;
    if (node.isPlainScalar()) {
      if (auto value = plainInteger(node.text())) return *value;
    }
    typeError(node, quote(field), "an integer");
    return 0;
  }

  // Null gives false, and as with integers a quoted "true" is an error.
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
    // A null item adds an empty string instead of being dropped, so positions in the list match
    // the indexes in the file.
    forEachItem(node, [&](const YamlNode& item) { list.push_back(text(item, field)); });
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
    // An empty mapping gives an empty map, which callers can tell from the nothing that null
    // gives.
    std::map<std::string, Value> map;
    forEachEntry(node, [&](std::string_view key, const YamlNode& value) {
      // The key serves twice: as the map's key, and as the name under which `decodeValue` reports
      // an error in the value. If a key comes up twice, the later value replaces the earlier.
      map[std::string(key)] = (this->*decodeValue)(value, key);
    });
    return map;
  }

  // For fields where it makes no difference whether the mapping is null or empty: both give an
  // empty map.
  std::map<std::string, std::string> textMap(const YamlNode& node, std::string_view field) {
    return optionalMap<std::string>(node, field, &Decoder::text).value_or(PlatformMap{});
  }

  // A scalar is one command text for all platforms and fills `Common`; a mapping fills
  // `PerPlatform` by platform name. Platform names are not checked here.
  PlatformString platformString(const YamlNode& node) {
    PlatformString value;
    if (failed() || isNull(node)) return value;
    if (node.kind() == YamlKind::Scalar) {
      value.Common = node.text();
    } else if (node.kind() == YamlKind::Mapping) {
      // Created before the entries are visited, so that an empty mapping still counts as a
      // platform map.
      value.PerPlatform.emplace();
      forEachEntry(node, [&](std::string_view key, const YamlNode& entry) {
        (*value.PerPlatform)[std::string(key)] = text(entry, key);
      });
    } else {
      // Only a sequence gets here, so the message ends in kind 2. It carries no line number; the
      // place is available through the layout alone.
      failAt(node, fmt::format(fmt::runtime(kPlatformStringKindError), kindNumber(node)));
    }
    return value;
  }

  // Null fails this test or not depending on its kind, so callers check isNull first to let an
  // empty definition keep its defaults.
  bool expectMapping(const YamlNode& node, std::string_view field) {
    if (node.kind() == YamlKind::Mapping) return true;
    typeError(node, field, "a mapping");
    return false;
  }

  // A name with nothing after it still declares the variable, with the defaults of EnvVarDef. The
  // name is used only in the error message, as optionalMap stores it as the key.
  EnvVarDef envVar(const YamlNode& node, std::string_view name) {
    EnvVarDef def;
    if (failed() || isNull(node) || !expectMapping(node, "env variable " + quote(name))) return def;
    forEachField(node, kEnvVarKeys, [&](std::string_view key, const YamlNode& value) {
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

  // Numbers are taken as written: decoding checks that they are integers, not that they make sense
  // as ports.
  PortDef port(const YamlNode& node, std::string_view name) {
    PortDef def;
    if (failed() || isNull(node) || !expectMapping(node, "port " + quote(name))) return def;
    forEachField(node, kPortKeys, [&](std::string_view key, const YamlNode& value) {
      if (key == "preferred")
        def.Preferred = integer(value, key);
      else if (key == "description")
        def.Description = text(value, key);
      else if (key == "range")
        def.Range = integer(value, key);
    });
    return def;
  }

  // `check` may be a single text or a platform map, while the two install fields must be mappings
  // and remain unset when null.
  ToolDef tool(const YamlNode& node, std::string_view name) {
    ToolDef def;
    if (failed() || isNull(node) || !expectMapping(node, "tool " + quote(name))) return def;
    forEachField(node, kToolKeys, [&](std::string_view key, const YamlNode& value) {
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

  // A null value means no policy, but an empty mapping gives a policy with its defaults, so the
  // two are different to the caller.
  std::optional<RetryPolicy> retry(const YamlNode& node) {
    if (failed() || isNull(node) || !expectMapping(node, "\"retry\"")) return std::nullopt;
    RetryPolicy policy;
    forEachField(node, kRetryKeys, [&](std::string_view key, const YamlNode& value) {
      if (key == "max_attempts")
        policy.MaxAttempts = integer(value, key);
      else if (key == "delay")
        policy.DelayStr = text(value, key);
      else if (key == "on_output")
        policy.OnOutput = text(value, key);
    });
    return policy;
  }

  // An unrecognised type does not fail decoding: `Type` becomes Unknown and `UnknownType` keeps
  // the text as written. For a recognised type `UnknownType` is cleared. `Type` must be set first,
  // since the second line tests it.
  static void setType(Step& step, std::string written) {
    step.Type = fromText<StepType>(written).value_or(StepType::Unknown);
    step.UnknownType = step.Type == StepType::Unknown ? std::move(written) : std::string();
  }

  // A null item gives a default Step without an error. Missing keys are not reported here either,
  // so callers must not assume that fields such as `ID` are filled.
  Step step(const YamlNode& node) {
    Step step;
    if (failed() || isNull(node) || !expectMapping(node, "a step")) return step;
    forEachField(node, kStepKeys, [&](std::string_view key, const YamlNode& value) {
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

  // Adds one Step per item, null ones included, so an index in the result is also the index in the
  // step's NodePath.
  std::vector<Step> steps(const YamlNode& node) {
    std::vector<Step> list;
    if (failed() || isNull(node)) return list;
    if (node.kind() != YamlKind::Sequence) {
      typeError(node, "\"steps\"", "a sequence");
      return list;
    }
    forEachItem(node, [&](const YamlNode& item) { list.push_back(step(item)); });
    return list;
  }

  const YamlDocument& document_;
  DecodeLayout* layout_;
  std::optional<YamlPositions> positions_;  // with a layout only
  // Each push is paired with a pop, so it is empty again once the walk is over.
  NodePath path_;                           // of the entry or item being decoded
  std::optional<Error> error_;
};

}  // namespace

// Shortens the path from the end until a recorded place is found. If {"steps", "2", "depends_on",
// "0"} has none, the `depends_on` key is tried next, then the step. The root has no place of its
// own, so an emptied path gives nothing.
std::optional<SourcePosition> DecodeLayout::nearest(NodePath path) const {
  for (;; path.pop_back()) {
    if (path.empty()) return std::nullopt;
    if (auto found = positions.find(path); found != positions.end()) return found->second;
  }
}

Result<StepFile> decodeTaskFile(std::string_view text, DecodeLayout* layout) {
  auto document = YamlDocument::load(text);
  // Text that does not load as YAML ends here, before a Decoder exists, so `layout` is left
  // untouched.
  if (!document) return fail(document.error());
  return Decoder(*document, layout).decode();
}

}  // namespace morvek::tasks
