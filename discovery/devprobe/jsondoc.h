// JSONDOC: a parsed JSON document over cJSON, with UTF-16 texts at its edges. Member names are
// matched without regard to case.
#pragma once

#include <string>
#include <string_view>

struct cJSON;

namespace zr::discovery {

class JSONDOC {
 public:
  JSONDOC() = default;
  ~JSONDOC();
  JSONDOC(const JSONDOC&) = delete;
  JSONDOC& operator=(const JSONDOC&) = delete;

  // Parses the text (converted to UTF-8); the root stays empty when it is not JSON. Returns 0.
  int Parse(std::u16string_view text);
  cJSON* Root() const { return root_; }
  // The root's string member of that name.
  bool GetString(std::u16string_view name, std::u16string* out) const;
  static cJSON* GetItem(const cJSON* item, const char* name);
  static int Count(const cJSON* item);
  static bool KeyAt(const cJSON* item, int index, std::u16string* out);
  // The index-th member's string value; false (output untouched) when it is not a string.
  static bool ValueAt(const cJSON* item, int index, std::u16string* out);
  static cJSON* NewString(std::u16string_view text);
  // Replaces the member of that name by `replacement` (which takes its name); the old one is
  // deleted. False (and `replacement` deleted) when there is no such member.
  static bool Replace(cJSON* item, std::u16string_view name, cJSON* replacement);
  // The formatted text; false when there is no root or printing fails.
  bool Print(std::string* utf8) const;
  static std::string ToUtf8(std::u16string_view text);
  static std::u16string FromUtf8(std::string_view text);

 private:
  std::string text_;
  cJSON* root_ = nullptr;
};

}  // namespace zr::discovery
