// The option words of a request line and the slots they fill.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zr::installer::engine {

inline constexpr size_t kSlotChars = 259;      // a text slot holds 259 characters
inline constexpr size_t kProtocolChars = 99;   // the -protocol slot
inline constexpr size_t kWordChars = 1023;     // the splitter cuts longer words here: a word this long is refused

struct RequestOptions {
  std::u16string inf, source, target, main_link, volume_label, model_key, db, db_value;
  std::u16string snmp_read = u"public", protocol, printer, old_printer, driver, hardware_id, container_id;
  std::u16string device_instance_id, config_flags, remote, ip, port, queue, port_monitor, share_name;
  std::u16string comment, environment, variant, rk, cs, ck, pk, qvp_file, plug_dll, pd, device_class;
  std::u16string arp_add, arp_remove, devmode, font_file;
  uint32_t language = 0, ui_language = 0;
  int32_t port_number = 9100;
  bool snmp = true, wait = false, simulation = false, fonts_install = true, byte_count = false;
  bool shared = false, force = false, copy_files = false, version_check = false, remove_package = false;
  bool make_default = false, connection = false, additional = false, update_only = false;
  bool import_self_sign = false;
  int driver_version = 3;
  uint32_t remote_flags = 0;  // -opt: the flag word a remote engine receives

  // A value too long for its slot, or a word of 1024 characters: the request is refused.
  bool refused = false;
  std::u16string refused_word;

  // -f, -cpy, -verchk and -importselfsign as bits 1, 2, 4, 8, joined with the -opt word.
  uint32_t DriverInstallFlags() const;
};

// Reads the option words after the command word (words[0]). '/' counts as '-', case is ignored, a
// value option takes the next word and that word is examined again, the last word of a slot wins.
RequestOptions ParseOptions(const std::vector<std::u16string>& words);

// Every option word the parser reads, with its '-' ("-i", "-mt" ...), in table order. Clients that
// must never send a value the engine would take for an option check theirs against it.
std::vector<std::u16string_view> OptionWords();

// "&#034;" becomes a double quote and "<AppData>" the all-users application data folder (any case).
void ExpandRequestText(std::u16string& text);

// Replaces every occurrence of `token` whatever its case; replaced text is not searched again.
void ReplaceAllNoCase(std::u16string& text, std::u16string_view token, std::u16string_view replacement);

// The request's words for the log, with the values of the credential options as "***".
std::u16string RedactedRequest(const std::vector<std::u16string>& words);
std::vector<std::u16string> RedactedWords(const std::vector<std::u16string>& words);

}  // namespace zr::installer::engine
