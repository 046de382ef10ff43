// Reading a profile list document into ScanConfig records.
#include <algorithm>
#include <cstring>

#include "scanui/profiles/config_file_handler.h"
#include "scanui/profiles/decimal_text.h"
#include "scanui/profiles/field_text.h"
#include "scanui/profiles/setting_fields.h"

namespace oramektwain {
namespace {

using zr::xml::Node;

// N is deduced from the array, so the cut follows the size of whichever field is passed.
template <size_t N>
void CopyText(const Node& element, char16_t (&field)[N]) {
  CutToField(element.TextW(), field, N);
}

// The flag is set before any edge is read, so an empty frame_entry still counts as a frame. An
// edge that is missing or has no text keeps its earlier value, which is 0 from ReadScanConfig
// unless a previous element set it.
void ReadFrame(const Node& frame, ScanConfig& config) {
  config.has_frame = 1;
  for (Node child = frame.FirstChild(); child; child = child.NextSibling()) {
    double ScanConfig::*edge = nullptr;
    if (child.NameIs("left")) {
      edge = &ScanConfig::left;
    } else if (child.NameIs("top")) {
      edge = &ScanConfig::top;
    } else if (child.NameIs("right")) {
      edge = &ScanConfig::right;
    } else if (child.NameIs("bottom")) {
      edge = &ScanConfig::bottom;
    }
    if (edge != nullptr) {
      const std::string text = child.Text();
      if (!text.empty()) {
        config.*edge = ReadDecimal(text);
      }
    }
  }
}

// The frame and the rotation are handled first because kProfileSettings has no rows for them. An
// element that matches no row is ignored.
void ReadScanParam(const Node& scan_param, ScanConfig& config) {
  for (Node child = scan_param.FirstChild(); child; child = child.NextSibling()) {
    if (!child.IsElement()) {
      continue;
    }
    if (child.NameIs("frame_entry")) {
      ReadFrame(child, config);
      continue;
    }
    if (child.NameIs("rotation")) {
      config.rotation = zr::settings::TextToRotation(child.TextW());
      continue;
    }
    for (const ProfileSetting& setting : kProfileSettings) {
      if (child.NameIs(setting.element)) {
        // The text must be the exact name: "A4" gives 3 for original_size, while "a4" gives 0, the
        // unset code, and also overwrites a code from an earlier element of the same name.
        config.*setting.field = zr::settings::TextToCode(setting.table(), child.TextW());
        break;
      }
    }
  }
}

// Zeroing the record first makes every absent element read as unset: codes 0, texts empty, no
// frame.
ScanConfig ReadScanConfig(const Node& element) {
  ScanConfig config;
  std::memset(&config, 0, sizeof(config));
  for (Node child = element.FirstChild(); child; child = child.NextSibling()) {
    if (child.NameIs("scan_param")) {
      ReadScanParam(child, config);
    } else if (child.NameIs("config_id")) {
      CopyText(child, config.config_id);
    } else if (child.NameIs("config_name")) {
      CopyText(child, config.config_name);
    } else if (child.NameIs("config_detail")) {
      CopyText(child, config.config_detail);
    } else if (child.NameIs("model")) {
      config.model = zr::settings::TextToModel(child.TextW());
    }
  }
  return config;
}

}  // namespace

// The old list is dropped before the root is checked, so a failed read leaves the list empty. The
// name of a child is not checked: whichever element stands under the root becomes one record, in
// document order.
bool ConfigFileHandler::ScanConfigReader() {
  list_.clear();
  const Node root = this->root();
  if (!root) {
    Fail(kComError);
    return false;
  }
  // Comments, processing instructions and white space under the root are no profiles.
  for (Node child = root.FirstChild(); child; child = child.NextSibling()) {
    if (child.IsElement()) {
      list_.push_back(ReadScanConfig(child));
    }
  }
  return true;
}

}  // namespace oramektwain
