// Where a resource lies inside a bundle: a folder and a file name, both single path components.
#pragma once

#include <string>

#include "platform/resource/resource_bundle.h"

namespace zr {

struct BundlePath {
  std::string folder;
  std::string file;
};

// False for types kept elsewhere (the string table) and for names that are not one plain
// component: empty, ".", "..", or holding a separator, a drive colon or a NUL.
bool BundlePathOf(const ResourceId& type, const ResourceId& name, BundlePath* path);
// A single plain path component.
bool PlainComponent(const std::string& component);

inline constexpr const char* kStringsFile = "strings.txt";

}  // namespace zr
