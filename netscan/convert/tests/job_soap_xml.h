// Test helper: writes one schema entry as XML and reads entries from hand-written XML, through a
// SOAP context set up like the library's own.
#pragma once

#include <regex>
#include <sstream>
#include <string>

#include "netscan/schema/context_limits.h"
#include "netscan/schema/schema_names.h"
#include "netscan/schema/schema_namespaces.h"

namespace zr::netscan::testing {

class JobSoapXml {
 public:
  JobSoapXml() : soap_(soap_new()) { zr::schema::ApplyContextLimits(soap_); }
  ~JobSoapXml() {
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }
  JobSoapXml(const JobSoapXml&) = delete;
  JobSoapXml& operator=(const JobSoapXml&) = delete;

  soap* context() { return soap_; }

  // `object` written under `tag` (for example "zrscn:send_job_setting"), without namespace
  // declarations and without white space between elements.
  template <class Entry>
  std::string Write(const Entry& object, const char* tag) {
    std::ostringstream out;
    soap_->os = &out;
    soap_begin_send(soap_);
    object.soap_serialize(soap_);
    object.soap_put(soap_, tag, nullptr);
    soap_end_send(soap_);
    soap_->os = nullptr;
    return Normalise(out.str());
  }

  // Reads `xml` (one element, its prefix bound by Declare) into `object`, which lives in the
  // context until the helper goes. False when the reader reports an error.
  template <class Entry>
  bool Read(const std::string& xml, const char* tag, Entry* object) {
    std::istringstream in(xml);
    soap_->is = &in;
    object->soap_default(soap_);
    const bool ok = soap_begin_recv(soap_) == SOAP_OK && object->soap_get(soap_, tag, nullptr) != nullptr &&
                    soap_end_recv(soap_) == SOAP_OK;
    soap_->is = nullptr;
    return ok;
  }

  // A hand-written element with the scan-operation prefix bound: `body` is the element's content.
  static std::string Element(const std::string& tag, const std::string& body) {
    return "<zrscn:" + tag + " xmlns:zrscn=\"" + std::string(zr::schema::kScanOperationNamespace) + "\">" +
           body + "</zrscn:" + tag + ">";
  }

  // White space between elements and namespace declarations removed, empty elements in one form, so a
  // hand-written expectation can be laid out for reading.
  static std::string Normalise(const std::string& xml) {
    std::string text = std::regex_replace(xml, std::regex(R"(\s+xmlns(:[\w.-]+)?="[^"]*")"), "");
    text = std::regex_replace(text, std::regex(R"(>\s+<)"), "><");
    text = std::regex_replace(text, std::regex(R"(^\s+|\s+$|<\?xml[^>]*\?>)"), "");
    // An empty element in either spelling.
    text = std::regex_replace(text, std::regex(R"(<([\w:.-]+)></\1>)"), "<$1/>");
    return text;
  }

 private:
  soap* soap_;
};

}  // namespace zr::netscan::testing
