/*
 * Gives DOM-like access to libxml2 nodes: names, trimmed text, attributes, walking and appending.
 * A Node holds only a pointer into the document's tree, so reads copy strings out and appends
 * change the tree at once. An empty Node is accepted by each method and yields an empty, false or
 * absent result, which lets callers chain calls such as FirstChild and NextSibling without checks.
 */
#include <libxml/tree.h>

#include <cstring>

#include "platform/text/text.h"
#include "platform/xml/xml_document.h"

namespace zr::xml {
namespace {

const char* Chars(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether the nearest xml:space at or above `node` says "preserve".
bool PreservesSpace(const xmlNode* node) {
  // The walk may start at a text node, which has no attributes of its own, and then goes on to its
  // parent.
  for (; node != nullptr; node = node->parent) {
    if (node->type != XML_ELEMENT_NODE) {
      continue;
    }
    for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
      if (attr->ns != nullptr && xmlStrEqual(attr->ns->href, XML_XML_NAMESPACE) &&
          xmlStrEqual(attr->name, BAD_CAST "space")) {
        const xmlNode* value = attr->children;
        // The nearest xml:space decides, whatever it says: a "default" here hides a "preserve"
        // further up.
        return value != nullptr && value->content != nullptr && xmlStrEqual(value->content, BAD_CAST "preserve");
      }
    }
  }
  return false;
}

}  // namespace

bool Node::IsElement() const { return node_ != nullptr && node_->type == XML_ELEMENT_NODE; }

std::string Node::Name() const {
  if (node_ == nullptr) {
    return {};
  }
  switch (node_->type) {
    case XML_ELEMENT_NODE:
      // The parser stores prefix and local name apart, so the qualified name is joined again, as
      // in "a:item".
      if (node_->ns != nullptr && node_->ns->prefix != nullptr) {
        return std::string(Chars(node_->ns->prefix)) + ":" + Chars(node_->name);
      }
      return Chars(node_->name);
    case XML_TEXT_NODE:
      return "#text";
    case XML_CDATA_SECTION_NODE:
      return "#cdata-section";
    case XML_COMMENT_NODE:
      return "#comment";
    case XML_PI_NODE:
      return Chars(node_->name);
    case XML_ENTITY_REF_NODE:
      return Chars(node_->name);
    case XML_DOCUMENT_NODE:
      return "#document";
    default:
      return "#other";
  }
}

bool Node::NameIs(std::string_view name) const {
  // Nodes that are not elements, and elements with a prefix, need the composed name. A plain
  // element is compared in place below, without building a string.
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE || (node_->ns != nullptr && node_->ns->prefix != nullptr)) {
    return node_ != nullptr && Name() == name;
  }
  const char* own = Chars(node_->name);
  // The lengths are compared first because `name` need not end in a zero; "item" against "items"
  // stops at 4 and 5.
  return std::strlen(own) == name.size() && std::memcmp(own, name.data(), name.size()) == 0;
}

std::string Node::Text() const {
  if (node_ == nullptr) {
    return {};
  }
  std::string text;
  const xmlNode* only = node_->children;
  // An element with mixed content, several children or none goes to xmlNodeGetContent instead,
  // which returns a copy that must be freed with xmlFree.
  if (node_->type == XML_ELEMENT_NODE && only != nullptr && only->next == nullptr &&
      (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE)) {
    // The usual element: one text child, read in place.
    if (only->content != nullptr) {
      text = Chars(only->content);
    }
  } else if (xmlChar* content = xmlNodeGetContent(node_)) {
    text = Chars(content);
    xmlFree(content);
  }
  if (PreservesSpace(node_)) {
    return text;
  }
  // For "  a b \n" begin stops at 2 and end at 5, which gives "a b"; inner white space stays. Text
  // of white space only lets begin meet end and gives an empty text.
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsXmlSpace(text[begin])) {
    ++begin;
  }
  while (end > begin && IsXmlSpace(text[end - 1])) {
    --end;
  }
  return text.substr(begin, end - begin);
}

std::u16string Node::TextW() const { return Utf8ToUtf16(Text()); }

std::optional<std::string> Node::Attribute(std::string_view name) const {
  if (!IsElement()) {
    return std::nullopt;
  }
  for (const xmlAttr* attr = node_->properties; attr != nullptr; attr = attr->next) {
    const char* own = Chars(attr->name);
    // Attributes with a namespace are passed over, so xml:space is not found under "space".
    if (attr->ns == nullptr && std::strlen(own) == name.size() && std::memcmp(own, name.data(), name.size()) == 0) {
      std::string value;
      // The value is a list of child nodes, joined here with entity references replaced by their
      // text. An empty attribute may give null, and value then stays empty but present.
      if (xmlChar* text = xmlNodeListGetString(node_->doc, attr->children, 1)) {
        value = Chars(text);
        xmlFree(text);
      }
      return value;
    }
  }
  return std::nullopt;
}

Node Node::FirstChild() const { return Node(node_ != nullptr ? node_->children : nullptr); }

Node Node::NextSibling() const { return Node(node_ != nullptr ? node_->next : nullptr); }

bool Node::HasChildren() const { return node_ != nullptr && node_->children != nullptr; }

// Counts by walking the siblings, so the cost grows with the children; text and comments count as
// well as elements.
size_t Node::ChildCount() const {
  size_t count = 0;
  for (Node child = FirstChild(); child; child = child.NextSibling()) {
    ++count;
  }
  return count;
}

Node Node::AppendElement(std::string_view name) {
  if (node_ == nullptr) {
    return Node();
  }
  const std::string own(name);
  // The element is made without a namespace, even below a parent that has one. libxml2 copies the
  // name, so `own` may end with this call.
  xmlNodePtr element = xmlNewDocNode(node_->doc, nullptr, BAD_CAST own.c_str(), nullptr);
  if (element == nullptr) {
    return Node();
  }
  // From here the tree owns the element, and it is freed with the document.
  return Node(xmlAddChild(node_, element));
}

bool IsXmlText(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x20) {
      if (c != u'\t' && c != u'\n' && c != u'\r') {
        return false;
      }
    } else if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate needs a low one right after it: D83D DE00 passes and the extra ++i steps
      // over DE00, while D83D before a letter or at the end of the text fails.
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        return false;
      }
      ++i;
    } else if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
      return false;
    }
  }
  return true;
}

bool Node::AppendText(std::u16string_view text) {
  // Checked before anything is made, so a refused text leaves the tree unchanged.
  if (node_ == nullptr || !IsXmlText(text)) {
    return false;
  }
  const std::string utf8 = Utf16ToUtf8(text);
  xmlNodePtr child = xmlNewDocTextLen(node_->doc, BAD_CAST utf8.data(), static_cast<int>(utf8.size()));
  // xmlAddChild merges the new text into a last child that is already text and frees the new node.
  // `child` must therefore not be used after this call, and ChildCount may stay the same.
  return child != nullptr && xmlAddChild(node_, child) != nullptr;
}

}  // namespace zr::xml
