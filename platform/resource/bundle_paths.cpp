/*
 * Maps a resource's type and name to one folder and one file name inside a bundle, and refuses a
 * pair that does not come out as plain path components.
 */
#include "platform/resource/bundle_paths.h"

namespace zr {

bool PlainComponent(const std::string& c) {
  if (c.empty() || c == "." || c == ".." || c.size() > 255) return false;
  for (char ch : c)
    if (ch == '/' || ch == '\\' || ch == '\0' || ch == ':') return false;
  return true;
}

bool BundlePathOf(const ResourceId& type, const ResourceId& name, BundlePath* path) {
  const std::string file = name.FileName();
  if (type.is_number()) {
    switch (type.number) {
      case kRtString: return false;
      case kRtDialog: *path = {"dialog", file + ".json"}; break;
      case kRtBitmap: *path = {"bitmap", file + ".bmp"}; break;
      case kRtIcon:
      case kRtGroupIcon: *path = {"icon", file + ".png"}; break;
      case kRtCursor:
      case kRtGroupCursor: *path = {"cursor", file + ".png"}; break;
      case kRtFont: *path = {"font", file + ".ttf"}; break;
      case kRtRcData: *path = {"RCDATA", file}; break;
      case kRtHtml: *path = {"HTML", file}; break;
      default: *path = {type.FileName(), file}; break;
    }
  } else {
    *path = {type.FileName(), file};
  }
  // The bare name is checked too, because an added extension would hide a bad one: an empty name
  // becomes ".json" and ".." becomes "...json", and both pass as components.
  return PlainComponent(path->folder) && PlainComponent(path->file) && PlainComponent(file);
}

}  // namespace zr
