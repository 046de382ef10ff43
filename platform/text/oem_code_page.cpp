/*
 * Answers with the page last set or, while that is 0, one derived from AnsiCodePage() afresh on
 * each call, so later changes there show through.
 */
#include "platform/text/oem_code_page.h"

#include <atomic>

#include "platform/text/text.h"

namespace zr {

namespace {
std::atomic<unsigned> g_oem_code_page{0};
}  // namespace

unsigned OemCodePage() {
  unsigned chosen = g_oem_code_page.load();
  if (chosen != 0) return chosen;
  switch (unsigned ansi = AnsiCodePage()) {
    case 932:
    case 936:
    case 949:
    case 950:
      return ansi;
    default:
      return 437;
  }
}

void SetOemCodePage(unsigned code_page) { g_oem_code_page.store(code_page); }

}  // namespace zr
