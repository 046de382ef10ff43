#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/devicesim/image_pattern.h"
#include "testing/devicesim/test_certificates.h"

namespace zr::devicesim {

struct DeviceUser {
  std::string name;
  std::string password;
};

struct AuthenticationSettings {
  // Answered by get_authentication_status: "OFF", "LOCAL_AUTHENTICATION" or "NETWORK_AUTHENTICATION".
  std::string mode = "OFF";
  // The security level it reports; 0 selects the triple-DES login cipher, anything else the AES one.
  std::uint32_t security_level = 0;
  std::vector<DeviceUser> users;
};

struct ServiceInformation {
  std::string information = "devicesim scan service";
  std::string version = "1.00";
  std::string release_date = "2024-01-01";
  std::string model_name = "devicesim MFP";
};

enum class ImageTransfer { kBase64, kMtom, kDime };

struct ImageSettings {
  std::uint64_t size = 64 * 1024;
  ImagePattern pattern;
  std::size_t chunk_size = 16 * 1024;
  ImageTransfer transfer = ImageTransfer::kBase64;
  std::string file_type = "JPEG";
  // How many retrieve_image calls after start_scan are answered "IMAGE_CREATING_NOW" before the first chunk.
  int creating_answers = 0;
};

enum class BodyFault { kNone, kMalformed, kTruncated, kReplaced };

// One fault to inject into the answers of an operation.
struct InjectedFault {
  std::string operation;  // operation name ("retrieve_image"), or "*" for every operation
  std::string service;    // "scan_operation", "authentication_authorization" or "device_information"; "" any
  int skip = 0;           // matching calls answered normally before the fault starts
  int times = 1;          // matching calls the fault applies to; 0 means every later call
  std::optional<std::string> result;  // result text answered in place of the normal one
  int http_status = 0;                // answered with this HTTP status and an empty body
  std::string redirect;               // Location of a redirect answer
  int redirect_status = 302;
  int delay_ms = 0;                   // waits this long before answering
  bool drop = false;                  // closes the connection without an answer
  BodyFault body = BodyFault::kNone;  // breaks the answer's body
  std::string replaced_body;          // with kReplaced: the bytes sent as the whole body
  std::string content_encoding;       // a Content-Encoding header added to the answer
  std::string base64_line_break;      // written after every 76 characters of the answer's image text
  std::string image_element;  // the answer's image element rewritten into this form (image_text_lines.h)
  std::string envelope;       // "1.1": the answer goes out in a SOAP 1.1 envelope
  bool chunked = false;       // the answer's body goes out in HTTP chunks
  bool message_part_last = false;  // a multipart answer's message part goes behind its other parts
};

struct Scenario {
  AuthenticationSettings authentication;
  ServiceInformation service_information;
  // Answer of get_device_constitution_information: the RAM entry's max_size (the client reports it / 1024; an
  // xsd:int).
  std::int32_t ram_max_size = 512 * 1024 * 1024;
  ImageSettings image;
  CertificateKind certificate = CertificateKind::kTrusted;
  // Per operation, XML of the answer's members after `result` (qualified with the service's prefix); replaces
  // the built-in answer of that operation.
  std::map<std::string, std::string> answers;
  std::vector<InjectedFault> faults;
};

// Reads a scenario from JSON text. Unknown keys are errors, so that a typo in a test does not pass silently.
bool ParseScenario(const std::string& json, Scenario* scenario, std::string* error);
bool LoadScenarioFile(const std::string& path, Scenario* scenario, std::string* error);

}  // namespace zr::devicesim
