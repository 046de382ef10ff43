/*
 * Holds the one state object that the exports and the scan threads share, and posts their status
 * and page messages to the caller's window. The queue, the connection object, the login texts and
 * the scan thread handle are reached through methods that lock one mutex and hand back copies, so
 * a result stays usable after the lock is gone. The counters and flags are atomics outside that
 * lock. A second lock, hand_out, keeps page ids and end markers in order.
 */
#include "usbscan/acquire_context.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/disk/disk_space.h"
#include "platform/machine/windows_path.h"
#include "usbscan/caller_window.h"
#include "usbscan/scan_page_file.h"
#include "usbscan/status_codes.h"
#include "usbscan/usb_log.h"

namespace oramektwain {
namespace {

// 500 MiB, which is 524,288,000 bytes.
constexpr uint64_t kLowDiskBytes = 500ull * 1048576;

template <size_t N>
void CopyBounded(char (&to)[N], const char* from) {
  // Zeroing first and copying at most N - 1 bytes keeps the last byte zero: the 65-byte password
  // field takes up to 64 characters. strnlen stops at that bound, so a source without a terminator
  // is not read further. A null source leaves the field empty.
  std::memset(to, 0, N);
  if (from != nullptr)
    std::memcpy(to, from, strnlen(from, N - 1));
}

void Wipe(void* data, size_t size) {
  // Writing through volatile keeps the compiler from dropping stores to memory that may not be
  // read again.
  volatile auto* bytes = static_cast<volatile uint8_t*>(data);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = 0;
}

}  // namespace

void AcquireEvents::Create() {
  // Every event but for_ds is manual-reset and stays set until someone resets it; for_ds is
  // auto-reset and releases one waiter.
  connect = zr::Event::Create(true, false, u"ConnectEvent");
  scan_start = zr::Event::Create(true, false, u"ScanStartEvent");
  start_after_jam = zr::Event::Create(true, false, u"ScanStartAfterJamEvent");
  cancel_after_jam = zr::Event::Create(true, false, u"ScanCancelAfterJamEvent");
  cancel = zr::Event::Create(true, false, u"ScanCancelEvent");
  disconnect = zr::Event::Create(true, false, u"ScanDisconnectEvent");
  next_page_req = zr::Event::Create(true, false, u"ScanNextPageReqEvent");
  first_page = zr::Event::Create(true, false, u"FirstPageEvent");
  end_page = zr::Event::Create(true, false, u"EndPageEvent");
  for_ds = zr::Event::Create(false, false, u"ForDSEvent");
  jam_check = zr::Event::Create(true, false, u"JamCheckEvent");
  jam = zr::Event::Create(true, false, u"JamEvent");
  // An existing event of the same name is handed back as it stands: start from all unset.
  for (zr::Event* event : {&connect, &scan_start, &start_after_jam, &cancel_after_jam, &cancel, &disconnect,
                           &next_page_req, &first_page, &end_page, &for_ds, &jam_check, &jam})
    event->Reset();
}

// Drops only the context's own handles; a copy held elsewhere keeps its event object usable.
void AcquireEvents::Close() { *this = AcquireEvents(); }

void AcquireContext::Clear() {
  {
    // The block ends the lock before WipeLogin, which takes the same non-recursive mutex; calling
    // it inside would lock that mutex twice on one thread.
    std::lock_guard lock(mutex_);
    queue_.clear();
    com_.reset();
  }
  WipeLogin();
  page_counter = 0;
  window = 0;
  preview = 0;
  jam_resume = 0;
  dp_scan = 1;
}

void AcquireContext::Enqueue(int32_t id) {
  std::lock_guard lock(mutex_);
  queue_.push_back(id);
}

// Returns the id without removing it; DropOldest does that. The two calls lock separately, so a
// caller that pairs them needs hand_out to keep another thread from stepping in between.
std::optional<int32_t> AcquireContext::Oldest() {
  std::lock_guard lock(mutex_);
  if (queue_.empty())
    return std::nullopt;
  return queue_.front();
}

void AcquireContext::DropOldest() {
  std::lock_guard lock(mutex_);
  if (!queue_.empty())
    queue_.pop_front();
}

void AcquireContext::EmptyQueue() {
  std::lock_guard lock(mutex_);
  queue_.clear();
}

bool AcquireContext::QueueEmpty() {
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

// The returned shared_ptr keeps the object alive for the caller even if the scan thread clears the
// context's pointer meanwhile.
std::shared_ptr<CUsbAcquireCom> AcquireContext::com() {
  std::lock_guard lock(mutex_);
  return com_;
}

void AcquireContext::set_com(std::shared_ptr<CUsbAcquireCom> com) {
  std::lock_guard lock(mutex_);
  com_ = std::move(com);
}

void AcquireContext::SetLogin(const UsbMachineInfo& info) {
  std::lock_guard lock(mutex_);
  CopyBounded(user_, info.UserId);
  CopyBounded(password_, info.Password);
  CopyBounded(code_, info.Code);
  CopyBounded(temp_folder_, info.TempFolder);
  // Tested on the stored copy, so a missing folder name and an empty one both become the default.
  if (temp_folder_[0] == '\0')
    CopyBounded(temp_folder_, "ZR_TWAIN");
}

void AcquireContext::WipeLogin() {
  std::lock_guard lock(mutex_);
  Wipe(user_, sizeof user_);
  Wipe(password_, sizeof password_);
  Wipe(code_, sizeof code_);
  Wipe(temp_folder_, sizeof temp_folder_);
}

std::string AcquireContext::user() {
  std::lock_guard lock(mutex_);
  return user_;
}

std::string AcquireContext::password() {
  std::lock_guard lock(mutex_);
  return password_;
}

std::string AcquireContext::code() {
  std::lock_guard lock(mutex_);
  return code_;
}

std::string AcquireContext::temp_folder() {
  std::lock_guard lock(mutex_);
  return temp_folder_;
}

zr::Thread AcquireContext::scan_thread() {
  std::lock_guard lock(mutex_);
  return scan_thread_;
}

void AcquireContext::set_scan_thread(zr::Thread thread) {
  std::lock_guard lock(mutex_);
  scan_thread_ = std::move(thread);
}

AcquireContext& Context() {
  // Built on the first call; the language makes that initialisation thread-safe.
  static AcquireContext context;
  return context;
}

bool IsPlainFolderName(const std::string& name) {
  if (name.empty() || name == "." || name == "..")
    return false;
  // The unsigned type matters: bytes from 0x80 up, as in UTF-8 names, would be negative in a
  // signed char and fail the `< 0x20` test.
  for (unsigned char c : name)
    if (c < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
        c == '>' || c == '|')
      return false;
  struct stat info {};
  const std::string path = PageFolderPath(name);
  // lstat does not follow links, so a link to a folder is not taken for a folder and is refused. A
  // name with nothing there yet passes.
  return !path.empty() && (lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode));
}

void SendUSBScanStatus(AcquireContext& context, int32_t status) {
  WriteUsbLog("=== SendUSBScanStatus [%d] send", status);
  PostToCallerWindow(context.window, ZRSCN_STATUS, static_cast<uint32_t>(status), context.page_counter);
}

void SendUSBScanFileId(AcquireContext& context, int32_t id, int32_t last) {
  // Read once, so that the log line and the message carry the same value even if another thread
  // changes it.
  const int32_t dp_scan = context.dp_scan;
  WriteUsbLog("=== SendUSBScanFileId [%ld] send. LastPage [%d], DpScan [%d]", static_cast<long>(id), last, dp_scan);
  // Packs two flags into one number: bit 0 is `last`, the rest is dp_scan. Last page with dp_scan
  // 1 gives 3, an earlier page gives 2; `last` must be 0 or 1.
  PostToCallerWindow(context.window, ZRSCN_SCANFILE_NUM, static_cast<uint32_t>(id), last + 2 * dp_scan);
}

void SendUSBScanPreviewFileId(AcquireContext& context, int32_t id) {
  const int32_t dp_scan = context.dp_scan;
  WriteUsbLog("=== SendUSBScanPreviewFileId [%ld] send. DpScan [%d]", static_cast<long>(id), dp_scan);
  PostToCallerWindow(context.window, ZRSCN_PREVIEWFILE_NUM, static_cast<uint32_t>(id), 1 + 2 * dp_scan);
}

void SendEndMarker(AcquireContext& context) {
  // The mutex is recursive, so a thread that already holds hand_out can call this.
  std::lock_guard lock(context.hand_out);
  SendUSBScanFileId(context, 0, 1);
}

void ResetJobState(AcquireContext& context) {
  context.page_counter = 0;
  context.jam_resume = 0;
}

bool HasLowDiskSpace() {
  uint64_t free_bytes = 0;
  // A failed query counts as enough space, so it does not report a low disk.
  if (!zr::GetDiskFreeBytes(zr::KnownFolderPath(zr::KnownFolder::kTemp), &free_bytes))
    return false;
  return free_bytes < kLowDiskBytes;
}

void DeletePageFile(AcquireContext& context, int32_t id, const std::string& folder) {
  // Removes only the file: with id 0 the oldest id stays in the queue until DropOldest is called.
  // An empty queue means there is nothing to delete.
  if (id == 0) {
    const std::optional<int32_t> oldest = context.Oldest();
    if (!oldest)
      return;
    id = *oldest;
  }
  DeletePageFileAt(id, folder);
}

}  // namespace oramektwain
