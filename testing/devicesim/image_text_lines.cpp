#include "testing/devicesim/image_text_lines.h"

#include <algorithm>
#include <iterator>

#include "netscan/schema/base64_encoder.h"
#include "testing/devicesim/dime_message.h"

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

namespace {

constexpr const char* kImageElementForms[] = {"text_after_reference",
                                              "two_references",
                                              "nested_reference",
                                              "reference_and_comment",
                                              "href_with_text",
                                              "nil_with_text",
                                              "nil_with_reference",
                                              "second_element",
                                              "reference_to_root",
                                              "encoded_part",
                                              "duplicate_part",
                                              "two_ids",
                                              "shared_id",
                                              "escaped_duplicate_part",
                                              "encoded_part_with_comment",
                                              "encoded_part_with_blank",
                                              "encoded_part_quoted",
                                              "encoded_part_own_token",
                                              "encoded_part_twice",
                                              "encoded_part_loose_name",
                                              "encoded_part_after_lone_cr",
                                              "dime_in_mime_duplicate_part"};

// The Content-Transfer-Encoding header an "encoded_part" form writes for a part sent in base64: the
// spellings a device may give beside the plain one.
const struct {
  const char* form;
  const char* header;
} kEncodedPartHeaders[] = {
    {"encoded_part", "Content-Transfer-Encoding: base64"},
    {"encoded_part_with_comment", "Content-Transfer-Encoding: base64 (the chunk)"},
    {"encoded_part_with_blank", "Content-Transfer-Encoding: base64 "},
    {"encoded_part_quoted", "Content-Transfer-Encoding: \"base64\""},
    {"encoded_part_own_token", "Content-Transfer-Encoding: x-base64"},
    {"encoded_part_twice", "Content-Transfer-Encoding: base64\r\nContent-Transfer-Encoding: binary"},
    // Binary as written, and then base64 under a name the runtime also takes for the header's, or on
    // a line a lone CR joins to the one before.
    {"encoded_part_loose_name",
     "Content-Transfer-Encoding: binary\r\nContent_Transfer_Encoding: base64 (the chunk)"},
    {"encoded_part_after_lone_cr", "Content-Transfer-Encoding: binary\rXContent-Transfer-Encoding: base64"},
};

const char* EncodedPartHeader(const std::string& form) {
  for (const auto& entry : kEncodedPartHeaders) {
    if (form == entry.form)
      return entry.header;
  }
  return nullptr;
}

// Base64 text of three bytes, which an element that holds a reference must not also hold.
constexpr char kExtraText[] = "QUJD";

// The first href attribute in `element` as written (href="..."), or "".
std::string HrefAttributeOf(const std::string& element) {
  const size_t href = element.find("href=\"");
  const size_t href_end = href == std::string::npos ? href : element.find('"', href + 6);
  return href_end == std::string::npos ? std::string() : element.substr(href, href_end + 1 - href);
}

// The value of the first href attribute in `element`, or "".
std::string HrefOf(const std::string& element) {
  const std::string attribute = HrefAttributeOf(element);
  return attribute.empty() ? attribute : attribute.substr(6, attribute.size() - 7);
}

// `id` with its first character percent-escaped: a reference in this spelling names the part under
// `id` as well as a part under the escaped spelling itself.
std::string Escaped(const std::string& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto first = static_cast<unsigned char>(id.at(0));
  return std::string("%") + kHex[first >> 4] + kHex[first & 0xf] + id.substr(1);
}

// The DIME forms: "escaped_duplicate_part", where the record the image element's href names takes the
// escaped spelling, the href with it, and a record under the plain id holding three other bytes comes
// before it; and "dime_in_mime_duplicate_part", where the DIME message goes out as the first part of a
// MIME answer (`content_type` says so), the record holding three other bytes and the chunk following
// in a MIME part under the record's id. Other forms leave a DIME message as it is. False when `body` is
// no DIME message.
bool RewriteDimeRecords(std::string* body, const std::string& form, std::string* content_type) {
  std::vector<DimeRecord> records;
  if (!ParseDimeMessage(*body, &records) || records.empty())
    return false;
  if (form != "escaped_duplicate_part" && form != "dime_in_mime_duplicate_part")
    return true;
  std::string& xml = records[0].data;
  const size_t name = xml.find("image_data");
  const size_t tag_end = name == std::string::npos ? name : xml.find('>', name);
  const std::string href =
      tag_end == std::string::npos ? std::string() : HrefOf(xml.substr(name, tag_end - name));
  for (size_t i = 1; i < records.size() && !href.empty(); ++i) {
    if (records[i].id != href)
      continue;
    if (form == "dime_in_mime_duplicate_part") {
      if (content_type == nullptr)
        break;
      const std::string boundary = "==dime-in-mime==";
      const std::string chunk = std::move(records[i].data);
      records[i].data = kExtraText;
      *body =
          "--" + boundary + "\r\nContent-Type: application/dime\r\n\r\n" + SerializeDimeMessage(records) +
          "\r\n--" + boundary +
          "\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\nContent-ID: <" +
          href + ">\r\n\r\n" + chunk + "\r\n--" + boundary + "--\r\n";
      *content_type = "multipart/related; boundary=\"" + boundary + "\"; type=\"application/dime\"";
      break;
    }
    DimeRecord plain = records[i];
    plain.data = kExtraText;
    records[i].id = Escaped(href);
    xml.replace(xml.find("href=\"" + href + "\"", name), href.size() + 7, "href=\"" + records[i].id + "\"");
    records.insert(records.begin() + static_cast<std::ptrdiff_t>(i), std::move(plain));
    *body = SerializeDimeMessage(records);
    break;
  }
  return true;
}

// Rewrites the MIME part that `href` (its Content-ID, with or without "cid:") names in the multipart `body`:
// sent in base64 as its transfer encoding ("encoded_part"), followed by a second part under the same id
// holding three other bytes ("duplicate_part"), or under its id with the first character escaped after
// a part under the plain id holding three other bytes ("escaped_duplicate_part", the reference to be
// escaped alike). False, the body as it was, when the part is not found.
bool RewriteReferencedPart(std::string* body, const std::string& href, const std::string& form) {
  const size_t boundary_end = body->find("\r\n");
  if (body->compare(0, 2, "--") != 0 || boundary_end == std::string::npos || href.empty()) {
    return false;
  }
  const std::string delimiter = "\r\n" + body->substr(0, boundary_end);
  const std::string part_id = href.substr(href.compare(0, 4, "cid:") == 0 ? 4 : 0);
  size_t id = body->find("Content-ID: <" + part_id + ">\r\n");
  if (id == std::string::npos) {
    id = body->find("Content-ID: " + part_id + "\r\n");
  }
  const size_t headers = id == std::string::npos ? id : body->rfind(delimiter + "\r\n", id);
  const size_t data = id == std::string::npos ? id : body->find("\r\n\r\n", id);
  const size_t data_end = data == std::string::npos ? data : body->find(delimiter, data + 4);
  if (headers == std::string::npos || data_end == std::string::npos) {
    return false;
  }
  const size_t headers_start = headers + delimiter.size() + 2;
  std::string header_text = body->substr(headers_start, data + 4 - headers_start);
  if (form == "duplicate_part") {
    body->insert(data_end, delimiter + "\r\n" + header_text + kExtraText);
    return true;
  }
  if (form == "escaped_duplicate_part") {
    std::string escaped_header = header_text;
    const size_t written = escaped_header.find(part_id, escaped_header.find("Content-ID: "));
    escaped_header.replace(written, part_id.size(), Escaped(part_id));
    body->replace(headers_start, header_text.size(), escaped_header);
    body->insert(headers, delimiter + "\r\n" + header_text + kExtraText);
    return true;
  }
  const std::string binary = "Content-Transfer-Encoding: binary";
  const size_t encoding = header_text.find(binary);
  if (encoding == std::string::npos) {
    return false;
  }
  header_text.replace(encoding, binary.size(), EncodedPartHeader(form));
  const std::string bytes = body->substr(data + 4, data_end - data - 4);
  std::string text(zr::schema::Base64TextSize(bytes.size()), '\0');
  text.resize(zr::schema::EncodeBase64Plainly(reinterpret_cast<const unsigned char*>(bytes.data()),
                                              bytes.size(), text.data()));
  body->replace(headers_start, data_end - headers_start, header_text + text);
  return true;
}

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

void RewriteImageElement(std::string* body, const std::string& form, std::string* content_type) {
  if (RewriteDimeRecords(body, form, content_type)) {
    return;
  }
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
  // The element's name as written (its prefix with it), and where its end tag ends.
  const std::string element_name = body->substr(tag + 1, body->find_first_of(" \t\r\n/>", tag) - tag - 1);
  const size_t end_tag_end = body->find('>', end);
  if (form == "second_element") {
    if (end_tag_end != std::string::npos) {
      body->insert(end_tag_end + 1, "<" + element_name + ">" + kExtraText + "</" + element_name + ">");
    }
    return;
  }
  if (form == "two_ids" || form == "shared_id") {
    if (referenced || end_tag_end == std::string::npos) {
      return;
    }
    std::string copy_name = element_name;
    copy_name.replace(copy_name.find("image_data"), 10, "image_copy");
    const auto copy = [&copy_name](const std::string& text) {
      return "<" + copy_name + " id=\"image\">" + text + "</" + copy_name + ">";
    };
    if (form == "two_ids") {
      // SOAP 1.2's form of href="#image".
      start_tag.insert(start_tag.size() - 1, " ref=\"image\"/");
      body->replace(tag, end_tag_end + 1 - tag, start_tag + copy(kExtraText) + copy(element));
    } else {
      start_tag.insert(start_tag.size() - 1, " id=\"image\"");
      body->replace(tag, end_tag_end + 1 - tag,
                    start_tag + element + "</" + element_name + ">" + copy(kExtraText));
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
    if (EncodedPartHeader(form) != nullptr || form == "duplicate_part") {
      RewriteReferencedPart(body, HrefOf(element), form);
      return;
    }
    if (form == "escaped_duplicate_part") {
      // The parts come after the element, which keeps its place while they change.
      const std::string href = HrefOf(element);
      if (!RewriteReferencedPart(body, href, form)) {
        return;
      }
      const size_t id = href.compare(0, 4, "cid:") == 0 ? 4 : 0;
      element.replace(element.find(href) + id, href.size() - id, Escaped(href.substr(id)));
    }
    if (form == "reference_to_root") {
      // The first part of the answer holds the message.
      const size_t root = body->find("Content-ID: <");
      const size_t root_end = root == std::string::npos ? root : body->find('>', root);
      const std::string href = HrefOf(element);
      if (root_end == std::string::npos || href.empty() || root > tag) {
        return;
      }
      const std::string root_id = body->substr(root + 13, root_end - root - 13);
      element.replace(element.find(href), href.size(), "cid:" + root_id);
    } else if (form == "text_after_reference") {
      element += kExtraText;
    } else if (form == "two_references") {
      element += element;
    } else if (form == "nested_reference") {
      element = element.substr(0, close) + ">" + element + "</xop:Include>";
    } else if (form == "reference_and_comment") {
      element += "<!-- the part above -->\r\n  ";
    } else if (form == "href_with_text" || form == "nil_with_reference") {
      const std::string href = HrefAttributeOf(element);
      if (href.empty()) {
        return;
      }
      if (form == "href_with_text") {
        start_tag.insert(start_tag.size() - 1, " " + href);
        element = kExtraText;
      } else {
        start_tag.insert(start_tag.size() - 1,
                         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\" " + href);
        element.clear();
      }
    }
  }
  body->replace(tag, end - tag, start_tag + element);
}

}  // namespace zr::devicesim
