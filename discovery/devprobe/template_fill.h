// JSON request templates: the discovery OID a template names, and a template filled for one
// device. Every member of the template's "GET" object (name matched without regard to case) names
// an OID; its value is replaced by the device's answer as a string. Other members pass unchanged.
#pragma once

#include <functional>
#include <string>

namespace zr::discovery {

inline constexpr int kTemplateLimit = 2047;        // bytes of template text the exports take
inline constexpr int kTemplateTextLimit = 1023;    // characters of a "GET" name or value
inline constexpr int kTemplateAnswerLimit = 259;   // characters of an answer
inline constexpr int kReportedValueLimit = 4095;   // bytes of a reported value
inline constexpr char kDefaultDiscoveryOid[] = ".1.3.6.1.4.1.32473.43.5.1.1.1.1";

// The template's "DiscoverOID" (UTF-8 cut to 259 bytes); empty when it has none or is not JSON.
std::string TemplateDiscoveryOid(const char* json_template);

// Asked for one OID (ANSI text); gives the answer and whether it replaces the member's value.
using TemplateQuestion = std::function<bool(const std::string& oid, std::string* answer_ansi)>;

enum class FillResult {
  kFilled,     // `out` holds the printed template
  kNotJson,    // the device is not reported
  kUnprinted,  // printing failed or the text exceeds the value field: report the plain answer
};
FillResult FillTemplate(const char* json_template, const TemplateQuestion& ask, std::string* out);

}  // namespace zr::discovery
