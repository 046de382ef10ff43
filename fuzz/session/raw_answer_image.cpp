#include "fuzz/session/raw_answer_image.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zr::fuzz {
namespace {

using Text = std::optional<std::string>;

// Nothing is told of an inflated body beyond this.
constexpr size_t kMaxInflated = size_t{64} << 20;

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos)
    return "";
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// A header's value as the runtime takes it: without the bytes before it that read as at most a
// blank as signed characters (controls, blanks and every byte from 0x80), and in an HTTP header also
// without those after it (a MIME part's header keeps them).
std::string TrimValue(const std::string& text, bool trim_end) {
  const auto kept = [](char c) { return static_cast<signed char>(c) > 32; };
  const auto begin = std::find_if(text.begin(), text.end(), kept);
  if (!trim_end)
    return std::string(begin, text.end());
  const auto end = std::find_if(text.rbegin(), text.rend(), kept).base();
  return begin < end ? std::string(begin, end) : std::string();
}

// Header lines (name in lower case, value trimmed) up to an empty line; lines end with LF (or CR LF),
// and with a NUL; a line starting with a blank continues the one before. `at` moves past
// the empty line; false when there is none.
using Headers = std::vector<std::pair<std::string, std::string>>;
bool ReadHeaders(const std::string& text, size_t* at, Headers* headers, bool http) {
  for (;;) {
    // A CR ends nothing: the runtime drops the character after it unless that ends the line.
    std::string line;
    for (;;) {
      if (*at >= text.size())
        return false;
      const char c = text[(*at)++];
      if (c == '\n')
        break;
      if (c != '\r') {
        line += c;
        continue;
      }
      if (*at >= text.size())
        return false;
      if (text[(*at)++] == '\n')
        break;
    }
    line.resize(std::min(line.size(), line.find('\0')));  // the runtime reads a line as a C string
    if (line.empty())
      return true;
    if ((line[0] == ' ' || line[0] == '\t') && !headers->empty()) {
      headers->back().second = TrimValue(headers->back().second + " " + line, http);
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
      continue;
    headers->emplace_back(Lower(Trim(line.substr(0, colon))), TrimValue(line.substr(colon + 1), http));
  }
}

// Whether a header's name (in lower case) is `name` as the runtime matches names: a '-' in `name`
// stands for any character.
bool KeyIs(const std::string& key, const std::string& name) {
  if (key.size() != name.size())
    return false;
  for (size_t i = 0; i < key.size(); ++i) {
    if (name[i] != '-' && name[i] != key[i])
      return false;
  }
  return true;
}

// The value of `name` the runtime takes: the last one given. `found` says whether it was.
std::string Header(const Headers& headers, const std::string& name, bool* found) {
  std::string value;
  *found = false;
  for (const auto& [key, text] : headers) {
    if (KeyIs(key, name)) {
      *found = true;
      value = text;
    }
  }
  return value;
}

// A parameter of a header value such as Content-Type, unquoted; "" when it is not there.
std::string Parameter(const std::string& value, const std::string& name) {
  size_t at = value.find(';');
  while (at != std::string::npos) {
    ++at;
    const size_t equals = value.find('=', at);
    if (equals == std::string::npos)
      return "";
    const std::string key = Lower(Trim(value.substr(at, equals - at)));
    size_t begin = equals + 1;
    while (begin < value.size() && (value[begin] == ' ' || value[begin] == '\t'))
      ++begin;
    std::string text;
    size_t next;
    if (begin < value.size() && value[begin] == '"') {
      const size_t close = value.find('"', begin + 1);
      if (close == std::string::npos)
        return "";
      text = value.substr(begin + 1, close - begin - 1);
      next = value.find(';', close);
    } else {
      next = value.find(';', begin);
      text = Trim(value.substr(begin, next == std::string::npos ? std::string::npos : next - begin));
    }
    if (key == name)
      return text;
    at = next;
  }
  return "";
}

// Whether a header value lists `token` (in lower case) among its items, as the runtime looks for a
// form: an item's name before any '='.
bool HasToken(const std::string& value, const std::string& token) {
  for (size_t at = 0; at != std::string::npos;) {
    const size_t next = value.find(';', at);
    const std::string item = value.substr(at, next == std::string::npos ? next : next - at);
    if (Lower(Trim(item.substr(0, item.find('=')))) == token)
      return true;
    at = next == std::string::npos ? next : next + 1;
  }
  return false;
}

// A chunked body put together as the runtime does: before each size line it skips what is no hex
// digit (the line end after the chunk before), after the digits the rest of the line; a size of 0 or
// none ends the body. What the input holds of it when it ends early.
std::string Dechunked(const std::string& text, size_t at) {
  std::string body;
  while (at < text.size()) {
    while (at < text.size() && !std::isxdigit(static_cast<unsigned char>(text[at])))
      ++at;
    size_t size = 0;
    while (at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at]))) {
      if (size > (size_t{1} << 40))
        return body;
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
      size = size * 16 + static_cast<size_t>(c <= '9' ? c - '0' : c - 'a' + 10);
      ++at;
    }
    const size_t end = text.find('\n', at);
    if (end == std::string::npos || size == 0)
      return body;
    at = end + 1;
    body += text.substr(at, size);
    at += std::min(size, text.size() - at);
  }
  return body;
}

// A zlib or gzip stream inflated: to its end, its check met, bytes after it left; or as far as the
// input goes when it ends first (the runtime keeps a message read whole before the stream's end).
// Nothing when the stream is broken anywhere, its check included.
Text Inflated(const std::string& compressed) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 32) != Z_OK)
    return std::nullopt;
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  int rc = Z_OK;
  while (rc == Z_OK && out.size() < kMaxInflated) {
    char block[65536];
    stream.next_out = reinterpret_cast<Bytef*>(block);
    stream.avail_out = sizeof block;
    rc = inflate(&stream, Z_NO_FLUSH);
    out.append(block, sizeof block - stream.avail_out);
    if (rc == Z_BUF_ERROR && stream.avail_in == 0)
      break;
  }
  inflateEnd(&stream);
  if (rc != Z_STREAM_END && rc != Z_BUF_ERROR && rc != Z_OK)
    return std::nullopt;
  return out;
}

struct Part {
  std::string id;  // as written, angle brackets kept
  std::string bytes;
  bool encoded = false;  // in a transfer encoding: its bytes are no image as they stand
};

uint32_t Number(const std::string& text, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value = value << 8 | static_cast<uint8_t>(text[at + static_cast<size_t>(i)]);
  return value;
}

size_t Padded(size_t size) {
  return (size + 3) / 4 * 4;
}

// The records of the DIME message at `at`, chunks put together, up to the one that ends it; `at`
// moves past it. Nothing when a record is cut short or is no DIME record.
std::optional<std::vector<Part>> DimeRecords(const std::string& text, size_t* at) {
  std::vector<Part> records;
  bool continued = false;
  for (;;) {
    if (*at == text.size() && !continued && !records.empty())
      return records;  // the input ends between records
    if (text.size() - *at < 12 || (static_cast<uint8_t>(text[*at]) & 0xf8) != 0x08)
      return std::nullopt;
    const uint8_t flags = static_cast<uint8_t>(text[*at]) & 0x07;
    const size_t options = Number(text, *at + 2, 2);
    const size_t id = Number(text, *at + 4, 2);
    const size_t type = Number(text, *at + 6, 2);
    const size_t size = Number(text, *at + 8, 4);
    size_t field = *at + 12 + Padded(options);
    if (field > text.size() || text.size() - field < Padded(id) + Padded(type) + size)
      return std::nullopt;
    const std::string record_id = text.substr(field, id);
    field += Padded(id) + Padded(type);
    const std::string data = text.substr(field, size);
    *at = std::min(text.size(), field + Padded(size));
    if (continued)
      records.back().bytes += data;
    else
      records.push_back({record_id, data, false});
    continued = (flags & 0x01) != 0;
    if ((flags & 0x02) != 0 && !continued)
      return records;
  }
}

// The runtime's matching of a reference to a part's id: as written, without "cid:" against the id
// without its angle brackets, and that percent-decoded.
bool Names(const std::string& reference, const std::string& id) {
  if (reference == id)
    return true;
  std::string wanted = reference.rfind("cid:", 0) == 0 ? reference.substr(4) : reference;
  std::string bare = id;
  if (!bare.empty() && bare[0] == '<')
    bare = bare.size() >= 2 ? bare.substr(1, bare.size() - 2) : "";
  if (wanted == bare)
    return true;
  std::string decoded;
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] == '%' && i + 2 < wanted.size() &&
        std::isxdigit(static_cast<unsigned char>(wanted[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(wanted[i + 2]))) {
      decoded += static_cast<char>(std::stoi(wanted.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += wanted[i];
    }
  }
  return decoded == bare;
}

// Base64 text as the reader takes it: blanks anywhere, padding only at the end, a last group of two
// or three characters.
Text DecodedBase64(const std::string& text) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t group = 0;
  int count = 0;
  bool padded = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
      continue;
    if (c == '=') {
      padded = true;
      continue;
    }
    const char* letter = std::strchr(kLetters, c);
    if (c == '\0' || letter == nullptr || padded)
      return std::nullopt;
    group = group << 6 | static_cast<uint32_t>(letter - kLetters);
    if (++count == 4) {
      out += static_cast<char>(group >> 16);
      out += static_cast<char>(group >> 8 & 0xff);
      out += static_cast<char>(group & 0xff);
      group = 0;
      count = 0;
    }
  }
  // A lone character after the last group carries no byte and is left.
  if (count == 2)
    out += static_cast<char>(group >> 4);
  if (count == 3) {
    out += static_cast<char>(group >> 10);
    out += static_cast<char>(group >> 2 & 0xff);
  }
  return out;
}

std::string LocalName(const std::string& name) {
  const size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// The runtime's blank in a tag: every byte up to 32, controls and NUL included.
bool IsTagBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// Where a tag's or attribute's name ends as the runtime reads it: at a blank, '/', '>', '=' (an
// attribute's) or a character it reads as markup (a quote, '<').
size_t NameEnd(const std::string& xml, size_t at, bool attribute) {
  while (at < xml.size()) {
    const char c = xml[at];
    if (IsTagBlank(c) || c == '/' || c == '>' || c == '"' || c == '\'' || c == '<' || (attribute && c == '=')) {
      break;
    }
    ++at;
  }
  return at;
}

struct Tag {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  bool closing = false;
  bool empty = false;  // ends with "/>"
  size_t begin = 0;
  size_t end = 0;  // past the '>'
};

// The tag at `at` (a '<'); nothing when it is not read plainly here.
std::optional<Tag> ReadTag(const std::string& xml, size_t at) {
  Tag tag;
  tag.begin = at++;
  if (at < xml.size() && xml[at] == '/') {
    tag.closing = true;
    ++at;
  }
  const size_t name_end = NameEnd(xml, at, false);
  if (name_end >= xml.size())
    return std::nullopt;
  tag.name = xml.substr(at, name_end - at);
  at = name_end;
  for (;;) {
    while (at < xml.size() && IsTagBlank(xml[at]))
      ++at;
    if (at >= xml.size())
      return std::nullopt;
    if (xml[at] == '>') {
      tag.end = at + 1;
      return tag;
    }
    if (xml[at] == '/' && at + 1 < xml.size() && xml[at + 1] == '>') {
      tag.empty = true;
      tag.end = at + 2;
      return tag;
    }
    // A name, blanks, '=', blanks and a quoted value; a name without a value, a value without
    // quotes and a reference in a name are not read here.
    const size_t name_end = NameEnd(xml, at, true);
    const std::string name = xml.substr(at, name_end - at);
    if (name.empty() || name.find('&') != std::string::npos)
      return std::nullopt;
    size_t equals = name_end;
    while (equals < xml.size() && IsTagBlank(xml[equals]))
      ++equals;
    if (equals >= xml.size() || xml[equals] != '=')
      return std::nullopt;
    size_t quote = equals + 1;
    while (quote < xml.size() && IsTagBlank(xml[quote]))
      ++quote;
    if (quote >= xml.size() || (xml[quote] != '"' && xml[quote] != '\''))
      return std::nullopt;
    const size_t close = xml.find(xml[quote], quote + 1);
    if (close == std::string::npos)
      return std::nullopt;
    tag.attributes.emplace_back(name, xml.substr(quote + 1, close - quote - 1));
    at = close + 1;
  }
}

struct ImageElement {
  bool inline_text = false;
  std::string text_or_reference;
};

// Where a block the reader skips ends, read from `from` on: at the '>' that closes it, each '<' on the
// way opening one more.
size_t ClosingGt(const std::string& text, size_t from) {
  size_t depth = 1;
  for (size_t at = from; at < text.size(); ++at) {
    if (text[at] == '<')
      ++depth;
    else if (text[at] == '>' && --depth == 0)
      return at;
  }
  return std::string::npos;
}

// The envelope as the runtime's XML reader takes it between tags: a comment (from "<!--" past its
// first "--"), a processing instruction (past the first '?' after its "<?", so "<?pi ? >" ends at its
// last byte and "<?a?b>" at 'b>') and any other block opened by "<!" or "<%" read as nothing, each to
// the '>' that closes it, every '<' on the way opening one more ("<?a?<b>>" ends at its last byte);
// blanks between the '<' and the '!', '?' or '%' change nothing. A
// tag is kept whole, a quoted value with whatever it holds. The reader ends with the end tag that
// closes an Envelope at the top (whatever that tag's name: it ends an element at the next end tag
// of its level), and so does this: what follows is the rest of the message's part, or of the body,
// which it never reads as markup. Nothing where such a block or a tag is left open before that end,
// and at CDATA or a document type, which are not read here.
std::optional<std::string> WithoutSkippedMarkup(const std::string& envelope) {
  std::string xml;
  size_t depth = 0;              // elements open
  bool envelope_at_top = false;  // the top element is an Envelope
  for (size_t at = 0; at < envelope.size();) {
    if (envelope[at] != '<') {
      xml += envelope[at++];
      continue;
    }
    // The reader skips blanks after a '<' before it tells a skipped block from a tag.
    size_t kind = at + 1;
    while (kind < envelope.size() && static_cast<unsigned char>(envelope[kind]) <= ' ')
      ++kind;
    if (envelope.compare(kind, 2, "![") == 0 || envelope.compare(kind, 8, "!DOCTYPE") == 0)
      return std::nullopt;
    size_t end;
    if (envelope.compare(kind, 3, "!--") == 0) {
      const size_t dashes = envelope.find("--", kind + 3);
      end = dashes == std::string::npos ? dashes : ClosingGt(envelope, dashes + 2);
    } else if (kind < envelope.size() && envelope[kind] == '?') {
      const size_t question = envelope.find('?', kind + 1);
      end = question == std::string::npos ? question : ClosingGt(envelope, question + 1);
    } else if (kind < envelope.size() && (envelope[kind] == '!' || envelope[kind] == '%')) {
      end = ClosingGt(envelope, kind + 1);
    } else {
      for (end = at + 1; end < envelope.size() && envelope[end] != '>'; ++end) {
        if (envelope[end] == '"' || envelope[end] == '\'')
          end = std::min(envelope.find(envelope[end], end + 1), envelope.size());
      }
      if (end < envelope.size()) {
        xml.append(envelope, at, end + 1 - at);
        if (envelope[at + 1] == '/') {
          if (depth > 0 && --depth == 0 && envelope_at_top)
            return xml;
        } else if (envelope[end - 1] != '/' && depth++ == 0) {
          envelope_at_top =
              LocalName(envelope.substr(at + 1, NameEnd(envelope, at + 1, false) - at - 1)) == "Envelope";
        }
      }
    }
    if (end >= envelope.size())
      return std::nullopt;
    at = end + 1;
  }
  return xml;
}

// The image element of the envelope: its base64 text or the reference it holds or is given by.
std::optional<ImageElement> FindImageElement(const std::string& envelope) {
  const std::optional<std::string> read = WithoutSkippedMarkup(envelope);
  if (!read)
    return std::nullopt;
  const std::string& xml = *read;
  std::optional<Tag> start;
  std::optional<Tag> finish;
  // Only the image element's tags are read; the runtime judges the others.
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    const size_t name = at + (xml.compare(at, 2, "</") == 0 ? 2 : 1);
    const size_t name_end = NameEnd(xml, name, false);
    if (LocalName(xml.substr(name, name_end - name)) != "image_data")
      continue;
    const std::optional<Tag> tag = ReadTag(xml, at);
    if (!tag)
      return std::nullopt;
    // The first image element is the answer's: the runtime refuses a second one in the answer, and
    // skips one after the answer's end.
    if (!tag->closing) {
      if (!start)
        start = tag;
    } else if (start && !finish) {
      finish = tag;
    }
  }
  if (!start)
    return std::nullopt;
  // The runtime ends the element at the next end tag whatever its name (an MTOM reference's aside).
  if (!start->empty && !finish) {
    for (size_t at = xml.find("</", start->end); at != std::string::npos; at = xml.find("</", at + 2)) {
      const size_t name_end = NameEnd(xml, at + 2, false);
      if (LocalName(xml.substr(at + 2, name_end - at - 2)) == "Include")
        continue;
      finish = ReadTag(xml, at);
      break;
    }
    if (!finish)
      return std::nullopt;
  }
  std::optional<std::string> href;
  for (const auto& [name, value] : start->attributes) {
    // Whether the runtime takes a reference under another prefix or name is not told here.
    if (name != "href" && (LocalName(name) == "href" || LocalName(name) == "ref"))
      return std::nullopt;
    if (name == "href") {
      if (href || value.find('&') != std::string::npos)
        return std::nullopt;
      href = value;
    }
  }
  const std::string content = start->empty ? "" : xml.substr(start->end, finish->begin - start->end);
  if (href) {
    if (!Trim(content).empty())
      return std::nullopt;
    return ImageElement{false, *href};
  }
  if (content.find('&') != std::string::npos)
    return std::nullopt;
  const size_t open = content.find('<');
  if (open == std::string::npos)
    return ImageElement{true, content};
  // An MTOM reference alone.
  const std::optional<Tag> include = ReadTag(content, open);
  if (!Trim(content.substr(0, open)).empty() || !include || include->closing ||
      LocalName(include->name) != "Include")
    return std::nullopt;
  size_t after = include->end;
  if (!include->empty) {
    const size_t close = content.find('<', after);
    if (close == std::string::npos || !Trim(content.substr(after, close - after)).empty())
      return std::nullopt;
    const std::optional<Tag> end = ReadTag(content, close);
    if (!end || !end->closing || end->name != include->name)
      return std::nullopt;
    after = end->end;
  }
  if (!Trim(content.substr(after)).empty())
    return std::nullopt;
  for (const auto& [name, value] : include->attributes) {
    if (name == "href" && value.find('&') == std::string::npos && !value.empty())
      return ImageElement{false, value};
  }
  return std::nullopt;
}

// A multipart answer: the envelope (the part `start` names, else the first; the first record of a DIME
// message the first part carries), and the other parts and records.
struct Multipart {
  std::string envelope;
  std::vector<Part> attachments;
};

// Whether the runtime matches a header value to `code` (lower case): any case, any character for a
// '-' in `code`, and the value ending at its end or at a quote, blanks and comments after it not
// skipped.
bool RuntimeReadsCode(const std::string& value, const std::string& code) {
  const size_t end = std::min(value.find('"'), value.size());
  return KeyIs(Lower(value.substr(0, end)), code);
}

// A transfer encoding's token as MIME reads it: comments and the blanks around it aside, in lower
// case; empty when a comment is left open.
std::string EncodingToken(const std::string& value) {
  std::string bare;
  int depth = 0;
  for (const char c : value) {
    if (c == '(')
      ++depth;
    else if (c == ')' && depth > 0)
      --depth;
    else if (depth == 0)
      bare += c;
  }
  return depth == 0 ? Lower(Trim(bare)) : std::string();
}

// Whether a part is given once in a transfer encoding whose bytes are encoded text, no image: base64
// or quoted-printable as the runtime matches the value, or as MIME reads it with a blank or a comment
// after it (which the runtime takes for no encoding it knows). Either way the runtime hands out the
// encoded text.
bool TransferEncoded(const Headers& headers) {
  int given = 0;
  bool encoded = false;
  for (const auto& [key, text] : headers) {
    if (KeyIs(key, "content-transfer-encoding")) {
      ++given;
      const std::string token = EncodingToken(text);
      encoded = RuntimeReadsCode(text, "base64") || RuntimeReadsCode(text, "quoted-printable") ||
                token == "base64" || token == "quoted-printable";
    }
  }
  return given == 1 && encoded;
}

// Whether a part's bytes are as they came: no transfer encoding, or one that leaves them, given once.
bool IdentityEncoding(const Headers& headers) {
  int given = 0;
  for (const auto& [key, text] : headers) {
    if (!KeyIs(key, "content-transfer-encoding"))
      continue;
    const std::string value = Lower(text);
    if (++given > 1 || (value != "7bit" && value != "8bit" && value != "binary"))
      return false;
  }
  return true;
}

// The runtime keeps a header's item in a buffer of at least this many bytes and its end.
constexpr size_t kItemKept = 1023;

// The item of a header value at `at` as the runtime decodes it: blanks and `separators` before it
// skipped; a quoted text up to its closing quote, else the text up to a separator, each '%' with the
// two characters after it read as one byte whatever they are; what follows up to a separator left.
// Gives where it ends: at the separator after it, or the value's end. `whole` false when it is
// longer than the runtime keeps.
size_t DecodeItem(const std::string& value, size_t at, const char* separators, std::string* item,
                  bool* whole) {
  const auto separates = [&](char c) { return std::strchr(separators, c) != nullptr; };
  while (at < value.size() && (value[at] == ' ' || value[at] == '\t' || separates(value[at])))
    ++at;
  item->clear();
  if (at < value.size() && value[at] == '"') {
    const size_t close = std::min(value.find('"', at + 1), value.size());
    item->assign(value, at + 1, close - at - 1);
    at = close;
  } else {
    const auto digit = [](char c) {
      const int code = static_cast<signed char>(c);
      return code >= 'A' ? (code & 7) + 9 : code - '0';
    };
    while (at < value.size() && !separates(value[at])) {
      if (value[at] == '%' && at + 2 < value.size()) {
        *item += static_cast<char>(static_cast<unsigned>(digit(value[at + 1]) * 16 + digit(value[at + 2])));
        at += 3;
      } else {
        *item += value[at++];
      }
    }
  }
  if (item->size() >= kItemKept)
    *whole = false;
  while (at < value.size() && !separates(value[at]))
    ++at;
  return at;
}

// The parameter `key` (lower case) of a header value as the runtime finds it: the first item whose
// name is `key` in any case, empty when no value follows it. Nothing when no item is.
std::optional<std::string> HeaderAttribute(const std::string& value, const std::string& key, bool* whole) {
  for (size_t at = 0; at < value.size();) {
    std::string name;
    std::string text;
    at = DecodeItem(value, at, "=;,", &name, whole);
    if (at < value.size() && value[at] == '=')
      at = DecodeItem(value, at + 1, ";,", &text, whole);
    if (Lower(name) == key)
      return text;
  }
  return std::nullopt;
}

// A part's id as the runtime gives it: the last Content-ID; before one, the name of the first
// Content-Disposition that gives one (the form of a form's part). Empty when there is none; `whole`
// false when a name is longer than the runtime keeps.
std::string PartId(const Headers& headers, bool* whole) {
  std::optional<std::string> id;
  for (const auto& [key, text] : headers) {
    if (KeyIs(key, "content-id"))
      id = text;
    else if (!id && KeyIs(key, "content-disposition"))
      id = HeaderAttribute(text, "name", whole);
  }
  return id.value_or("");
}

// Nothing when the body is not read plainly here.
std::optional<Multipart> ReadMultipart(const std::string& body, std::string boundary,
                                       const std::string& start) {
  // The runtime takes the first "--" for the first delimiter, whatever comes before it or after it on
  // its line; the later ones are the boundary's, which the first line gives when the header does not.
  size_t at = body.find("--");
  if (at == std::string::npos)
    return std::nullopt;
  if (boundary.empty()) {
    const size_t line_end = body.find('\n', at);
    if (line_end == std::string::npos)
      return std::nullopt;
    boundary = Trim(body.substr(at + 2, line_end - at - 2));
    if (boundary.empty())
      return std::nullopt;
  }
  const std::string delimiter = "--" + boundary;
  Multipart message;
  bool root_found = false;
  bool first = true;
  for (;;) {
    if (!first) {
      at += delimiter.size();
      if (body.compare(at, 2, "--") == 0)
        break;
    }
    const size_t line_end = body.find('\n', at);
    if (line_end == std::string::npos || (!first && !Trim(body.substr(at, line_end - at)).empty()))
      return std::nullopt;
    at = line_end + 1;
    Headers headers;
    if (!ReadHeaders(body, &at, &headers, false))
      return std::nullopt;
    bool whole = true;
    const std::string id = PartId(headers, &whole);
    if (!whole)
      return std::nullopt;
    bool found = false;
    const std::string type = Header(headers, "content-type", &found);
    const bool root = !root_found && (start.empty() ? first : (id.empty() || Names(start, id)));
    size_t end;
    if (root && first && HasToken(type, "application/dime")) {
      size_t dime_at = at;
      std::optional<std::vector<Part>> records = DimeRecords(body, &dime_at);
      if (!records)
        return std::nullopt;
      message.envelope = (*records)[0].bytes;
      message.attachments.insert(message.attachments.end(), records->begin() + 1, records->end());
      end = body.find("\r\n" + delimiter, dime_at);
      if (end == std::string::npos)
        return std::nullopt;
    } else {
      end = body.find("\r\n" + delimiter, at);
      if (end == std::string::npos)
        return std::nullopt;
      // The message's part is read as it came, whatever encoding its headers give.
      if (root)
        message.envelope = body.substr(at, end - at);
      else if (IdentityEncoding(headers) || TransferEncoded(headers))
        message.attachments.push_back({id, body.substr(at, end - at), TransferEncoded(headers)});
      else
        return std::nullopt;
    }
    root_found = root_found || root;
    first = false;
    at = end + 2;
  }
  if (!root_found)
    return std::nullopt;
  return message;
}

}  // namespace

std::optional<std::string> TellAnswerImage(const std::string& bytes, bool* unreadable) {
  *unreadable = false;
  // The status is the number after the first line's first blank, whatever the protocol's name says.
  size_t at = bytes.find('\n');
  if (at == std::string::npos)
    return std::nullopt;
  const std::string line = bytes.substr(0, at);
  const size_t blank = line.find(' ');
  if (blank == std::string::npos || line.compare(blank, 4, " 200") != 0 ||
      (blank + 4 < line.size() && std::isdigit(static_cast<unsigned char>(line[blank + 4]))))
    return std::nullopt;
  ++at;
  Headers headers;
  if (!ReadHeaders(bytes, &at, &headers, true))
    return std::nullopt;
  bool chunked_given = false;
  bool encoding_given = false;
  const std::string transfer = Header(headers, "transfer-encoding", &chunked_given);
  const std::string encoding = Header(headers, "content-encoding", &encoding_given);
  // Each Content-Type adds its form to the message's, the last multipart one gives the boundary.
  bool dime = false;
  bool mime = false;
  std::string multipart;
  for (const auto& [key, value] : headers) {
    if (!KeyIs(key, "content-type"))
      continue;
    dime = dime || HasToken(value, "application/dime");
    if (HasToken(value, "multipart/related") || HasToken(value, "multipart/form-data")) {
      mime = true;
      multipart = value;
    }
  }
  std::string body;
  if (chunked_given) {
    if (Lower(transfer) != "chunked")
      return std::nullopt;
    body = Dechunked(bytes, at);
  } else {
    // The runtime reads a body without chunks up to the end of its message or parts, past the
    // length the headers give: so does this.
    body = bytes.substr(at);
  }
  if (encoding_given) {
    const std::string name = Lower(encoding);
    if (name != "gzip" && name != "x-gzip" && name != "deflate")
      return std::nullopt;
    const Text inflated = Inflated(body);
    if (!inflated)
      return std::nullopt;
    body = *inflated;
  }
  std::string envelope;
  std::vector<Part> attachments;
  if (mime && dime) {
    return std::nullopt;
  } else if (mime) {
    const std::optional<Multipart> message =
        ReadMultipart(body, Parameter(multipart, "boundary"), Parameter(multipart, "start"));
    if (!message)
      return std::nullopt;
    envelope = message->envelope;
    attachments = message->attachments;
  } else if (dime) {
    size_t dime_at = 0;
    std::optional<std::vector<Part>> records = DimeRecords(body, &dime_at);
    if (!records)
      return std::nullopt;
    envelope = (*records)[0].bytes;
    attachments.assign(records->begin() + 1, records->end());
  } else {
    envelope = body;
  }
  const std::optional<ImageElement> image = FindImageElement(envelope);
  if (!image)
    return std::nullopt;
  if (image->inline_text)
    return DecodedBase64(image->text_or_reference);
  const Part* named = nullptr;
  for (const Part& part : attachments) {
    if (!Names(image->text_or_reference, part.id))
      continue;
    if (named != nullptr) {
      *unreadable = true;
      return std::nullopt;
    }
    named = &part;
  }
  if (named == nullptr)
    return std::nullopt;
  if (named->encoded) {
    *unreadable = true;
    return std::nullopt;
  }
  return named->bytes;
}

}  // namespace zr::fuzz
