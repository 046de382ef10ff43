// Reading a device capability list into a DeviceCapability.
#include <exception>
#include <optional>
#include <string>
#include <stdexcept>

#include "platform/text/text.h"
#include "scanui/profiles/decimal_text.h"
#include "scanui/profiles/dev_list_file_handler.h"
#include "scanui/profiles/setting_fields.h"
#include "scanui/profiles/text_to_int.h"

namespace oramektwain {
namespace {

using zr::xml::Node;

// A node where only items may stand is something else.
struct ReadFailure : std::runtime_error {
  ReadFailure() : std::runtime_error("a setting element holds a node that is no item") {}
};

int SettingOfElement(const Node& node) {
  for (int s = 0; s < SETTING_INDEX_COUNT; ++s) {
    if (node.NameIs(kCapabilitySettings[s].element)) {
      return s;
    }
  }
  return -1;
}

int SettingOfRestriction(const Node& node) {
  for (int t = 0; t < SETTING_INDEX_COUNT; ++t) {
    if (node.NameIs(kCapabilitySettings[t].restriction)) {
      return t;
    }
  }
  return -1;
}

// Each setting has its own code table, so the text must be looked up with the setting it belongs
// to.
int32_t CodeOf(int setting, std::string_view text) {
  return zr::settings::TextToCode(kCapabilitySettings[setting].codes(), text);
}

}  // namespace

DevListFileHandler::DevListFileHandler() = default;
DevListFileHandler::~DevListFileHandler() = default;

void DevListFileHandler::DevListValueReader(const std::string& name, int setting) {
  building_->AppendCapabilityValue(setting, CodeOf(setting, name), default_flag_);
}

bool DevListFileHandler::DevListRestrictionReader(const Node& child, int setting) {
  const int other = SettingOfRestriction(child);
  if (other < 0) {
    // Children that name no restriction, such as text between elements, add nothing;
    // DevListItemReader ignores the result and goes on.
    return false;
  }
  // The text is a value of the other setting, hence the lookup in that setting's table rather than
  // the item's own.
  building_->AppendRestrictionCode(setting, other, CodeOf(other, child.Text()));
  return true;
}

bool DevListFileHandler::DevListItemReader(const Node& setting_element, int setting) {
  for (Node item = setting_element.FirstChild(); item; item = item.NextSibling()) {
    if (!item.IsElement()) {
      // Caught in DevListReader, which gives up the whole record, not just this setting.
      throw ReadFailure();
    }
    const std::optional<std::string> name = item.Attribute("name");
    if (!name) {
      // Items already added stay in the table, and ReadRootChild ignores the result, so the read
      // continues with the next root child.
      return false;
    }
    // Only the attribute's presence counts; default="0" marks the item as default too.
    default_flag_ = item.Attribute("default").has_value();
    DevListValueReader(*name, setting);
    for (Node child = item.FirstChild(); child; child = child.NextSibling()) {
      DevListRestrictionReader(child, setting);
    }
  }
  return true;
}

void DevListFileHandler::ReadRootChild(const Node& child) {
  if (!child.IsElement()) {
    // Non-element nodes are tolerated directly under the root, whereas inside a setting element
    // they fail the read.
    return;
  }
  const int setting = SettingOfElement(child);
  if (setting >= 0) {
    // A setting element that occurs twice adds its items to the same table, after the earlier
    // ones.
    DevListItemReader(child, setting);
  } else if (child.NameIs("model")) {
    building_->SetModel(child.TextW());
  } else if (child.NameIs("reverse_image")) {
    building_->AppendReverseImage(zr::settings::TextToOnOff(child.TextW()));
  } else if (child.NameIs("rotation")) {
    building_->AppendRotation(zr::settings::TextToRotation(child.TextW()));
  } else if (child.NameIs("frame_entry")) {
    for (Node size = child.FirstChild(); size; size = size.NextSibling()) {
      const bool width = size.NameIs("max_width");
      if (!width && !size.NameIs("max_length")) {
        continue;
      }
      const std::string text = size.Text();
      // An empty element must not reach ReadDecimal, which would give 0.0 and overwrite a size set
      // earlier.
      if (!text.empty()) {
        width ? building_->SetMaxWidth(ReadDecimal(text)) : building_->SetMaxLength(ReadDecimal(text));
      }
    }
  } else if (child.NameIs("memory_size")) {
    // A value TextToInt cannot take leaves the size as it was; the read goes on.
    try {
      building_->SetMemorySize(TextToInt(child.TextW()));
    } catch (const std::logic_error&) {
    }
  }
}

bool DevListFileHandler::DevListReader() {
  const Node root = this->root();
  if (!root || !root.HasChildren()) {
    return false;
  }
  // A fresh builder for each read keeps values of an earlier read out of the new record.
  building_ = std::make_unique<CapabilityBuilder>();
  try {
    for (Node child = root.FirstChild(); child; child = child.NextSibling()) {
      ReadRootChild(child);
    }
  } catch (const std::exception&) {
    // Drops the half-built record; current_ has not been touched yet and still names the last
    // successful one.
    building_.reset();
    Fail(kComError);
    return false;
  }
  // Ownership passes to the library's list here, so a repeated read adds another record and leaves
  // the earlier one valid.
  current_ = KeepCapability(building_->Finish());
  building_.reset();
  return true;
}

}  // namespace oramektwain
