// libFuzzer entry: any bytes give empty text or an icon that a second pass leaves unchanged
// and that holds nothing able to run code or load content. Each input is also tried inside an
// <svg> root, so that mutations reach the element and attribute rules without first having
// to find a well-formed document.
#include <cstddef>
#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "manifest/icon_sanitizer.hpp"

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isForbiddenElement(std::string_view name) {
  const std::string lowered = lower(name);
  return lowered == "script" || lowered == "foreignobject" || lowered == "image" ||
         lowered == "feimage" || lowered == "iframe" || lowered == "set" || lowered == "a" ||
         lowered == "mpath" || lowered.starts_with("animate") ||
         lowered.find(':') != std::string::npos;
}

// CSS or an attribute value that could load or run something.
bool isActive(std::string_view value) {
  const std::string lowered = lower(value);
  for (std::string_view bad : {"\\", "javascript:", "@import", "expression", "image-set("}) {
    if (lowered.find(bad) != std::string::npos) return true;
  }
  for (size_t at = lowered.find("url("); at != std::string::npos;
       at = lowered.find("url(", at + 1)) {
    const size_t target = lowered.find_first_not_of(" \t\r\n\f\"'", at + 4);
    if (target == std::string::npos || lowered[target] != '#') return true;
  }
  return false;
}

class ActiveContentFinder final : public pugi::xml_tree_walker {
 public:
  bool for_each(pugi::xml_node& node) override {
    switch (node.type()) {
      case pugi::node_pcdata:
        if (std::string_view(node.parent().name()) == "style" && isActive(node.value())) {
          __builtin_trap();
        }
        return true;
      case pugi::node_element:
        break;
      default:  // comments, PIs, CDATA, DOCTYPEs and declarations never come out
        __builtin_trap();
    }
    if (isForbiddenElement(node.name())) __builtin_trap();
    for (pugi::xml_attribute attribute : node.attributes()) {
      const std::string name = lower(attribute.name());
      const std::string_view value = attribute.value();
      if (name.starts_with("on")) __builtin_trap();
      if (name.starts_with("xmlns")) continue;
      if (name.find("href") != std::string::npos) {
        if (!value.starts_with('#')) __builtin_trap();
      } else if (isActive(value)) {
        __builtin_trap();
      }
    }
    return true;
  }
};

void check(std::string_view input) {
  const std::string out = morvek::app::sanitizeIcon(input);
  if (out.empty()) return;
  if (morvek::app::sanitizeIcon(out) != out) __builtin_trap();

  constexpr unsigned kEverything = pugi::parse_default | pugi::parse_ws_pcdata |
                                   pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype |
                                   pugi::parse_declaration;
  pugi::xml_document document;
  if (!document.load_buffer(out.data(), out.size(), kEverything, pugi::encoding_utf8)) {
    __builtin_trap();
  }
  if (std::string_view(document.document_element().name()) != "svg") __builtin_trap();
  ActiveContentFinder finder;
  document.traverse(finder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(input);
  check("<svg>" + std::string(input) + "</svg>");
  return 0;
}
