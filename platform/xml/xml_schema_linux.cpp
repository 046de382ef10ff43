#include <libxml/xmlschemas.h>

#include "platform/xml/xml_document.h"
#include "platform/xml/xml_engine.h"
#include "platform/xml/xml_file_io.h"

namespace zr::xml {

using internal::ErrorCollector;

std::shared_ptr<const Schema> Schema::Load(const std::filesystem::path& file, std::vector<ParseError>* errors) {
  internal::EnsureInitialised();
  std::vector<ParseError> ignored;
  ErrorCollector collector(errors != nullptr ? errors : &ignored);
  std::string bytes;
  if (internal::ReadWholeFile(file, &bytes) != internal::ReadResult::kRead) {
    collector.Add(file.string(), 0, "the schema file cannot be read");
    return nullptr;
  }
  // The schema's text goes through the same safe parser as every document.
  xmlDocPtr source = internal::ParseSafely(bytes, file.string(), collector);
  if (source == nullptr) {
    return nullptr;
  }
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewDocParserCtxt(source);
  xmlSchemaPtr schema = parser != nullptr ? xmlSchemaParse(parser) : nullptr;
  xmlSchemaFreeParserCtxt(parser);
  if (schema == nullptr) {
    xmlFreeDoc(source);
    return nullptr;
  }
  // The compiled schema refers into its source document, which therefore lives as long.
  return std::shared_ptr<const Schema>(new Schema(source, schema));
}

Schema::~Schema() {
  xmlSchemaFree(schema_);
  xmlFreeDoc(source_);
}

}  // namespace zr::xml
