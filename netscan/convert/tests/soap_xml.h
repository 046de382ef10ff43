// Writes schema objects to XML text and reads them back from hand-written XML, through a SOAP
// context set up as the device contexts are, without any network.
#pragma once

#include <sstream>
#include <string>

#include "netscan/schema/context_limits.h"
#include "netscan/schema/schema_names.h"
#include "netscan/schema/schema_namespaces.h"

namespace zr::netscan::testing {

class SoapXml {
 public:
  SoapXml() : soap_(soap_new()) { zr::schema::ApplyContextLimits(soap_); }
  ~SoapXml() {
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }
  SoapXml(const SoapXml&) = delete;
  SoapXml& operator=(const SoapXml&) = delete;

  soap* context() const { return soap_; }

  // `object` as the element `tag`, without the namespace declarations the writer puts on it.
  template <typename T>
  std::string Write(const T& object, const char* tag) {
    std::ostringstream out;
    soap_->os = &out;
    object.soap_serialize(soap_);
    if (soap_begin_send(soap_) != SOAP_OK || object.soap_out(soap_, tag, -1, "") != SOAP_OK ||
        soap_end_send(soap_) != SOAP_OK) {
      soap_->os = nullptr;
      return "write failed: " + std::to_string(soap_->error);
    }
    soap_->os = nullptr;
    return WithoutDeclarations(out.str());
  }

  // Reads `xml` (whose root element may use the prefixes zrscn, zrauth and zrdevinf without
  // declaring them) into `object`. False, with the context's error, when the read fails.
  template <typename T>
  bool Read(const std::string& xml, T& object) {
    std::istringstream in(WithDeclarations(xml));
    soap_->is = &in;
    object.soap_default(soap_);
    const bool ok = soap_begin_recv(soap_) == SOAP_OK && object.soap_in(soap_, nullptr, nullptr) != nullptr &&
                    soap_end_recv(soap_) == SOAP_OK;
    soap_->is = nullptr;
    return ok;
  }

  int error() const { return soap_->error; }

 private:
  static std::string WithoutDeclarations(std::string xml) {
    if (xml.rfind("<?xml", 0) == 0) {
      xml.erase(0, xml.find("?>") + 2);
      while (!xml.empty() && (xml.front() == '\n' || xml.front() == '\r')) {
        xml.erase(0, 1);
      }
    }
    for (size_t at = xml.find(" xmlns"); at != std::string::npos; at = xml.find(" xmlns")) {
      const size_t value = xml.find('"', at);
      const size_t end = xml.find('"', value + 1);
      xml.erase(at, end + 1 - at);
    }
    return xml;
  }

  static std::string WithDeclarations(std::string xml) {
    const size_t name_end = xml.find_first_of(" >/", 1);
    const std::string declarations = std::string(" xmlns:zrscn=\"") + zr::schema::kScanOperationNamespace +
                                     "\" xmlns:zrauth=\"" + zr::schema::kAuthenticationNamespace +
                                     "\" xmlns:zrdevinf=\"" + zr::schema::kDeviceInformationNamespace + "\"";
    xml.insert(name_end, declarations);
    return xml;
  }

  soap* soap_;
};

}  // namespace zr::netscan::testing
