// The process-wide state of usbacquire: the caller's window, the login copies, the twelve named
// events, the page-id queue and the connection object, shared by the exports and the two threads.
// A lock guards the queue and the records; the events carry everything else.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/sync/sync.h"
#include "usbscan/include/usb_records.h"
#include "usbscan/usb_acquire_com.h"

namespace oramektwain {

struct AcquireEvents {
  zr::Event connect;             // ConnectEvent
  zr::Event scan_start;          // ScanStartEvent
  zr::Event start_after_jam;     // ScanStartAfterJamEvent
  zr::Event cancel_after_jam;    // ScanCancelAfterJamEvent
  zr::Event cancel;              // ScanCancelEvent
  zr::Event disconnect;          // ScanDisconnectEvent
  zr::Event next_page_req;       // ScanNextPageReqEvent
  zr::Event first_page;          // FirstPageEvent
  zr::Event end_page;            // EndPageEvent
  zr::Event for_ds;              // ForDSEvent (auto-reset)
  zr::Event jam_check;           // JamCheckEvent
  zr::Event jam;                 // JamEvent

  // Creates the twelve, all unset.
  void Create();
  void Close();
};

class AcquireContext {
 public:
  // Clears everything but the threads.
  void Clear();

  // Page-id queue, oldest first.
  void Enqueue(int32_t id);
  std::optional<int32_t> Oldest();
  void DropOldest();
  void EmptyQueue();
  bool QueueEmpty();

  // The connection object, owned by the scan thread; null outside its life.
  std::shared_ptr<CUsbAcquireCom> com();
  void set_com(std::shared_ptr<CUsbAcquireCom> com);

  // Login copies, bounded to their fields and always terminated.
  void SetLogin(const UsbMachineInfo& info);
  void WipeLogin();
  std::string user();
  std::string password();
  std::string code();
  std::string temp_folder();

  // The scan thread's handle, read and replaced by the exports under the lock.
  zr::Thread scan_thread();
  void set_scan_thread(zr::Thread thread);

  // Held while a page id is taken from the queue and posted, and while an end marker is posted: a
  // page the watcher took is posted before an end marker the scan thread posts meanwhile.
  std::recursive_mutex hand_out;

  AcquireEvents events;
  zr::Thread watcher_thread;
  std::atomic<int32_t> page_counter{0};
  std::atomic<uint64_t> window{0};
  std::atomic<int32_t> preview{0};
  std::atomic<int32_t> jam_resume{0};
  std::atomic<int32_t> dp_scan{1};

 private:
  std::mutex mutex_;
  zr::Thread scan_thread_;
  std::deque<int32_t> queue_;
  std::shared_ptr<CUsbAcquireCom> com_;
  char user_[513] = {};
  char password_[65] = {};
  char code_[9] = {};
  char temp_folder_[33] = {};
};

AcquireContext& Context();

// Whether `name` is one plain folder name: no separator, drive, "." or "..", control character,
// and not a link where it would lie.
bool IsPlainFolderName(const std::string& name);

// What the threads post and check.
void SendUSBScanStatus(AcquireContext& context, int32_t status);
void SendUSBScanFileId(AcquireContext& context, int32_t id, int32_t last);
void SendUSBScanPreviewFileId(AcquireContext& context, int32_t id);
void SendEndMarker(AcquireContext& context);
void ResetJobState(AcquireContext& context);
bool HasLowDiskSpace();
// Removes the page file of `id` (0: the oldest queued id) from the folder.
void DeletePageFile(AcquireContext& context, int32_t id, const std::string& folder);

// The threads.
uint32_t UsbAcquireThread(AcquireContext* context);
uint32_t UsbAcquireSubThread(AcquireContext* context);

}  // namespace oramektwain
