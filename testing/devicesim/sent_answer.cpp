/*
 * Takes the bytes of one HTTP answer and reports how its message and image were carried.
 * ReadSentAnswer splits head from body, undoes chunking and then goes by the media type: DIME
 * bodies go to ReadDime, multipart/related ones to ReadMultipart, and anything else is taken as
 * the message itself. The envelope is recognized by its namespace and the image element by text
 * search, not by an XML parser. A step that fails returns early and leaves the fields not yet set
 * empty.
 */
#include "testing/devicesim/sent_answer.h"

#include <charconv>
#include <string_view>

#include "testing/devicesim/dime_message.h"
#include "testing/devicesim/http_message.h"

namespace zr::devicesim {
namespace {

constexpr char kSoap12Envelope[] = "http://www.w3.org/2003/05/soap-envelope";
constexpr char kSoap11Envelope[] = "http://schemas.xmlsoap.org/soap/envelope/";

// The value of the first header `name` in the header lines of `head`; nullptr-like "" with false
// when there is none.
bool HeaderValue(std::string_view head, std::string_view name, std::string* value) {
  // Starting at the first line break skips the status line, which is not a header. A caller with
  // bare header lines therefore has to put a line break in front, as SplitMultipart does.
  for (size_t at = head.find("\r\n"); at != std::string_view::npos;) {
    at += 2;
    const size_t end = head.find("\r\n", at);
    const std::string_view line = head.substr(at, end == std::string_view::npos ? end : end - at);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsIgnoreCase(line.substr(0, colon), name)) {
      std::string_view text = line.substr(colon + 1);
      while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
      *value = std::string(text);
      return true;
    }
    at = end;
  }
  return false;
}

// The body of a chunked message put together again; false when the chunks do not read.
bool Unchunk(std::string_view body, std::string* out) {
  // Traced on "5\r\nhello\r\n0\r\n\r\n": the size line ends at 1, the data is at 3 to 7, and the
  // next size line starts at 1 + 2 + 5 + 2 = 10, where size 0 ends the body.
  for (size_t at = 0;;) {
    const size_t eol = body.find("\r\n", at);
    if (eol == std::string_view::npos)
      return false;
    size_t size = 0;
    // Sizes are hexadecimal, so 1a is 26. from_chars stops at the first other character, which
    // passes over a chunk extension after a semicolon.
    const auto [end, ec] = std::from_chars(body.data() + at, body.data() + eol, size, 16);
    if (ec != std::errc() || body.size() - eol - 2 < size)
      return false;
    out->append(body.substr(eol + 2, size));
    if (size == 0)
      return true;
    at = eol + 2 + size + 2;
  }
}

// The value of the attribute `name` in the start tag `tag`; "" when it has none.
std::string Attribute(std::string_view tag, std::string_view name) {
  for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    // In the text a href="x" the name is found at 2 and the quote is expected at 2 + 4 + 1 = 7.
    // The space before and the = behind keep out longer names such as xhref. The bounds test has
    // to come before tag[quote] is read.
    const size_t quote = at + name.size() + 1;
    if (at == 0 || tag[at - 1] != ' ' || quote >= tag.size() || tag[quote - 1] != '=' ||
        (tag[quote] != '"' && tag[quote] != '\''))
      continue;
    const size_t close = tag.find(tag[quote], quote + 1);
    if (close != std::string_view::npos)
      return std::string(tag.substr(quote + 1, close - quote - 1));
  }
  return "";
}

struct ImageElement {
  bool found = false;
  std::string reference;  // the part or record it names, by an href or an xop:Include; "" for text
};

// The first image element of the message `xml`.
ImageElement FindImageElement(std::string_view xml) {
  ImageElement element;
  constexpr std::string_view kName = "image_data";
  for (size_t at = xml.find(kName); at != std::string_view::npos; at = xml.find(kName, at + 1)) {
    const size_t open = xml.rfind('<', at);
    const size_t close = xml.find('>', at);
    // The name counts only directly behind the opening bracket or a prefix such as a:, so end
    // tags, attributes and text that mention it are passed over.
    if (open == std::string_view::npos || close == std::string_view::npos || xml[open + 1] == '/' ||
        xml.substr(open + 1, at - open - 1).find_first_of(" >") != std::string_view::npos)
      continue;
    element.found = true;
    const std::string_view tag = xml.substr(open, close - open);
    element.reference = Attribute(tag, "href");
    if (element.reference.empty() && tag.back() != '/') {
      const size_t end = xml.find("image_data", close);
      const std::string_view content =
          xml.substr(close + 1, end == std::string_view::npos ? end : end - close);
      // Image text might hold the letters Include by chance. No quoted href follows them there, so
      // the reference stays empty and the image still counts as text.
      const size_t include = content.find("Include");
      if (include != std::string_view::npos)
        element.reference = Attribute(content.substr(include, content.find('>', include) - include), "href");
    }
    return element;
  }
  return element;
}

std::string EnvelopeVersion(std::string_view xml) {
  if (xml.find(kSoap12Envelope) != std::string_view::npos)
    return "1.2";
  if (xml.find(kSoap11Envelope) != std::string_view::npos)
    return "1.1";
  return "";
}

// A part's id without the angle brackets a Content-ID puts around it.
std::string_view WithoutBrackets(std::string_view id) {
  if (id.size() >= 2 && id.front() == '<' && id.back() == '>')
    return id.substr(1, id.size() - 2);
  return id;
}

void ReadDime(const std::string& body, SentAnswer* sent) {
  std::vector<DimeRecord> records;
  if (!ParseDimeMessage(body, &records) || records.empty())
    return;
  sent->envelope = EnvelopeVersion(records[0].data);
  const ImageElement image = FindImageElement(records[0].data);
  if (image.found)
    sent->image_transfer = image.reference.empty() ? "base64" : "dime";
  for (size_t i = 0; i < records.size(); ++i)
    sent->parts.push_back(i == 0 ? "message" : records[i].id == image.reference ? "image" : "other");
}

struct MimePart {
  std::string id;
  std::string type;
  std::string data;
};

// The parts of a multipart body; false when it does not read.
bool SplitMultipart(const std::string& body, const std::string& boundary, std::vector<MimePart>* parts) {
  const std::string delimiter = "--" + boundary;
  if (boundary.empty() || body.compare(0, delimiter.size(), delimiter) != 0)
    return false;
  for (size_t at = delimiter.size(); body.compare(at, 2, "--") != 0;) {
    const size_t headers = at + 2;
    const size_t data = body.find("\r\n\r\n", headers);
    // The search includes the line break ahead of the delimiter, which belongs to the delimiter
    // and not to the part's data.
    const size_t end = data == std::string::npos ? data : body.find("\r\n" + delimiter, data + 4);
    if (end == std::string::npos)
      return false;
    const std::string header_lines = "\r\n" + body.substr(headers, data - headers);
    std::string id;
    std::string type;
    HeaderValue(header_lines, "Content-ID", &id);
    HeaderValue(header_lines, "Content-Type", &type);
    parts->push_back({id, type, body.substr(data + 4, end - data - 4)});
    // Lands just behind the delimiter, where the loop test looks: two dashes there mark the
    // closing delimiter, anything else another part.
    at = end + 2 + delimiter.size();
  }
  return true;
}

void ReadMultipart(const std::string& content_type, const std::string& body, SentAnswer* sent) {
  std::vector<MimePart> parts;
  if (!SplitMultipart(body, ContentTypeParameter(content_type, "boundary"), &parts) || parts.empty())
    return;
  const std::string start = ContentTypeParameter(content_type, "start");
  // Without a start parameter, or with one that no part matches, the first part is the message.
  size_t message = 0;
  for (size_t i = 0; i < parts.size() && !start.empty(); ++i) {
    if (WithoutBrackets(parts[i].id) == WithoutBrackets(start))
      message = i;
  }
  // A DIME message as the message's part: its records, then the MIME parts after it.
  const std::string& root = parts[message].data;
  const bool dime =
      EqualsIgnoreCase(parts[message].type.substr(0, parts[message].type.find(';')), "application/dime");
  std::vector<DimeRecord> records;
  if (dime && ParseDimeMessage(root, &records) && !records.empty())
    ReadDime(root, sent);
  const ImageElement image = FindImageElement(dime && !records.empty() ? records[0].data : root);
  if (!dime) {
    sent->envelope = EnvelopeVersion(root);
    if (image.found)
      sent->image_transfer = image.reference.empty() ? "base64" : "mime";
  }
  std::string_view reference = image.reference;
  // An href says cid:img where the part's Content-ID has img in angle brackets. Dropping the
  // prefix here and the brackets below makes the two comparable.
  if (reference.substr(0, 4) == "cid:")
    reference.remove_prefix(4);
  // With a DIME message ReadDime has already listed the records, so the loop starts behind that
  // part and does not name the message twice.
  for (size_t i = dime ? message + 1 : 0; i < parts.size(); ++i) {
    sent->parts.push_back(i == message                                                      ? "message"
                          : !reference.empty() && WithoutBrackets(parts[i].id) == reference ? "image"
                                                                                            : "other");
  }
}

}  // namespace

SentAnswer ReadSentAnswer(const std::string& bytes) {
  SentAnswer sent;
  const size_t head_end = bytes.find("\r\n\r\n");
  if (head_end == std::string::npos)
    return sent;
  const std::string_view head(bytes.data(), head_end);
  std::string body = bytes.substr(head_end + 4);
  std::string value;
  if (HeaderValue(head, "Transfer-Encoding", &value) && EqualsIgnoreCase(value, "chunked")) {
    sent.chunked = true;
    std::string whole;
    // The flag is already set, so an answer with unreadable chunks still reports chunked and
    // nothing else.
    if (!Unchunk(body, &whole))
      return sent;
    body = std::move(whole);
  }
  std::string content_type;
  HeaderValue(head, "Content-Type", &content_type);
  const std::string media_type = content_type.substr(0, content_type.find(';'));
  if (EqualsIgnoreCase(media_type, "application/dime")) {
    ReadDime(body, &sent);
  } else if (EqualsIgnoreCase(media_type, "multipart/related")) {
    ReadMultipart(content_type, body, &sent);
  } else {
    sent.envelope = EnvelopeVersion(body);
    // There is no second part that an href could name, so an image element here counts as base64
    // text.
    if (FindImageElement(body).found)
      sent.image_transfer = "base64";
  }
  return sent;
}

}  // namespace zr::devicesim
