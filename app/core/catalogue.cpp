/*
 * Offers the template functions to the page as named operations, each handing the shared store to
 * the function that does the work.
 */
#include "core/catalogue.hpp"

#include "core/template_texts.hpp"

namespace morvek::app {

void Catalogue::registerOperations(OperationTable& table) {
  table.add(*this, {
                       bind<&Catalogue::GetTemplates>("GetTemplates"),
                       bind<&Catalogue::GetTemplate>("GetTemplate"),
                       bind<&Catalogue::GetTemplateIcon>("GetTemplateIcon"),
                       bind<&Catalogue::GetTemplateReadme>("GetTemplateReadme"),
                   });
}

Result<std::vector<Template>> Catalogue::GetTemplates() {
  return getTemplates(*shared_.db);
}
Result<Template> Catalogue::GetTemplate(int64_t id) {
  return getTemplate(*shared_.db, id);
}
// Returns plain text, not a Result: an unknown template, a missing address or a failed fetch all
// give an empty string.
std::string Catalogue::GetTemplateIcon(int64_t id) {
  return getTemplateIcon(*shared_.db, id);
}
std::string Catalogue::GetTemplateReadme(int64_t id) {
  return getTemplateReadme(*shared_.db, id);
}

}  // namespace morvek::app
