/*
 * Wraps libxml2's parser so that each parse runs with the same options and the same refusals. An
 * ErrorCollector installs itself as the structured error handler; CollectError receives each
 * message and passes it back to the collector's Add. Both parse functions send their result
 * through Checked, which frees a refused document.
 */
#include "platform/xml/xml_engine.h"

#include <libxml/xmlIO.h>
#include <libxml/xmlschemastypes.h>

#include <climits>
#include <mutex>
#include <string>

namespace zr::xml::internal {
namespace {

constexpr size_t kMaxKeptErrors = 32;

void CollectError(void* context, xmlErrorPtr error) {
  if (context == nullptr || error == nullptr) {
    return;
  }
  // libxml2 ends its messages with a line break, which is cut so that "bad tag\n" is kept as "bad
  // tag".
  std::string_view message = error->message != nullptr ? error->message : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.remove_suffix(1);
  }
  static_cast<ErrorCollector*>(context)->Add(error->file != nullptr ? error->file : "", error->line, message);
}

}  // namespace

void EnsureInitialised() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    // The built-in schema types are made lazily, without a lock, by the first schema parse; two
    // threads parsing their first schemas at once would both make them.
    xmlSchemaInitTypes();
    // Schemas and documents name other files only as local files.
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
  });
}

// The handler found here is put back by the destructor, so collectors may nest but must end in
// reverse order of creation.
ErrorCollector::ErrorCollector(std::vector<ParseError>* errors)
    : errors_(errors), previous_(xmlStructuredError), previous_context_(xmlStructuredErrorContext) {
  xmlSetStructuredErrorFunc(this, CollectError);
}

ErrorCollector::~ErrorCollector() { xmlSetStructuredErrorFunc(previous_context_, previous_); }

void ErrorCollector::Add(std::string_view file, int line, std::string_view message) {
  // The first 32 messages stay and later ones are dropped, as the earliest usually name the cause.
  if (errors_ != nullptr && errors_->size() < kMaxKeptErrors) {
    errors_->push_back(ParseError{std::string(file), line, std::string(message)});
  }
}

namespace {

// Refuses documents that declare a DTD, and documents without a root.
xmlDocPtr Checked(xmlDocPtr doc, std::string_view name, ErrorCollector& collector) {
  // A DOCTYPE in the text gives the document an internal subset even when nothing is declared
  // inside it.
  if (doc != nullptr && (doc->intSubset != nullptr || doc->extSubset != nullptr)) {
    collector.Add(name, 0, "a document type declaration is not allowed");
    xmlFreeDoc(doc);
    return nullptr;
  }
  if (doc != nullptr && xmlDocGetRootElement(doc) == nullptr) {
    xmlFreeDoc(doc);
    return nullptr;
  }
  return doc;
}

}  // namespace

xmlDocPtr ParseSafely(std::string_view text, std::string_view name, ErrorCollector& collector) {
  EnsureInitialised();
  if (text.empty()) {
    collector.Add(name, 0, "the document is empty");
    return nullptr;
  }
  // xmlReadMemory takes its length as an int, so a larger size would be cut by the cast.
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    collector.Add(name, 0, "the document is too large");
    return nullptr;
  }
  // A string_view need not end in a zero, which the C interface requires.
  const std::string url(name);
  return Checked(xmlReadMemory(text.data(), static_cast<int>(text.size()), url.c_str(), nullptr, kParseOptions),
                 name, collector);
}

// xmlReadFd leaves the descriptor open, so closing it stays with the caller.
xmlDocPtr ParseFileSafely(int fd, std::string_view name, ErrorCollector& collector) {
  EnsureInitialised();
  const std::string url(name);
  return Checked(xmlReadFd(fd, url.c_str(), nullptr, kParseOptions), name, collector);
}

}  // namespace zr::xml::internal
