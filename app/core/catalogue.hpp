#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/operation.hpp"
#include "core/shared_pieces.hpp"

namespace morvek::app {

// The cached template catalogue, with icons and readmes fetched once and kept.
class Catalogue {
 public:
  explicit Catalogue(SharedPieces& shared) : shared_(shared) {}
  void registerOperations(OperationTable& table);

  Result<std::vector<Template>> GetTemplates();
  Result<Template> GetTemplate(int64_t id);
  std::string GetTemplateIcon(int64_t id);
  std::string GetTemplateReadme(int64_t id);

 private:
  SharedPieces& shared_;
};

}  // namespace morvek::app
