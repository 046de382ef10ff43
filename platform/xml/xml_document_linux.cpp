/*
 * Holds one libxml2 tree per document and replaces it only by a tree that has passed every check.
 * Load and Parse clear the old messages, have the engine parse the input, and pass the result to
 * Adopt, which drops blank text, validates and swaps the tree in. Save goes through Serialize and
 * hands the finished bytes to the file writer. Each public operation that reports messages clears
 * errors_ first, so they belong to the last call alone.
 */
#include "platform/xml/xml_document.h"

#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>

#include <unistd.h>

#include <atomic>

#include "platform/xml/xml_engine.h"
#include "platform/xml/xml_file_io.h"

namespace zr::xml {
namespace {

using internal::ErrorCollector;

std::atomic<bool> g_engine_available{true};

bool IsBlank(const xmlChar* text) {
  if (text == nullptr) {
    return true;
  }
  for (; *text != 0; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') {
      return false;
    }
  }
  return true;
}

// The xml:space of an element: 1 preserve, 0 default, -1 not said (inherits).
int OwnSpaceRule(const xmlNode* element) {
  for (const xmlAttr* attr = element->properties; attr != nullptr; attr = attr->next) {
    if (attr->ns != nullptr && xmlStrEqual(attr->ns->href, XML_XML_NAMESPACE) &&
        xmlStrEqual(attr->name, BAD_CAST "space")) {
      const xmlNode* value = attr->children;
      // An attribute with an empty value has no child node; it counts as 0, not -1, and so ends an
      // inherited "preserve".
      return value != nullptr && xmlStrEqual(value->content, BAD_CAST "preserve") ? 1 : 0;
    }
  }
  return -1;
}

// Drops text nodes of white space only below `element`, except where xml:space says "preserve".
// Iterative, so that a deep document cannot exhaust the stack.
void DropBlankText(xmlNodePtr root) {
  struct Frame {
    xmlNodePtr element;
    bool preserve;
  };
  // Each frame carries the rule already resolved for its element, so no walk back up the tree is
  // needed.
  std::vector<Frame> pending;
  pending.push_back({root, OwnSpaceRule(root) == 1});
  while (!pending.empty()) {
    const Frame frame = pending.back();
    pending.pop_back();
    xmlNodePtr child = frame.element->children;
    while (child != nullptr) {
      // Read before the child may be freed, since its next pointer goes with it.
      xmlNodePtr next = child->next;
      if (child->type == XML_TEXT_NODE && !frame.preserve && IsBlank(child->content)) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
      } else if (child->type == XML_ELEMENT_NODE) {
        const int rule = OwnSpaceRule(child);
        // Under a preserving parent, a child without xml:space (-1) stays preserving, while one
        // that says "default" (0) has its blank text dropped.
        pending.push_back({child, rule < 0 ? frame.preserve : rule == 1});
      }
      child = next;
    }
  }
}

bool ValidateDoc(xmlDocPtr doc, const Schema& schema) {
  xmlSchemaValidCtxtPtr context = xmlSchemaNewValidCtxt(schema.get());
  if (context == nullptr) {
    return false;
  }
  // Zero means valid; a positive error code and the -1 of an internal failure both count as not
  // valid.
  const int result = xmlSchemaValidateDoc(context, doc);
  xmlSchemaFreeValidCtxt(context);
  return result == 0;
}

}  // namespace

void SetEngineAvailable(bool available) { g_engine_available.store(available); }

std::unique_ptr<Document> Document::Create() {
  if (!g_engine_available.load()) {
    return nullptr;
  }
  internal::EnsureInitialised();
  return std::unique_ptr<Document>(new Document());
}

Document::~Document() { xmlFreeDoc(doc_); }

// Takes ownership of `parsed`: it either becomes doc_ or is freed here, so callers must not touch
// it afterwards. `failure` is written only when the result is false.
bool Document::Adopt(xmlDocPtr parsed, std::string_view name, LoadResult* failure) {
  ErrorCollector collector(&errors_);
  // Done before validation, so the schema judges the same tree that is kept.
  DropBlankText(xmlDocGetRootElement(parsed));
  if (schema_ != nullptr && !ValidateDoc(parsed, *schema_)) {
    // A failure without any message from the validator, such as a context that could not be made,
    // still leaves the caller a reason.
    if (errors_.empty()) {
      collector.Add(name, 0, "the document does not follow its schema");
    }
    xmlFreeDoc(parsed);
    *failure = LoadResult::kInvalid;
    return false;
  }
  // The old tree goes only now, after validation, so a rejected input leaves the content as it
  // was. Nodes taken from the old tree dangle from here on.
  xmlFreeDoc(doc_);
  doc_ = parsed;
  return true;
}

LoadResult Document::Load(const std::filesystem::path& file) {
  errors_.clear();
  int fd = -1;
  size_t size = 0;
  switch (internal::OpenForReading(file, &fd, &size)) {
    case internal::ReadResult::kMissing:
      errors_.push_back({file.string(), 0, "the file does not exist"});
      return LoadResult::kMissing;
    case internal::ReadResult::kUnreadable:
      errors_.push_back({file.string(), 0, "the file cannot be read"});
      return LoadResult::kUnreadable;
    case internal::ReadResult::kRead:
      break;
  }
  xmlDocPtr parsed = nullptr;
  {
    // The block ends this collector, and so restores the earlier handler, before Adopt sets up its
    // own.
    ErrorCollector collector(&errors_);
    if (size == 0) {
      collector.Add(file.string(), 0, "the document is empty");
    } else {
      parsed = internal::ParseFileSafely(fd, file.string(), collector);
    }
  }
  ::close(fd);
  if (parsed == nullptr) {
    return LoadResult::kNotWellFormed;
  }
  LoadResult failure = LoadResult::kLoaded;
  return Adopt(parsed, file.string(), &failure) ? LoadResult::kLoaded : failure;
}

bool Document::Parse(std::string_view text, std::string_view name) {
  errors_.clear();
  xmlDocPtr parsed = nullptr;
  {
    ErrorCollector collector(&errors_);
    parsed = internal::ParseSafely(text, name, collector);
  }
  LoadResult failure = LoadResult::kLoaded;
  return parsed != nullptr && Adopt(parsed, name, &failure);
}

bool Document::Validate() {
  errors_.clear();
  if (schema_ == nullptr) {
    return true;
  }
  if (doc_ == nullptr) {
    return false;
  }
  ErrorCollector collector(&errors_);
  return ValidateDoc(doc_, *schema_);
}

std::string Document::Serialize() const {
  if (doc_ == nullptr) {
    return {};
  }
  xmlChar* buffer = nullptr;
  int size = 0;
  // The final 0 turns formatting off: indentation would add white space that becomes part of the
  // text inside xml:space="preserve".
  xmlDocDumpFormatMemoryEnc(doc_, &buffer, &size, "UTF-8", 0);
  std::string text;
  if (buffer != nullptr) {
    text.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
    xmlFree(buffer);
  }
  return text;
}

bool Document::Save(const std::filesystem::path& file) {
  errors_.clear();
  if (doc_ == nullptr) {
    errors_.push_back({file.string(), 0, "there is no document to save"});
    return false;
  }
  const std::string text = Serialize();
  std::string reason;
  // An empty text means serializing failed, and the target is then not touched.
  if (text.empty() || !internal::ReplaceWholeFile(file, text, &reason)) {
    errors_.push_back({file.string(), 0, text.empty() ? "the document cannot be written" : reason});
    return false;
  }
  return true;
}

Node Document::Root() const { return Node(doc_ != nullptr ? xmlDocGetRootElement(doc_) : nullptr); }

}  // namespace zr::xml
