// DlgMessages: the message box of template 134 for the host's codes and the other windows'
// questions. The box of the host's codes (host window set) is kept by the UiContext and opened
// again for every code; the other windows make a new one each time (message_box.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "scanui/ui/dlg_base.h"

namespace oramektwain {

class DlgMessages : public DlgBase {
 public:
  DlgMessages(ResourceModule module, WindowHandle host) : DlgBase(module), host_(host) {}

  int64_t OnInitDialog(uint32_t zero, WParam wparam, LParam lparam) override;
  void LoadTexts() override;

  // Opens the box for `code`; the id of the button that closed a modal box, else the result field.
  int32_t OpenMessageBox(int32_t code);
  // Closes the box by its current code (host messages as the code asks).
  void CloseMessageBox();

  int32_t code() const { return code_.load(); }
  void set_code(int32_t code) { code_.store(code); }
  int32_t result() const { return result_; }
  bool modal() const { return modal_; }
  void SetParameterTexts(std::u16string_view parameter, std::u16string_view second_title,
                         std::u16string_view third_title);

 private:
  int64_t Procedure(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
  void SetMessageTexts();
  void CreateChoiceButtons(bool narrow);
  void Answer(int32_t button);
  void CentreOnOwner();

  WindowHandle host_;
  std::u16string title_;
  std::u16string message_;
  std::u16string parameter_;
  std::u16string second_title_;
  std::u16string third_title_;
  std::atomic<int32_t> code_{0};
  WindowHandle first_choice_ = 0;
  WindowHandle second_choice_ = 0;
  int32_t result_ = 1099;
  bool modal_ = false;
};

}  // namespace oramektwain
