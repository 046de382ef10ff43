/*
 * Reads the discovery OID out of a JSON template and fills a template in for one device.
 * FillTemplate walks the GET members in order, hands each name to the caller's ask function as an
 * OID, and puts the answer back as the member's value. It parses the text anew at each call, so
 * one device's answers never appear in another's result.
 */
#include "discovery/devprobe/template_fill.h"

#include <cjson/cJSON.h>

#include <cstring>

#include "discovery/devprobe/jsondoc.h"
#include "installer/common/debug_log.h"
#include "platform/text/text.h"

namespace zr::discovery {

using installer::DebugLogA;

namespace {

std::u16string Cut(std::u16string text, size_t limit) {
  if (text.size() > limit)
    text.resize(limit);
  return text;
}

}  // namespace

std::string TemplateDiscoveryOid(const char* json_template) {
  if (json_template == nullptr)
    return {};
  JSONDOC doc;
  doc.Parse(JSONDOC::FromUtf8(json_template));
  std::u16string oid;
  if (!doc.GetString(u"DiscoverOID", &oid))
    return {};
  oid = Cut(oid, kTemplateAnswerLimit);
  std::string utf8 = JSONDOC::ToUtf8(oid);
  // The first cut counted UTF-16 units, this one counts bytes: 200 two-byte characters pass the
  // first but make 400 bytes, cut here to 259.
  if (utf8.size() > static_cast<size_t>(kTemplateAnswerLimit))
    utf8.resize(kTemplateAnswerLimit);
  DebugLogA("wszDisOID [%s]\n", utf8.c_str());
  DebugLogA("szDisOid [%s]\n", utf8.c_str());
  return utf8;
}

FillResult FillTemplate(const char* json_template, const TemplateQuestion& ask, std::string* out) {
  if (json_template == nullptr || out == nullptr)
    return FillResult::kNotJson;
  JSONDOC doc;
  doc.Parse(JSONDOC::FromUtf8(json_template));
  if (doc.Root() == nullptr)
    return FillResult::kNotJson;
  DebugLogA("GET command\n");
  cJSON* questions = JSONDOC::GetItem(doc.Root(), "GET");
  const int count = JSONDOC::Count(questions);
  const unsigned code_page = AnsiCodePage();
  for (int i = 0; i < count; ++i) {
    std::u16string key;
    std::u16string value;
    if (!JSONDOC::KeyAt(questions, i, &key))
      continue;
    JSONDOC::ValueAt(questions, i, &value);
    // The uncut name finds the member again for the replacement; key may be shortened before it is
    // asked.
    const std::u16string full_key = key;
    key = Cut(key, kTemplateTextLimit);
    value = Cut(value, kTemplateTextLimit);
    DebugLogA("Key [%s]\n", Utf16ToUtf8(key).c_str());
    DebugLogA("  value [%s]\n", Utf16ToUtf8(value).c_str());
    std::string oid = Utf16ToAnsi(key, code_page);
    if (oid.size() > static_cast<size_t>(kTemplateAnswerLimit))
      oid.resize(kTemplateAnswerLimit);
    DebugLogA("  szKey [%s]\n", oid.c_str());
    std::string answer;
    if (!ask(oid, &answer))
      continue;
    if (answer.size() > static_cast<size_t>(kTemplateAnswerLimit))
      answer.resize(kTemplateAnswerLimit);
    // Replacing by the member's own name keeps it; the new item takes that name.
    JSONDOC::Replace(questions, full_key, JSONDOC::NewString(AnsiToUtf16(answer, code_page)));
  }
  std::string printed;
  // out is written only after both checks, so on kUnprinted it stays as the caller gave it.
  if (!doc.Print(&printed) || printed.size() > static_cast<size_t>(kReportedValueLimit))
    return FillResult::kUnprinted;
  *out = std::move(printed);
  return FillResult::kFilled;
}

}  // namespace zr::discovery
