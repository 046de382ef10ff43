/*
 * Wraps a cJSON tree so that callers read and change it with UTF-16 names and texts while cJSON
 * works on UTF-8. Parse builds the tree, which the object owns, the static helpers work on items
 * borrowed from it, and Print writes it out as formatted text. Borrowed items end with the next
 * Parse or the destructor, and a replaced member ends with Replace.
 */
#include "discovery/devprobe/jsondoc.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>

#include "platform/text/text.h"

namespace zr::discovery {
namespace {

// Objects and arrays share this path because cJSON keeps the children of both in one list. An
// index past the end gives null as well.
cJSON* MemberAt(const cJSON* item, int index) {
  if (item == nullptr || index < 0 || !(cJSON_IsObject(item) || cJSON_IsArray(item)))
    return nullptr;
  return cJSON_GetArrayItem(item, index);
}

}  // namespace

JSONDOC::~JSONDOC() {
  if (root_ != nullptr)
    cJSON_Delete(root_);
}

int JSONDOC::Parse(std::u16string_view text) {
  if (root_ != nullptr) {
    cJSON_Delete(root_);
    root_ = nullptr;
  }
  text_ = ToUtf8(text);
  // The old tree is already gone when parsing fails, so callers have to check Root() and not the
  // returned 0.
  root_ = cJSON_ParseWithLength(text_.data(), text_.size());
  return 0;
}

bool JSONDOC::GetString(std::u16string_view name, std::u16string* out) const {
  const cJSON* member = GetItem(root_, ToUtf8(name).c_str());
  if (member == nullptr || !cJSON_IsString(member) || member->valuestring == nullptr || out == nullptr)
    return false;
  *out = FromUtf8(member->valuestring);
  return true;
}

cJSON* JSONDOC::GetItem(const cJSON* item, const char* name) {
  if (item == nullptr || name == nullptr || !cJSON_IsObject(item))
    return nullptr;
  return cJSON_GetObjectItem(item, name);
}

int JSONDOC::Count(const cJSON* item) {
  if (item == nullptr || !(cJSON_IsObject(item) || cJSON_IsArray(item)))
    return 0;
  return cJSON_GetArraySize(item);
}

// Array elements have no name, so for them this returns false.
bool JSONDOC::KeyAt(const cJSON* item, int index, std::u16string* out) {
  const cJSON* member = MemberAt(item, index);
  if (member == nullptr || member->string == nullptr || out == nullptr)
    return false;
  *out = FromUtf8(member->string);
  return true;
}

bool JSONDOC::ValueAt(const cJSON* item, int index, std::u16string* out) {
  const cJSON* member = MemberAt(item, index);
  if (member == nullptr || !cJSON_IsString(member) || member->valuestring == nullptr || out == nullptr)
    return false;
  *out = FromUtf8(member->valuestring);
  return true;
}

// The caller owns the new item until it is handed to a tree, for example through Replace. A zero
// character in the text ends the string there.
cJSON* JSONDOC::NewString(std::u16string_view text) { return cJSON_CreateString(ToUtf8(text).c_str()); }

bool JSONDOC::Replace(cJSON* item, std::u16string_view name, cJSON* replacement) {
  cJSON* old = GetItem(item, ToUtf8(name).c_str());
  char* old_name = nullptr;
  if (old != nullptr && replacement != nullptr && old->string != nullptr) {
    const size_t size = std::strlen(old->string) + 1;
    // The name comes from cJSON's own allocator because cJSON frees it together with the item. It
    // is copied because the old member, and its name with it, is deleted by the replacement.
    old_name = static_cast<char*>(cJSON_malloc(size));
    if (old_name != nullptr)
      std::memcpy(old_name, old->string, size);
  }
  // Covers a missing member, a null replacement and a failed allocation alike; the replacement is
  // consumed here too, so the caller must not use it afterwards.
  if (old_name == nullptr) {
    if (replacement != nullptr)
      cJSON_Delete(replacement);
    return false;
  }
  // The new item takes the member's own name, as it is written.
  if (replacement->string != nullptr && (replacement->type & cJSON_StringIsConst) == 0)
    cJSON_free(replacement->string);
  replacement->string = old_name;
  // The name is now heap memory; with the constant mark left set, cJSON would not free it.
  replacement->type &= ~cJSON_StringIsConst;
  return cJSON_ReplaceItemViaPointer(item, old, replacement) != 0;
}

bool JSONDOC::Print(std::string* utf8) const {
  if (root_ == nullptr || utf8 == nullptr)
    return false;
  char* printed = cJSON_Print(root_);
  if (printed == nullptr)
    return false;
  *utf8 = printed;
  // Printed text belongs to cJSON's allocator and is returned to it once copied.
  cJSON_free(printed);
  return true;
}

std::string JSONDOC::ToUtf8(std::u16string_view text) { return Utf16ToUtf8(text); }
std::u16string JSONDOC::FromUtf8(std::string_view text) { return Utf8ToUtf16(text); }

}  // namespace zr::discovery
