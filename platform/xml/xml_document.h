// The XML engine: a document tree with XSD validation, in place of the system's DOM document and
// schema cache.
//
// It keeps the DOM's default white-space rules, which the readers of the profile store rely on:
// after parsing, text nodes made of white space only are dropped unless the nearest xml:space
// says "preserve"; a node's text is its descendant text, trimmed outside "preserve" and exact
// inside it. Names are compared as whole, case-sensitive texts; text nodes are named "#text",
// comments "#comment".
//
// Parsing never loads a DTD, substitutes entities, follows XInclude or touches the network (schema
// files included); a document that declares a DTD is refused, as the DOM refuses it by default.
// Errors are kept with the document or schema that met them, never printed.
//
// A Document and the nodes taken from it belong to one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

struct _xmlNode;
struct _xmlDoc;
struct _xmlSchema;

namespace zr::xml {

// One message of the parser or the validator.
struct ParseError {
  std::string file;
  int line = 0;
  std::string message;
};

// A compiled XSD 1.0 schema, read from a file. Immutable once loaded.
class ZR_VISIBLE Schema {
 public:
  // The schema, or nullptr when the file cannot be read or is not a valid schema (the reasons are
  // appended to `errors` when given). Imports and includes are read from local files only.
  static std::shared_ptr<const Schema> Load(const std::filesystem::path& file,
                                           std::vector<ParseError>* errors = nullptr);
  ~Schema();
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;

  _xmlSchema* get() const { return schema_; }

 private:
  Schema(_xmlDoc* source, _xmlSchema* schema) : source_(source), schema_(schema) {}
  _xmlDoc* source_;
  _xmlSchema* schema_;
};

// A node of a document. A light reference: valid while its document holds it.
class ZR_VISIBLE Node {
 public:
  Node() = default;
  explicit Node(_xmlNode* node) : node_(node) {}

  explicit operator bool() const { return node_ != nullptr; }
  bool IsElement() const;
  // The DOM's node name: the qualified name of an element, "#text", "#comment",
  // "#cdata-section", the target of a processing instruction.
  std::string Name() const;
  bool NameIs(std::string_view name) const;
  // Descendant text (UTF-8), trimmed of XML white space outside xml:space="preserve".
  std::string Text() const;
  std::u16string TextW() const;
  // An attribute without namespace; nullopt when absent (an empty one gives an empty text).
  std::optional<std::string> Attribute(std::string_view name) const;

  Node FirstChild() const;
  Node NextSibling() const;
  bool HasChildren() const;
  size_t ChildCount() const;

  // Appends a new element child; an empty Node when it cannot be made.
  Node AppendElement(std::string_view name);
  // Appends a text child; false when the text holds a character XML 1.0 cannot carry (a control
  // character, an unpaired surrogate, U+FFFE or U+FFFF), and nothing is added then.
  bool AppendText(std::u16string_view text);

  _xmlNode* get() const { return node_; }

 private:
  _xmlNode* node_ = nullptr;
};

// Whether a text can be carried by XML 1.0 as character data.
ZR_VISIBLE bool IsXmlText(std::u16string_view text);

enum class LoadResult {
  kLoaded,
  kMissing,        // no file at the path
  kUnreadable,     // the file is there but cannot be read (a folder, no access)
  kNotWellFormed,  // not XML, or declares a DTD
  kInvalid,        // well-formed but breaks the schema
};

class ZR_VISIBLE Document {
 public:
  // A new empty document; nullptr when the engine cannot be made (see SetEngineAvailable).
  static std::unique_ptr<Document> Create();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Parses and validate against this schema from now on (nullptr: no validation).
  void SetSchema(std::shared_ptr<const Schema> schema) { schema_ = std::move(schema); }
  const std::shared_ptr<const Schema>& schema() const { return schema_; }

  // Reads, parses and validates a file. The content is replaced only when the result is kLoaded.
  LoadResult Load(const std::filesystem::path& file);
  // Parses (and validates) a text; the content is replaced only on success.
  bool Parse(std::string_view text, std::string_view name = "text");
  // Validates the current content against the schema; true without a schema.
  bool Validate();
  // Writes the whole document as UTF-8 to `file`: to a new file in the same folder, flushed to the
  // disk, then renamed over the target, so the target is whole or untouched. A target without any
  // write permission is not replaced (the system's read-only attribute).
  bool Save(const std::filesystem::path& file);
  // The document as the text Save writes.
  std::string Serialize() const;

  Node Root() const;

  // Messages of the last Load, Parse, Validate or Save (at most a few dozen are kept).
  const std::vector<ParseError>& errors() const { return errors_; }

 private:
  Document() = default;
  bool Adopt(_xmlDoc* parsed, std::string_view name, LoadResult* failure);

  _xmlDoc* doc_ = nullptr;
  std::shared_ptr<const Schema> schema_;
  std::vector<ParseError> errors_;
};

// Test switch: while false, Document::Create gives nullptr, as a computer without the XML engine.
ZR_VISIBLE void SetEngineAvailable(bool available);

}  // namespace zr::xml
