#pragma once

#include <string>

#include "soapH.h"

namespace zr::devicesim {

// Reads answers given as XML (by a scenario, or built in) into generated response objects. The objects live
// in this reader's own context until Release(), so they survive until the answer has been written.
class AnswerReader {
 public:
  AnswerReader();
  ~AnswerReader();
  AnswerReader(const AnswerReader&) = delete;
  AnswerReader& operator=(const AnswerReader&) = delete;

  // Reads `<element>` + `members_xml` + `</element>` into `response`. `element` is the qualified response
  // element ("zrscn:get_capabilityResponse"). False with `error` set when the XML does not read.
  template <class Response>
  bool Read(const std::string& element, const std::string& members_xml, Response& response,
            std::string* error) {
    Begin(element, members_xml);
    response.soap_get(ctx_, element.c_str(), nullptr);
    return End(error);
  }

  // Frees every object read so far.
  void Release();

 private:
  void Begin(const std::string& element, const std::string& members_xml);
  bool End(std::string* error);

  soap* ctx_;
  std::string text_;
  std::size_t pos_ = 0;
};

}  // namespace zr::devicesim
