// Internals the XML engine's files share: one-time set-up of libxml2, the safe parser options and
// the collector that keeps libxml2's messages instead of printing them.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <string_view>
#include <vector>

#include "platform/xml/xml_document.h"

namespace zr::xml::internal {

// No DTD loading, no entity substitution, no XInclude, no network; messages go to the collector.
// NOBLANKS lets the parser skip most white-space-only text outside xml:space="preserve" (it keeps
// the rule of the nearest xml:space); the few it keeps by its own heuristics are dropped after
// parsing, so the DOM's rule holds exactly.
inline constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS;

// Sets libxml2 up once per process: parser globals and an entity loader without network access.
void EnsureInitialised();

// While alive, libxml2's messages on this thread are appended to `errors` (a bounded number).
class ErrorCollector {
 public:
  explicit ErrorCollector(std::vector<ParseError>* errors);
  ~ErrorCollector();
  ErrorCollector(const ErrorCollector&) = delete;
  ErrorCollector& operator=(const ErrorCollector&) = delete;

  void Add(std::string_view file, int line, std::string_view message);

 private:
  std::vector<ParseError>* errors_;
  xmlStructuredErrorFunc previous_;
  void* previous_context_;
};

// Parses a text with the safe options; nullptr when it is not well-formed or declares a DTD.
xmlDocPtr ParseSafely(std::string_view text, std::string_view name, ErrorCollector& collector);
// The same for an open file, read as it is parsed.
xmlDocPtr ParseFileSafely(int fd, std::string_view name, ErrorCollector& collector);

}  // namespace zr::xml::internal
