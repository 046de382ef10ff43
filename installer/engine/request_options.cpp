/*
 * Turns the words of a request line into a RequestOptions record, driven by one table that maps
 * each option word to a text slot, a number, a flag or a value that is dropped. ParseOptions first
 * refuses overlong words, then walks the line, looks each word up without regard to case and
 * stores the adjusted value of a text option if it fits. A refusal does not stop the walk: it is
 * only recorded in the result, so `refused` has to be read before the slots are relied on. The
 * same table gives clients the list of option words, and separate helpers expand placeholders and
 * mask credentials for the log.
 */
#include "installer/engine/request_options.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "installer/common/qvapi.h"
#include "installer/engine/include/caller_messages.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// Everything but kFlag claims the following word as its value. kIgnoredValue stores that word
// nowhere, but the row still lets a refusal name the option and keeps -fonti from taking the
// option word as a font file.
enum class Kind { kIgnoredValue, kText, kNumber, kFlag };

// A row uses either `text` or `apply`, and the other is null; kIgnoredValue has both null, so the
// parser must leave such a row before it reaches either. `limit` is read for kText alone.
struct OptionRow {
  std::u16string_view word;
  Kind kind;
  std::u16string RequestOptions::*text;  // kText
  void (*apply)(RequestOptions& o, const std::u16string& value);  // kNumber, kFlag and specials
  size_t limit = kSlotChars;
};

uint32_t Number(const std::u16string& value) {
  // As a C runtime's wide atoi: optional blanks and sign, then digits.
  size_t i = 0;
  while (i < value.size() && (value[i] == u' ' || value[i] == u'\t')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == u'-' || value[i] == u'+')) negative = value[i++] == u'-';
  int64_t n = 0;
  // The bound on `n` stops the loop before the 64-bit value can overflow: the largest `n` let in
  // is 2147483646, which one more digit takes to at most 21474836469. The cast then keeps the low
  // 32 bits, so "-1" becomes 0xFFFFFFFF, which -pi turns back into -1. A text without digits gives
  // 0.
  for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9' && n < 0x7FFFFFFF; ++i) n = n * 10 + (value[i] - u'0');
  return static_cast<uint32_t>(negative ? -n : n);
}

#define TEXT(w, m) OptionRow{u##w, Kind::kText, &RequestOptions::m, nullptr}
// The lambdas capture nothing, which is what lets them convert to the plain function pointer in
// `apply`.
#define FLAG(w, body) OptionRow{u##w, Kind::kFlag, nullptr, [](RequestOptions& o, const std::u16string&) { body; }}
#define NUMBER(w, body) \
  OptionRow{u##w, Kind::kNumber, nullptr, [](RequestOptions& o, const std::u16string& v) { body; }}
#define IGNORED(w) OptionRow{u##w, Kind::kIgnoredValue, nullptr, nullptr}

// Words are compared whole, so -s does not catch -src and the order of rows does not affect
// parsing; it is the order OptionWords hands out. Two words may share a slot, as -m and -mk do,
// and the later one on the line wins. -nomk and -printui set nothing but are still recognised as
// options.
const OptionRow kOptions[] = {
    IGNORED("-n"),
    TEXT("-i", inf),
    TEXT("-s", source), TEXT("-src", source),
    TEXT("-mt", target), TEXT("-dst", target),
    TEXT("-ml", main_link),
    TEXT("-vl", volume_label),
    TEXT("-m", model_key), TEXT("-mk", model_key),
    IGNORED("-reg"),
    NUMBER("-l", o.language = Number(v)),
    NUMBER("-ul", o.ui_language = Number(v)),
    NUMBER("-snmp", o.snmp = Number(v) != 0),
    TEXT("-snmpread", snmp_read),
    NUMBER("-wait", o.wait = Number(v) == 1),
    OptionRow{u"-protocol", Kind::kText, &RequestOptions::protocol, nullptr, kProtocolChars},
    FLAG("-sim", o.simulation = true),
    TEXT("-db", db),
    TEXT("-dbv", db_value),
    FLAG("-nomk", (void)o),
    TEXT("-p", printer),
    TEXT("-oldp", old_printer),
    TEXT("-d", driver),
    IGNORED("-fd"),
    FLAG("-fonti", o.fonts_install = true),
    FLAG("-fontr", o.fonts_install = false),
    TEXT("-hid", hardware_id),
    TEXT("-cid", container_id),
    TEXT("-diid", device_instance_id),
    TEXT("-cf", config_flags),
    TEXT("-r", remote),
    TEXT("-ip", ip),
    TEXT("-pt", port),
    NUMBER("-pi", o.port_number = static_cast<int32_t>(Number(v))),
    TEXT("-q", queue),
    FLAG("-bc", o.byte_count = true),
    TEXT("-pm", port_monitor),
    TEXT("-sh", share_name),
    TEXT("-cmt", comment),
    TEXT("-env", environment),
    FLAG("-v0", o.driver_version = 0), FLAG("-v2", o.driver_version = 2), FLAG("-v3", o.driver_version = 3),
    FLAG("-f", o.force = true),
    FLAG("-cpy", o.copy_files = true),
    FLAG("-verchk", o.version_check = true),
    FLAG("-rmdp", o.remove_package = true),
    FLAG("-df", o.make_default = true),
    TEXT("-ct", variant),
    TEXT("-rk", rk), TEXT("-cs", cs),
    TEXT("-ck", ck), TEXT("-pk", pk),
    TEXT("-qvpfile", qvp_file),
    TEXT("-plugdll", plug_dll),
    TEXT("-pd", pd),
    TEXT("-c", device_class),
    FLAG("-conn", o.connection = true),
    FLAG("-printui", (void)o),
    TEXT("-arpaddiopt", arp_add),
    TEXT("-arprmvopt", arp_remove),
    IGNORED("-uid"), IGNORED("-pwd"), IGNORED("-dom"),
    FLAG("-addi", o.additional = true),
    FLAG("-upd", o.update_only = true),
    FLAG("-importselfsign", o.import_self_sign = true),
    TEXT("-v", devmode),
    NUMBER("-opt", o.remote_flags = Number(v)),
};

#undef TEXT
#undef FLAG
#undef NUMBER
#undef IGNORED

// Options whose values never reach the log.
constexpr std::u16string_view kSecretOptions[] = {u"-pwd", u"-uid", u"-dom", u"-snmpread"};

// Only the copy used for lookup changes. Slots are filled from the word as it came, so a value
// such as "/share" keeps its slash.
std::u16string Normalised(const std::u16string& word) {
  std::u16string w = word;
  if (!w.empty() && w[0] == u'/') w[0] = u'-';
  return w;
}

// The pointer leads into the static table and stays valid; null means the word is no option.
const OptionRow* FindOption(const std::u16string& word) {
  for (const OptionRow& row : kOptions) {
    if (zr::EqualsNoCase(row.word, word)) return &row;
  }
  return nullptr;
}

// Only the first refusal is named; later ones leave `refused_word` alone.
void Refuse(RequestOptions& o, const std::u16string& word) {
  if (!o.refused) o.refused_word = word;
  o.refused = true;
}

// How the log names word `i`: the option it is the value of, else its place. Never its text, which
// may be a password.
std::u16string WordName(const std::vector<std::u16string>& words, size_t i) {
  const OptionRow* row = i > 0 ? FindOption(Normalised(words[i - 1])) : nullptr;
  // After "-pwd" an overlong word 2 is reported as "-pwd"; after the flag "-f", which takes no
  // value, it is reported as "word 2".
  if (row != nullptr && row->kind != Kind::kFlag) return words[i - 1];
  return u"word " + U16(std::to_string(i));
}

// What an option's value becomes in its slot.
std::u16string SlotValue(const OptionRow& row, std::u16string value) {
  if (row.word == u"-i") ExpandRequestText(value);
  if (row.word == u"-p") QVAPI::ReplaceAll(value, u"#\\", u" ");
  // "PC1" becomes "\\PC1", while a value with a backslash as its first or second character is left
  // as it is. The two added characters count toward the slot: a bare name of 258 characters grows
  // to 260 and is refused at the limit of 259.
  if (row.word == u"-r" && !value.empty() && value[0] != u'\\' && (value.size() < 2 || value[1] != u'\\')) {
    value = u"\\\\" + value;
  }
  return value;
}

}  // namespace

std::vector<std::u16string_view> OptionWords() {
  std::vector<std::u16string_view> words;
  for (const OptionRow& row : kOptions) words.push_back(row.word);
  return words;
}

uint32_t RequestOptions::DriverInstallFlags() const {
  // The -opt word is the base and the flags only add bits: -opt 16 with -f and -verchk gives 16 +
  // 1 + 4 = 21.
  uint32_t flags = remote_flags;
  if (force) flags |= kDrvFlagForce;
  if (copy_files) flags |= kDrvFlagCopyFiles;
  if (version_check) flags |= kDrvFlagVersionCheck;
  if (import_self_sign) flags |= kDrvFlagImportSelfSign;
  return flags;
}

RequestOptions ParseOptions(const std::vector<std::u16string>& words) {
  RequestOptions o;
  for (size_t i = 0; i < words.size(); ++i) {
    // This pass runs before any option is read, so an overlong word is named ahead of a slot
    // overflow, and it includes the command word.
    if (words[i].size() >= kWordChars) Refuse(o, WordName(words, i));
  }
  for (size_t i = 1; i < words.size(); ++i) {
    const OptionRow* row = FindOption(Normalised(words[i]));
    if (row == nullptr) continue;
    if (row->kind == Kind::kFlag) {
      row->apply(o, {});
      // -fonti is a flag with an optional value: "-fonti a.ttf" sets the font file, while "-fonti
      // -p X" leaves it empty because -p is an option itself.
      if (row->word == u"-fonti" && i + 1 < words.size() && FindOption(Normalised(words[i + 1])) == nullptr) {
        o.font_file = words[i + 1];
      }
      continue;
    }
    if (i + 1 >= words.size()) continue;  // a value option as the last word takes nothing
    const std::u16string& value = words[i + 1];
    if (row->kind == Kind::kIgnoredValue) continue;
    if (row->kind == Kind::kNumber) {
      row->apply(o, value);
      continue;
    }
    std::u16string slot = SlotValue(*row, value);
    // Measured after SlotValue, since expansion can lengthen the text. A refused value leaves the
    // slot with what it held before.
    if (slot.size() > row->limit) {
      Refuse(o, std::u16string(row->word));
      continue;
    }
    o.*(row->text) = std::move(slot);
    // Giving -sh is what turns sharing on, even with an empty share name.
    if (row->word == u"-sh") o.shared = true;
    // The value is examined again as an option word in the next round.
  }
  return o;
}

void ReplaceAllNoCase(std::u16string& text, std::u16string_view token, std::u16string_view replacement) {
  size_t from = 0;
  while (from <= text.size()) {
    // `at` counts from `from`, not from the start of the text. With "a<AppData>b" and a
    // replacement of 4 characters, `at` is 1 and the next search starts at 5, on the "b".
    size_t at = QVAPI::FindNoCase(std::u16string_view(text).substr(from), token);
    if (at == std::u16string::npos) return;
    text.replace(from + at, token.size(), replacement);
    from += at + replacement.size();  // what came in is not looked at again
  }
}

void ExpandRequestText(std::u16string& text) {
  // Quotes are decoded before the folder is inserted, so the folder's own text is never decoded.
  ReplaceAllNoCase(text, u"&#034;", u"\"");
  if (QVAPI::FindNoCase(text, u"<AppData>") != std::u16string::npos) {
    std::u16string app_data;
    QVAPI::GetCommonAppDataDir(&app_data);
    ReplaceAllNoCase(text, u"<AppData>", app_data);
  }
}

std::u16string RedactedRequest(const std::vector<std::u16string>& words) {
  std::u16string line;
  for (const std::u16string& word : RedactedWords(words)) {
    if (!line.empty()) line += u' ';
    line += word;
  }
  return line;
}

std::vector<std::u16string> RedactedWords(const std::vector<std::u16string>& words) {
  std::vector<std::u16string> shown;
  bool hide_next = false;
  for (const std::u16string& word : words) {
    shown.push_back(hide_next ? u"***" : word);
    // Cleared before the word itself is tested, so a hidden word that is also a credential option
    // hides the next one too: "-pwd -uid x" is shown as "-pwd *** ***".
    hide_next = false;
    for (std::u16string_view secret : kSecretOptions) {
      if (zr::EqualsNoCase(secret, Normalised(word))) hide_next = true;
    }
  }
  return shown;
}

}  // namespace zr::installer::engine
