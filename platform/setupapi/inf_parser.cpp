#include "platform/setupapi/inf_parser.h"

#include <unordered_map>

#include "platform/setupapi/setupapi.h"
#include "platform/text/text.h"

namespace zr::inf {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == 0x1A; }

// One logical line: its text without comment and continuations, and where it starts.
struct LogicalLine {
  std::u16string text;
  uint32_t number = 0;
};

// Cuts the text into logical lines, one at a time, so a file of empty lines costs no memory per
// line: a ';' outside quotes starts a comment, a '\\' that ends the line outside quotes joins the
// next physical line. Quotes do not span physical lines.
class LogicalLines {
 public:
  explicit LogicalLines(std::u16string_view text) : text_(text) {}

  // The next logical line into `line` (its text buffer is reused); false after the last.
  bool Next(LogicalLine* line) {
    line->text.clear();
    bool continuing = false;
    while (!done_) {
      size_t end = text_.find_first_of(u"\r\n", at_);
      if (end == std::u16string_view::npos) end = text_.size();
      std::u16string_view physical = text_.substr(at_, end - at_);
      ++number_;
      if (!continuing) line->number = number_;

      bool quoted = false;
      size_t content_end = physical.size();
      for (size_t i = 0; i < physical.size(); ++i) {
        if (physical[i] == u'"') quoted = !quoted;
        if (physical[i] == u';' && !quoted) {
          content_end = i;
          break;
        }
      }
      std::u16string_view content = physical.substr(0, content_end);
      // The quote state at the end decides whether a final backslash continues the line.
      quoted = false;
      for (char16_t c : content) {
        if (c == u'"') quoted = !quoted;
      }
      size_t last = content.size();
      while (last > 0 && IsBlank(content[last - 1])) --last;
      continuing = !quoted && last > 0 && content[last - 1] == u'\\';
      line->text.append(continuing ? content.substr(0, last - 1) : content);

      if (end >= text_.size()) {
        done_ = true;
      } else {
        // CR LF is one line end; a lone CR or LF is one too.
        at_ = end + 1;
        if (text_[end] == u'\r' && at_ < text_.size() && text_[at_] == u'\n') ++at_;
      }
      if (!continuing) return true;
    }
    return continuing;  // a last line that asked for a continuation
  }

 private:
  std::u16string_view text_;
  size_t at_ = 0;
  uint32_t number_ = 0;
  bool done_ = false;
};

// Reads one field starting at `i` up to an unquoted separator in `stops`; trims unquoted blanks at
// both ends. False when the field grows past the limit.
bool ReadField(std::u16string_view text, size_t* i, std::u16string_view stops, std::u16string* field) {
  field->clear();
  bool quoted = false;
  size_t keep = 0;  // length up to the last character that is not an unquoted blank
  size_t p = *i;
  for (; p < text.size(); ++p) {
    char16_t c = text[p];
    if (quoted) {
      if (c == u'"') {
        if (p + 1 < text.size() && text[p + 1] == u'"') {
          field->push_back(u'"');
          ++p;
        } else {
          quoted = false;
        }
      } else {
        field->push_back(c);
      }
      keep = field->size();
    } else if (c == u'"') {
      quoted = true;
      keep = field->size();
    } else if (stops.find(c) != std::u16string_view::npos) {
      break;
    } else if (IsBlank(c)) {
      if (!field->empty()) field->push_back(c);
    } else {
      field->push_back(c);
      keep = field->size();
    }
    if (field->size() > kInfMaxField) return false;
  }
  field->resize(keep);
  *i = p;
  return true;
}

// Position of the first '=' outside quotes, or npos.
size_t FindEquals(std::u16string_view text) {
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'"') quoted = !quoted;
    if (text[i] == u'=' && !quoted) return i;
  }
  return std::u16string_view::npos;
}

// Appends the fields of `text`; false on a field too long or once the file's field budget
// (`budget`, counted down) is spent.
bool ParseFields(std::u16string_view text, std::vector<std::u16string>* fields, size_t* budget) {
  size_t i = 0;
  bool any = false;
  for (;;) {
    if (*budget == 0) return false;
    --*budget;
    std::u16string field;
    if (!ReadField(text, &i, u",", &field)) return false;
    bool last = i >= text.size();
    // "key =" has no fields; "a," has two.
    if (!(last && !any && field.empty() && text.find(u'"') == std::u16string_view::npos)) {
      fields->push_back(std::move(field));
    }
    if (last) break;
    ++i;  // the comma
    any = true;
  }
  return true;
}

}  // namespace

std::u16string DecodeInfText(std::string_view bytes, unsigned code_page) {
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
    std::u16string text;
    text.reserve((bytes.size() - 2) / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                           (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    }
    return text;
  }
  return AnsiToUtf16(bytes, code_page);
}

ParseResult ParseInfText(std::u16string_view text) {
  ParseResult result;
  Section* current = nullptr;
  // Upper-cased name -> index in result.sections: a repeated header finds its section at once.
  std::unordered_map<std::u16string, size_t> index;
  size_t budget = kInfMaxFields;
  LogicalLines lines(text);
  LogicalLine logical;
  while (lines.Next(&logical)) {
    std::u16string_view line = logical.text;
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    if (line.empty()) continue;
    auto fail = [&](uint32_t error) {
      result.error = error;
      result.error_line = logical.number;
      result.sections.clear();
      return result;
    };
    if (line.front() == u'[') {
      size_t close = line.find(u']');
      if (close == std::u16string_view::npos) return fail(ERROR_BAD_SECTION_NAME_LINE);
      std::u16string_view name = line.substr(1, close - 1);
      while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
      while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
      if (name.size() > kInfMaxSectionName) return fail(ERROR_SECTION_NAME_TOO_LONG);
      const auto [found, added] = index.emplace(ToUpper(name), result.sections.size());
      if (added) {
        if (budget < kInfSectionCost) return fail(ERROR_GENERAL_SYNTAX);
        budget -= kInfSectionCost;
        result.sections.push_back({std::u16string(name), {}});
      }
      current = &result.sections[found->second];
      continue;
    }
    if (current == nullptr) return fail(ERROR_EXPECTED_SECTION_NAME);
    Line parsed;
    parsed.number = logical.number;
    size_t equals = FindEquals(line);
    if (equals != std::u16string_view::npos) {
      size_t i = 0;
      std::u16string_view key_text = line.substr(0, equals);
      if (!ReadField(key_text, &i, u"", &parsed.key)) return fail(ERROR_GENERAL_SYNTAX);
      parsed.has_key = true;
      if (!ParseFields(line.substr(equals + 1), &parsed.fields, &budget)) return fail(ERROR_GENERAL_SYNTAX);
    } else if (!ParseFields(line, &parsed.fields, &budget)) {
      return fail(ERROR_GENERAL_SYNTAX);
    }
    current->lines.push_back(std::move(parsed));
  }
  return result;
}

}  // namespace zr::inf
