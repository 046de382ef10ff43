/*
 * Turns JSON text into a Scenario, starting from the struct's defaults so that a key left out
 * keeps its default. ParseScenario owns the cJSON tree and passes sections of it to
 * ReadAuthentication, ReadImage and ReadFault, which share one Reader. The Reader writes the first
 * problem into the caller's error string, and that string being empty is what success means.
 * Reading goes on after a problem, so a failed parse can leave the Scenario partly filled.
 * LoadScenarioFile adds only the reading from disk.
 */
#include "testing/devicesim/scenario.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string_view>

#include "testing/devicesim/image_text_lines.h"

namespace zr::devicesim {
namespace {

struct JsonFree {
  void operator()(cJSON* json) const { cJSON_Delete(json); }
};

// Reading context: the first problem wins and names where it was found.
class Reader {
 public:
  // The string is the only state: it must be empty at the start, or ok() is false from the outset
  // and Fail records nothing.
  explicit Reader(std::string* error) : error_(error) {}
  bool ok() const { return error_->empty(); }

  void Fail(const std::string& where, const std::string& what) {
    // A later problem can follow from the first: an operation given as a number fails as "expected
    // a string" and then again as missing, and only the former is kept.
    if (ok())
      *error_ = where + ": " + what;
  }

  // Every member of `object` must be one of `known`.
  void OnlyKeys(const cJSON* object, const std::string& where,
                std::initializer_list<std::string_view> known) {
    if (!cJSON_IsObject(object)) {
      Fail(where, "expected an object");
      return;
    }
    // The members of a cJSON object form a linked list, each with its key in `string`. The
    // comparison with a string_view is by content and case-sensitive.
    for (const cJSON* item = object->child; item != nullptr; item = item->next) {
      bool found = false;
      for (std::string_view key : known)
        found = found || key == item->string;
      if (!found)
        Fail(where, std::string("unknown key \"") + item->string + "\"");
    }
  }

  // A missing key leaves *out as it was, which is how defaults survive. JSON null is not missing:
  // it is an item of another type and fails.
  void Text(const cJSON* object, const char* key, const std::string& where, std::string* out) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (item == nullptr)
      return;
    if (!cJSON_IsString(item))
      return Fail(where + "." + key, "expected a string");
    *out = item->valuestring;
  }

  // An integer in [low, high].
  template <typename T>
  void Integer(const cJSON* object, const char* key, const std::string& where, double low, double high,
               T* out) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (item == nullptr)
      return;
    double value = item->valuedouble;
    // The range is checked before the cast, since converting a double that T cannot hold is
    // undefined. 3.0 and 1e3 pass as 3 and 1000, 1.5 fails because its floor is 1, and both bounds
    // are allowed.
    if (!cJSON_IsNumber(item) || value != std::floor(value) || value < low || value > high) {
      return Fail(where + "." + key, "expected an integer from " +
                                         std::to_string(static_cast<long long>(low)) + " to " +
                                         std::to_string(static_cast<long long>(high)));
    }
    *out = static_cast<T>(value);
  }

  void Bool(const cJSON* object, const char* key, const std::string& where, bool* out) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (item == nullptr)
      return;
    if (!cJSON_IsBool(item))
      return Fail(where + "." + key, "expected true or false");
    *out = cJSON_IsTrue(item);
  }

 private:
  std::string* error_;
};

constexpr double kMaxInt = 2147483647.0;

void ReadAuthentication(Reader& r, const cJSON* json, AuthenticationSettings* auth) {
  const std::string where = "authentication";
  r.OnlyKeys(json, where, {"mode", "security_level", "users"});
  r.Text(json, "mode", where, &auth->mode);
  // The upper bound is 2^32 - 1, the largest value the uint32_t field holds.
  r.Integer(json, "security_level", where, 0, 4294967295.0, &auth->security_level);
  const cJSON* users = cJSON_GetObjectItemCaseSensitive(json, "users");
  if (users == nullptr)
    return;
  if (!cJSON_IsArray(users))
    return r.Fail(where + ".users", "expected an array");
  int index = 0;
  // The index goes into the place an error names: a nameless second user gives
  // "authentication.users[1]: a user needs a name".
  for (const cJSON* entry = users->child; entry != nullptr; entry = entry->next, ++index) {
    const std::string at = where + ".users[" + std::to_string(index) + "]";
    DeviceUser user;
    r.OnlyKeys(entry, at, {"name", "password"});
    r.Text(entry, "name", at, &user.name);
    r.Text(entry, "password", at, &user.password);
    if (user.name.empty())
      r.Fail(at, "a user needs a name");
    auth->users.push_back(std::move(user));
  }
}

void ReadImage(Reader& r, const cJSON* json, ImageSettings* image) {
  const std::string where = "image";
  r.OnlyKeys(json, where,
             {"size", "pattern", "file", "chunk_size", "transfer", "file_type", "creating_answers"});
  // 1e15 lies below 2^53, up to which a double holds every integer, so the size arrives exact.
  r.Integer(json, "size", where, 0, 1e15, &image->size);
  r.Integer(json, "chunk_size", where, 1, 64.0 * 1024 * 1024, &image->chunk_size);
  r.Integer(json, "creating_answers", where, 0, kMaxInt, &image->creating_answers);
  r.Text(json, "file_type", where, &image->file_type);
  std::string pattern, transfer;
  r.Text(json, "pattern", where, &pattern);
  if (!pattern.empty() && !ImagePatternFromText(pattern, &image->pattern)) {
    r.Fail(where + ".pattern", "expected counter, zero, text:<text> or random:<seed>");
  }
  // A real image file: served as it is, its size is the image's size.
  std::string file;
  r.Text(json, "file", where, &file);
  if (!file.empty()) {
    image->pattern.file = ImageFile::Open(file);
    if (!image->pattern.file) {
      r.Fail(where + ".file", "cannot open " + file);
    } else {
      // Size and pattern have been read by now, so the file wins over both: with "size": 100 and a
      // file of 2048 bytes the image size becomes 2048.
      image->pattern.kind = ImagePattern::Kind::kFile;
      image->size = image->pattern.file->size();
    }
  }
  r.Text(json, "transfer", where, &transfer);
  // base64 needs no branch, being the default that the reset in ParseScenario put in place.
  if (transfer == "mtom") {
    image->transfer = ImageTransfer::kMtom;
  } else if (transfer == "dime") {
    image->transfer = ImageTransfer::kDime;
  } else if (!transfer.empty() && transfer != "base64") {
    r.Fail(where + ".transfer", "expected base64, mtom or dime");
  }
}

// Fills one fault from its JSON object. The Reader checks types and ranges, the choices among
// fixed texts are checked here. The order of reading matters for deep_sleep, which comes after
// result and times and replaces both.
void ReadFault(Reader& r, const cJSON* json, const std::string& where, InjectedFault* fault) {
  r.OnlyKeys(json, where,
             {"operation", "service", "skip", "times", "result", "deep_sleep", "http_status", "redirect",
              "redirect_status", "delay_ms", "drop", "body", "content_encoding", "base64_line_break",
              "image_element", "envelope", "chunked", "message_part_last"});
  r.Text(json, "operation", where, &fault->operation);
  if (fault->operation.empty())
    r.Fail(where, "a fault needs an operation");
  r.Text(json, "service", where, &fault->service);
  if (!fault->service.empty() && fault->service != "scan_operation" &&
      fault->service != "authentication_authorization" && fault->service != "device_information") {
    r.Fail(where + ".service", "expected scan_operation, authentication_authorization or device_information");
  }
  r.Integer(json, "skip", where, 0, kMaxInt, &fault->skip);
  r.Integer(json, "times", where, 0, kMaxInt, &fault->times);
  // The key is looked up first because fault->result is optional: "result": "" sets an empty
  // result, a missing key sets none, and Text alone cannot tell the two apart.
  if (cJSON_GetObjectItemCaseSensitive(json, "result") != nullptr) {
    std::string result;
    r.Text(json, "result", where, &result);
    fault->result = result;
  }
  // "deep_sleep": N is N answers of "DEEP_SLEEP_NOW_ERROR".
  int deep_sleep = 0;
  r.Integer(json, "deep_sleep", where, 1, kMaxInt, &deep_sleep);
  // 0 can only mean that the key is absent or bad, as the lowest accepted value is 1. Copying it
  // would matter, since times 0 stands for every later call. With "deep_sleep": 3 and "times": 1,
  // times ends as 3.
  if (deep_sleep > 0) {
    fault->result = "DEEP_SLEEP_NOW_ERROR";
    fault->times = deep_sleep;
  }
  r.Integer(json, "http_status", where, 100, 599, &fault->http_status);
  r.Text(json, "redirect", where, &fault->redirect);
  r.Integer(json, "redirect_status", where, 300, 399, &fault->redirect_status);
  r.Integer(json, "delay_ms", where, 0, 600000, &fault->delay_ms);
  r.Bool(json, "drop", where, &fault->drop);
  r.Text(json, "content_encoding", where, &fault->content_encoding);
  r.Text(json, "base64_line_break", where, &fault->base64_line_break);
  r.Text(json, "image_element", where, &fault->image_element);
  if (!fault->image_element.empty() && !IsImageElementForm(fault->image_element))
    r.Fail(where + ".image_element", "expected one of " + ImageElementForms());
  r.Text(json, "envelope", where, &fault->envelope);
  if (!fault->envelope.empty() && fault->envelope != "1.1")
    r.Fail(where + ".envelope", "expected 1.1");
  r.Bool(json, "chunked", where, &fault->chunked);
  r.Bool(json, "message_part_last", where, &fault->message_part_last);
  std::string body;
  r.Text(json, "body", where, &body);
  // Two fixed words and one prefix are told apart. rfind("file:", 0) can match at position 0
  // alone, so it is a starts-with test; substr(5) then drops those five characters, and file:a.bin
  // opens a.bin.
  if (body == "malformed") {
    fault->body = BodyFault::kMalformed;
  } else if (body == "truncated") {
    fault->body = BodyFault::kTruncated;
  } else if (body.rfind("file:", 0) == 0) {
    // The answer's body becomes the file's bytes, whatever they are.
    std::ifstream in(body.substr(5), std::ios::binary);
    std::ostringstream bytes;
    if (!in || !(bytes << in.rdbuf())) {
      r.Fail(where + ".body", "cannot read " + body.substr(5));
    }
    fault->body = BodyFault::kReplaced;
    fault->replaced_body = bytes.str();
  } else if (!body.empty()) {
    r.Fail(where + ".body", "expected malformed, truncated or file:<path>");
  }
}

}  // namespace

bool ParseScenario(const std::string& json_text, Scenario* scenario, std::string* error) {
  // Must come before the first Reader call, because Reader takes an empty string for no problem so
  // far. The scenario is reset too, so nothing of an earlier parse remains.
  error->clear();
  *scenario = Scenario{};
  // The parser gets the length, so the text needs no terminating null. Strings are copied into the
  // Scenario before the tree is freed at return.
  std::unique_ptr<cJSON, JsonFree> json(cJSON_ParseWithLength(json_text.data(), json_text.size()));
  if (!json) {
    *error = "scenario is not valid JSON";
    return false;
  }
  Reader r(error);
  const cJSON* root = json.get();
  // A new top-level key has to be listed here as well as read below, or it is refused as unknown.
  // The same goes for the lists in the functions above.
  r.OnlyKeys(
      root, "scenario",
      {"authentication", "service_information", "ram_max_size", "image", "certificate", "answers", "faults"});
  if (const cJSON* auth = cJSON_GetObjectItemCaseSensitive(root, "authentication")) {
    ReadAuthentication(r, auth, &scenario->authentication);
  }
  if (const cJSON* info = cJSON_GetObjectItemCaseSensitive(root, "service_information")) {
    const std::string where = "service_information";
    r.OnlyKeys(info, where, {"information", "version", "release_date", "model_name"});
    r.Text(info, "information", where, &scenario->service_information.information);
    r.Text(info, "version", where, &scenario->service_information.version);
    r.Text(info, "release_date", where, &scenario->service_information.release_date);
    r.Text(info, "model_name", where, &scenario->service_information.model_name);
  }
  r.Integer(root, "ram_max_size", "scenario", 0, kMaxInt, &scenario->ram_max_size);
  if (const cJSON* image = cJSON_GetObjectItemCaseSensitive(root, "image"))
    ReadImage(r, image, &scenario->image);
  std::string certificate;
  r.Text(root, "certificate", "scenario", &certificate);
  if (!certificate.empty() && !CertificateKindFromText(certificate, &scenario->certificate)) {
    r.Fail("scenario.certificate", "expected trusted, self-signed, expired or wrong-name");
  }
  if (const cJSON* answers = cJSON_GetObjectItemCaseSensitive(root, "answers")) {
    if (!cJSON_IsObject(answers))
      r.Fail("answers", "expected an object");
    for (const cJSON* item = answers->child; item != nullptr; item = item->next) {
      if (!cJSON_IsString(item)) {
        r.Fail(std::string("answers.") + item->string, "expected XML text");
        continue;
      }
      scenario->answers[item->string] = item->valuestring;
    }
  }
  if (const cJSON* faults = cJSON_GetObjectItemCaseSensitive(root, "faults")) {
    if (!cJSON_IsArray(faults))
      r.Fail("faults", "expected an array");
    int index = 0;
    // Faults keep their JSON order, and the index names a bad one, as in faults[2].service.
    for (const cJSON* item = faults->child; item != nullptr; item = item->next, ++index) {
      InjectedFault fault;
      ReadFault(r, item, "faults[" + std::to_string(index) + "]", &fault);
      scenario->faults.push_back(std::move(fault));
    }
  }
  return r.ok();
}

bool LoadScenarioFile(const std::string& path, Scenario* scenario, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read scenario file " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file is reported as invalid JSON, not as an unreadable file.
  return ParseScenario(text.str(), scenario, error);
}

}  // namespace zr::devicesim
