#include "scanui/ui/message_box.h"
#include "scanui/ui/ui_context.h"

namespace oramektwain {

int32_t OpenOwnedMessageBox(ResourceModule, WindowHandle, int32_t, const OwnedBoxTexts&) { return kBoxOk; }

void UiContext::ShowMessageByCode(int32_t) {}

}  // namespace oramektwain
