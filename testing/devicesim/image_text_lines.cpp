#include "testing/devicesim/image_text_lines.h"

#include <algorithm>
#include <iterator>

namespace zr::devicesim {

void BreakImageTextLines(std::string* body, const std::string& line_break) {
  constexpr size_t kLineLength = 76;
  constexpr char kName[] = "image_data";
  std::string out;
  size_t copied = 0;
  for (size_t at = body->find(kName); at != std::string::npos; at = body->find(kName, at + 1)) {
    const size_t tag = body->rfind('<', at);
    if (tag == std::string::npos || body->compare(tag, 2, "</") == 0) {
      continue;
    }
    const size_t start = body->find('>', at);
    const size_t end = start == std::string::npos ? start : body->find('<', start);
    if (end == std::string::npos) {
      break;
    }
    if (body->compare(start - 1, 1, "/") == 0) {
      continue;  // an empty element
    }
    out.append(*body, copied, start + 1 - copied);
    for (size_t line = start + 1; line < end; line += kLineLength) {
      out.append(*body, line, std::min(kLineLength, end - line));
      out += line_break;
    }
    copied = end;
    at = end;
  }
  out.append(*body, copied);
  *body = std::move(out);
}

}  // namespace zr::devicesim

namespace zr::devicesim {
namespace {

constexpr const char* kImageElementForms[] = {"text_after_reference",  "two_references", "nested_reference",
                                              "reference_and_comment", "href_with_text", "nil_with_text",
                                              "nil_with_reference",    "second_element"};

// Base64 text of three bytes, which an element that holds a reference must not also hold.
constexpr char kExtraText[] = "QUJD";

}  // namespace

bool IsImageElementForm(const std::string& form) {
  return std::find(std::begin(kImageElementForms), std::end(kImageElementForms), form) !=
         std::end(kImageElementForms);
}

std::string ImageElementForms() {
  std::string names;
  for (const char* name : kImageElementForms) {
    names += names.empty() ? name : std::string(", ") + name;
  }
  return names;
}

void RewriteImageElement(std::string* body, const std::string& form) {
  const size_t name = body->find("image_data");
  const size_t tag = name == std::string::npos ? name : body->rfind('<', name);
  const size_t start_end = name == std::string::npos ? name : body->find('>', name);
  if (tag == std::string::npos || start_end == std::string::npos || (*body)[start_end - 1] == '/') {
    return;
  }
  const size_t content = start_end + 1;
  const size_t end = body->find("</", content);
  const size_t include = body->find("<xop:Include", content);
  const bool referenced = include != std::string::npos && include < end;
  std::string element = body->substr(content, end - content);
  std::string start_tag = body->substr(tag, content - tag);
  if (form == "second_element") {
    const size_t end_tag_end = body->find('>', end);
    const std::string name = body->substr(tag + 1, body->find_first_of(" \t\r\n/>", tag) - tag - 1);
    if (end_tag_end != std::string::npos) {
      body->insert(end_tag_end + 1, "<" + name + ">" + kExtraText + "</" + name + ">");
    }
    return;
  }
  if (form == "nil_with_text") {
    if (referenced) {
      return;
    }
    start_tag.insert(start_tag.size() - 1,
                     " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\"");
  } else {
    if (!referenced) {
      return;
    }
    const size_t close = element.find("/>");
    if (close == std::string::npos) {
      return;
    }
    if (form == "text_after_reference") {
      element += kExtraText;
    } else if (form == "two_references") {
      element += element;
    } else if (form == "nested_reference") {
      element = element.substr(0, close) + ">" + element + "</xop:Include>";
    } else if (form == "reference_and_comment") {
      element += "<!-- the part above -->\r\n  ";
    } else if (form == "href_with_text") {
      const size_t href = element.find("href=\"");
      const size_t href_end = href == std::string::npos ? href : element.find('"', href + 6);
      if (href_end == std::string::npos) {
        return;
      }
      start_tag.insert(start_tag.size() - 1, " " + element.substr(href, href_end + 1 - href));
      element = kExtraText;
    } else if (form == "nil_with_reference") {
      const size_t href = element.find("href=\"");
      const size_t href_end = href == std::string::npos ? href : element.find('"', href + 6);
      if (href_end == std::string::npos) {
        return;
      }
      start_tag.insert(start_tag.size() - 1,
                       " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\" " +
                           element.substr(href, href_end + 1 - href));
      element.clear();
    }
  }
  body->replace(tag, end - tag, start_tag + element);
}

}  // namespace zr::devicesim
