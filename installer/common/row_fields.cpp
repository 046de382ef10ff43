/*
 * Turns text into a quoted row field and splits a row back into fields. Both directions read the
 * same escape table, so they stay inverse. Escaping leaves no double quote inside a field, which
 * lets the splitter end a field at the next quote and unescape afterwards.
 */
#include "installer/common/row_fields.h"

namespace zr::installer {
namespace {

struct Escape {
  char16_t character;
  std::u16string_view text;
};
constexpr Escape kEscapes[] = {{u'"', u"&#034;"}, {u'\r', u"&#013;"}, {u'\n', u"&#010;"}, {u'&', u"&#038;"}};

// The escape that starts at `at`, or null.
const Escape* EscapeAt(std::u16string_view text, size_t at) {
  for (const Escape& escape : kEscapes) {
    if (text.substr(at, escape.text.size()) == escape.text) return &escape;
  }
  return nullptr;
}

std::u16string Unescaped(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    // The output is not scanned again, so "&#038;#034;" comes back as the text "&#034;" and not as
    // a quote.
    if (const Escape* escape = text[at] == u'&' ? EscapeAt(text, at) : nullptr) {
      out += escape->character;
      at += escape->text.size();
    } else {
      out += text[at++];
    }
  }
  return out;
}

}  // namespace

std::u16string QuotedRowField(std::u16string_view text) {
  std::u16string out = u"\"";
  out.reserve(text.size() + 2);
  for (size_t at = 0; at < text.size(); ++at) {
    const char16_t c = text[at];
    // A plain '&' stays as it is (device instance ids are full of them); only one that would read
    // as an escape is escaped itself.
    const bool ambiguous = c == u'&' && text.substr(at, 2) == u"&#";
    if (c == u'"' || c == u'\r' || c == u'\n' || ambiguous) {
      for (const Escape& escape : kEscapes) {
        if (escape.character == c) out += escape.text;
      }
    } else {
      out += c;
    }
  }
  return out + u"\"";
}

std::vector<std::u16string> SplitRowFields(std::u16string_view row) {
  std::vector<std::u16string> fields;
  size_t at = 0;
  while (true) {
    if (at < row.size() && row[at] == u'"') {
      const size_t close = row.find(u'"', at + 1);
      const size_t end = close == std::u16string_view::npos ? row.size() : close;  // a row cut short
      fields.push_back(Unescaped(row.substr(at + 1, end - at - 1)));
      // Text between the closing quote and the next comma is dropped; with no closing quote the
      // search starts at the row's size, gives npos and ends the loop.
      at = row.find(u',', end);
    } else {
      const size_t comma = row.find(u',', at);
      fields.emplace_back(row.substr(at, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - at));
      at = comma;
    }
    if (at == std::u16string_view::npos) break;
    // After a trailing comma `at` equals the row's size, which substr still accepts: "1," gives
    // "1" and an empty field.
    ++at;
  }
  return fields;
}

}  // namespace zr::installer
