// PageList: the ordered pages of a wizard frame and the navigation both frame generations share
// (installer: wizard_dialog.h, self-extractor: early_wizard.h). Which page is current, where Next
// and Back lead after asking the current page, the teardown and the apply pass live here; how a
// page is made, placed and shown, and what the buttons do around a move, stay with each frame.
//
// `Page` is one generation's page class; it names PageList a friend so that the list can record
// how a page was reached and take its window down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/window/window_manager.h"

namespace zr::wizard {

template <typename Page>
class PageList {
 public:
  Page* GetCurrentPage() const {
    for (const auto& page : pages_) {
      if (page->current())
        return page.get();
    }
    return nullptr;
  }

  Page* FindPage(uint32_t dialog_id) const {
    for (const auto& page : pages_) {
      if (page->dialog_id() == dialog_id)
        return page.get();
    }
    return nullptr;
  }

  size_t page_count() const { return pages_.size(); }
  Page* page(size_t index) const { return index < pages_.size() ? pages_[index].get() : nullptr; }

 protected:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // The position of `page` in the list, kNone when it is not there.
  size_t IndexOf(const Page* page) const {
    for (size_t i = 0; i < pages_.size(); ++i) {
      if (pages_[i].get() == page)
        return i;
    }
    return kNone;
  }

  // Asks the current page's OnWizardNext where to go: -1 stays, 0 the next page in list order, a
  // dialog id that page. Returns the page to show (marked as reached forward from the current
  // one), or nullptr to stay; `*finished` is set instead when the last page answered 0.
  Page* PageAfterNext(bool* finished) {
    *finished = false;
    Page* current = GetCurrentPage();
    if (current == nullptr)
      return nullptr;
    Page* target = AnsweredPage(current->OnWizardNext(), current, true, finished);
    if (target != nullptr) {
      target->previous_page_id_ = current->dialog_id();
      target->arrived_by_back_ = false;
    }
    return target;
  }

  // Asks the current page's OnWizardBack where to go, as PageAfterNext does, with 0 meaning the
  // page before in list order. Returns the page to show (marked as reached by Back), or nullptr to
  // stay, also on the first page.
  Page* PageBeforeBack() {
    Page* current = GetCurrentPage();
    if (current == nullptr)
      return nullptr;
    bool first = false;
    Page* target = AnsweredPage(current->OnWizardBack(), current, false, &first);
    if (target != nullptr)
      target->arrived_by_back_ = true;
    return target;
  }

  // Takes down every created page that agrees to lose the focus (OnKillActive non-zero).
  void DestroyPages() {
    for (const auto& page : pages_) {
      if (!page->created())
        continue;
      if (page->OnKillActive() == 0)
        continue;
      page->OnDestroy();
      if (page->window_ != 0)
        DestroyWindow(page->window_);
      page->created_ = false;
    }
  }

  // The current page's OnKillActive must agree; then OnApply of every created page in list order
  // until one refuses. The last value returned, 0 when the current page refused.
  int ApplyPages() {
    Page* current = GetCurrentPage();
    if (current != nullptr && current->OnKillActive() == 0)
      return 0;
    int result = 1;
    for (const auto& page : pages_) {
      if (!page->created())
        continue;
      result = page->OnApply();
      if (result == 0)
        break;
    }
    return result;
  }

  std::vector<std::unique_ptr<Page>> pages_;

 private:
  // The page a page's answer names: none for -1 or an unknown dialog id, the page with that id,
  // or for 0 its neighbour after (`forward`) or before it; none past either end of the list, and
  // `*past_end` set then.
  Page* AnsweredPage(int answer, const Page* current, bool forward, bool* past_end) const {
    if (answer == -1)
      return nullptr;
    if (answer != 0)
      return FindPage(static_cast<uint32_t>(answer));
    const size_t index = IndexOf(current);
    const bool at_end = forward ? index + 1 >= pages_.size() : index == 0 || index == kNone;
    if (at_end) {
      *past_end = true;
      return nullptr;
    }
    return pages_[forward ? index + 1 : index - 1].get();
  }
};

}  // namespace zr::wizard
