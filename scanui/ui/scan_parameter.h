// Setting binders: tie one settings record to the controls that show and change its codes. Each
// control offers only the codes the device's capability list holds; a change is stored only when
// the setting's restriction check accepts it against a copy of the current settings, else the
// control shows the stored code again and the owner is told (message 103).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/resource/resource_bundle.h"
#include "platform/window/window_types.h"
#include "scanui/profiles/include/acqpanel_records.h"
#include "scanui/ui/setting_labels.h"

namespace oramektwain {

class ScanParameter {
 public:
  // Opens the refusal message (code 103) owned by `owner`; set by the window that uses the binder.
  using RefusalNotice = std::function<void(zr::WindowHandle owner)>;

  ScanParameter(const DeviceCapability* capability, ScanConfig* settings, int32_t* option);
  virtual ~ScanParameter() = default;
  ScanParameter(const ScanParameter&) = delete;
  ScanParameter& operator=(const ScanParameter&) = delete;

  // The windows and module the binder works with; set before the first call.
  void SetWindows(zr::WindowHandle owner, zr::WindowHandle basic, zr::WindowHandle imaging, zr::WindowHandle advanced);
  void SetResourceModule(zr::ResourceModule module) { module_ = module; }
  void SetSettings(ScanConfig* settings) { settings_ = settings; }
  void SetRefusalNotice(RefusalNotice notice) { refused_ = std::move(notice); }

  const DeviceCapability* capability() const { return capability_; }
  ScanConfig* settings() const { return settings_; }
  int32_t* option() const { return option_; }
  zr::ResourceModule module() const { return module_; }

  // The operations each binder supplies, in their fixed order.
  virtual void OnOriginalSizeChanged() = 0;
  virtual void OnOrientationChanged() = 0;
  virtual void OnExposureChanged() = 0;
  virtual void OnContrastChanged() = 0;
  virtual void OnColorModeChanged() = 0;
  virtual void OnReverseImageChanged() = 0;
  virtual void OnPreventBleedThroughChanged() = 0;
  virtual void FillOrientation() = 0;
  virtual void FillExposure() = 0;
  virtual void FillContrast() = 0;
  virtual void FillColorMode() = 0;
  virtual void FillReverseImage() = 0;
  virtual void FillPreventBleedThrough() = 0;
  virtual void ShowOrientation() = 0;
  virtual void ShowExposure() = 0;
  virtual void ShowContrast() = 0;
  virtual void ShowColorMode() = 0;
  virtual void ShowReverseImage() = 0;
  virtual void ShowPreventBleedThrough() = 0;

  void FillAll();
  void ShowAll();
  void ShowBasicPage();
  void ShowImagingPage();
  // Dispatches the change of control `control_id` to its setting; other ids are ignored.
  void OnCommand(uint32_t control_id);

  void FillOriginalSize();
  void FillSendingSize();
  void FillDuplex();
  void FillResolution();
  void FillImageQuality();
  void FillOption();
  void ShowDuplex();
  void ShowOption();
  void OnSendingSizeChanged();
  void OnDuplexChanged();
  void OnOptionChanged();
  void OnResolutionChanged();
  void OnImageQualityChanged();
  void ApplyOriginalSize();

 protected:
  // A drop-down list with one item per code, its text from `labels`; enabled (and its marker, when
  // there is one, hidden) only when two or more codes are offered.
  void FillList(zr::WindowHandle page, uint32_t list_id, const std::vector<int32_t>& codes,
                std::span<const CodeLabel> labels, uint32_t marker_id);
  // Selects a copy of `code` in a list; the record is not changed.
  void SelectCode(zr::WindowHandle page, uint32_t list_id, int32_t code);
  // The item data of the selected item of a list (0 when nothing is selected).
  int32_t SelectedCode(zr::WindowHandle page, uint32_t list_id) const;
  // The restriction check of `setting` for `code` against a copy of the current settings.
  bool Accepts(int setting, int32_t code) const;
  void Refuse() const;
  // Takes a list's new code for `field` after the check of `setting`; on refusal the list is put
  // back to the stored code and the owner told.
  void ChangeFromList(zr::WindowHandle page, uint32_t list_id, int setting, int32_t* field);

  zr::WindowHandle owner_ = 0;
  zr::WindowHandle basic_ = 0;
  zr::WindowHandle imaging_ = 0;
  zr::WindowHandle advanced_ = 0;
  const DeviceCapability* capability_;
  ScanConfig* settings_;
  zr::ResourceModule module_ = 0;
  int32_t* option_;
  RefusalNotice refused_;
};

// The codes a capability table or code list offers, in its order.
std::vector<int32_t> OfferedCodes(const CapabilityTable& table);
std::vector<int32_t> OfferedCodes(const CodeList& list);
bool Offers(const std::vector<int32_t>& codes, int32_t code);

}  // namespace oramektwain
