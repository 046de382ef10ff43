/*
 * Gives the caller the C entry points that drive a USB scan. Connect prepares the shared context,
 * starts the scan thread and waits for its first result; the start, page, cancel and jam calls
 * just set an event and return without waiting for the thread to act. Disconnect signals the
 * thread, waits for it to end and only then closes the events. Connect has to come first, since it
 * creates the events the other calls set.
 */
#include "usbscan/acquire_exports.h"

#include <cstring>
#include <exception>
#include <mutex>

#include "platform/clock/clock.h"
#include "usbscan/acquire_context.h"
#include "usbscan/scan_page_file.h"
#include "usbscan/status_codes.h"
#include "usbscan/usb_log.h"

using namespace oramektwain;

namespace {

// 25 seconds, after which connect returns -11 and leaves the thread running.
constexpr uint32_t kConnectWaitMs = 25000;

// Held by a connect from its start until the scan thread is recorded, and by a disconnect from
// start to end: a disconnect that comes while a connect prepares or starts the thread waits for the
// thread to be recorded and then ends it, and never closes the events under a thread it did not
// wait for.
std::mutex lifecycle_mutex;

// Runs an export's body; an exception becomes `failure`.
template <typename Body>
int Guarded(const char* name, int failure, Body body) {
  // Exceptions must not cross the C boundary into the caller. Some exports pass the same value
  // they return normally, so for those the log is the only trace of an exception.
  try {
    return body();
  } catch (const std::exception& error) {
    WriteUsbLog("=== %s() stopped by an exception: %s", name, error.what());
  } catch (...) {
    WriteUsbLog("=== %s() stopped by an exception", name);
  }
  return failure;
}

bool ScanThreadRunning(const zr::Thread& thread) {
  // An empty handle counts as not running. The thread's own result must never equal
  // kThreadStillActive, or a finished thread would look alive.
  return thread.valid() && thread.ExitCode() == zr::kThreadStillActive;
}

// Copies the connection object's ten device fields; the text fields are handed back empty.
bool CopyMachineInfo(AcquireContext& context, UsbMachineInfo* info) {
  // The local shared_ptr keeps the object alive during the copy, even if the scan thread ends and
  // clears the context's pointer.
  const std::shared_ptr<CUsbAcquireCom> com = context.com();
  if (!com || info == nullptr)
    return false;
  *info = com->machine_info();
  // The assignment above copies the whole record, so the login texts have to be cleared
  // afterwards.
  std::memset(info->UserId, 0, sizeof info->UserId);
  std::memset(info->Password, 0, sizeof info->Password);
  std::memset(info->Code, 0, sizeof info->Code);
  std::memset(info->TempFolder, 0, sizeof info->TempFolder);
  return true;
}

}  // namespace

extern "C" {

int UsbAcquireConnect(void* window, UsbMachineInfo* info) {
  return Guarded("UsbAcquireConnect", -1, [&] {
    // A unique_lock because it is released by hand before the long wait below.
    std::unique_lock lifecycle(lifecycle_mutex);
    WriteUsbLog("=== UsbAcquireConnect() is Called\n");
    AcquireContext& context = Context();
    // A thread left by a timed-out connect also counts as running, so the caller has to disconnect
    // before trying again.
    if (info == nullptr || ScanThreadRunning(context.scan_thread()))
      return -1;
    // Must come before the window and login are stored, because it resets both. It leaves the
    // thread handle alone, so the finished thread's handle is dropped separately.
    context.Clear();
    context.set_scan_thread(zr::Thread());
    context.window = reinterpret_cast<uint64_t>(window);
    context.SetLogin(*info);
    const std::string folder = context.temp_folder();
    WriteUsbLog("TempFolder = [%s]", folder.c_str());
    // The order matters: the name is checked before EnsurePageFolder acts on it.
    if (!IsPlainFolderName(folder) || !EnsurePageFolder(folder)) {
      WriteUsbLog("=== UsbAcquireConnect() : the page folder cannot be used");
      context.WipeLogin();
      return -1;
    }
    context.events.Create();
    // Copies share the objects: a disconnect from another thread may close the context's own.
    const zr::Event connected = context.events.connect;
    connected.Reset();
    const zr::Thread thread = zr::Thread::Start([&context] {
      const uint32_t code = UsbAcquireThread(&context);
      // Runs after the thread function returns, so com() turns null and UsbAcquireLogon and
      // GetMachineInfo report -1 from then on.
      context.set_com(nullptr);
      return code;
    });
    context.set_scan_thread(thread);
    // The thread is recorded by now, so a disconnect may come in during the wait and end it.
    // Keeping the lock would block that disconnect for up to 25 seconds.
    lifecycle.unlock();
    // The result tells which object woke the wait: kWaitSignaled is the connect event,
    // kWaitSignaled + 1 is the end of the thread.
    const uint32_t woke = zr::WaitForObjects({&connected, &thread}, false, kConnectWaitMs);
    connected.Reset();
    if (woke == zr::kWaitSignaled) {
      // The event can be set and the thread already over; its exit code is then the result.
      if (!ScanThreadRunning(thread))
        return static_cast<int>(thread.ExitCode());
      return CopyMachineInfo(context, info) ? 0 : -1;
    }
    if (woke == zr::kWaitSignaled + 1)
      return static_cast<int>(thread.ExitCode());
    if (woke == zr::kWaitTimedOut) {
      // Hands back whatever device data there is; the result is -11 whether or not a connection
      // object exists yet.
      CopyMachineInfo(context, info);
      return -11;
    }
    return -1;
  });
}

int UsbAcquireStart(UsbScanParams params, int preview) {
  return Guarded("UsbAcquireStart", 1, [&] {
    WriteUsbLog("=== UsbAcquireStart() is Called. Preview request is [%d]", preview);
    const char* names[] = {"FileFormat", "ImgSize",      "ImgPos",   "ResizeImg",   "Rez",         "ClrMode",
                           "ImgType",    "Bright",       "AutoBright", "Contrast",  "TxtOrient",   "JpegCompRate",
                           "ScanMode",   "Invert",       "ScanArea[0]", "ScanArea[1]", "ScanArea[2]", "ScanArea[3]",
                           "DuplexMode", "DuplexEdge"};
    // Reads the record as an array, so FileFormat and the nineteen members after it must be
    // consecutive int32_t in the order of `names`. The log shows the caller's values, before a
    // preview changes Rez.
    const int32_t* words = &params.FileFormat;
    for (int i = 0; i < 20; ++i)
      WriteUsbLog("    %s = [%d]", names[i], words[i]);
    AcquireContext& context = Context();
    context.preview = preview;
    if (preview != 0)
      params.Rez = 200;
    // The parameters are stored before scan_start is set, so a thread woken by the event finds
    // them in place. Without a connection object they are dropped and the event is still set.
    if (const std::shared_ptr<CUsbAcquireCom> com = context.com())
      com->set_scan_params(params);
    context.events.scan_start.Set();
    return 1;
  });
}

int UsbAcquireNextPageReq() {
  return Guarded("UsbAcquireNextPageReq", 0, [] {
    WriteUsbLog("=== UsbAcquireNextPageReq() is Called");
    Context().events.next_page_req.Set();
    return 0;
  });
}

int UsbAcquireCancel() {
  return Guarded("UsbAcquireCancel", 0, [] {
    WriteUsbLog("=== UsbAcquireCancel() is Called");
    Context().events.cancel.Set();
    return 0;
  });
}

int UsbAcquireStartAfterJam() {
  return Guarded("UsbAcquireStartAfterJam", 1, [] {
    WriteUsbLog("=== UsbAcquireStartAfterJam() is Called");
    Context().events.start_after_jam.Set();
    return 1;
  });
}

int UsbAcquireCancelAfterJam() {
  return Guarded("UsbAcquireCancelAfterJam", 1, [] {
    WriteUsbLog("=== UsbAcquireCancelAfterJam() is Called");
    Context().events.cancel_after_jam.Set();
    return 1;
  });
}

int UsbAcquireLogon() {
  return Guarded("UsbAcquireLogon", -1, [] {
    WriteUsbLog("=== UsbAcquireLogon() is Called");
    // Performs no logon of its own: 0 only means that a connection object exists at this moment.
    return Context().com() ? 0 : -1;
  });
}

int GetMachineInfo(UsbMachineInfo* info) {
  return Guarded("GetMachineInfo", -1, [&] {
    WriteUsbLog("=== GetMachineInfo() is Called");
    if (!CopyMachineInfo(Context(), info)) {
      WriteUsbLog("===  -> GetMachineInfo() FAILED\n");
      return -1;
    }
    return 0;
  });
}

int UsbAcquireDisConnect() {
  return Guarded("UsbAcquireDisConnect", 0, [] {
    WriteUsbLog("=== UsbAcquireDisConnect() is Called");
    AcquireContext& context = Context();
    const std::lock_guard lifecycle(lifecycle_mutex);
    // Set only once the lock is held: a connect in progress resets the events as it creates them,
    // and an earlier signal would be lost.
    context.events.disconnect.Set();
    const zr::Thread thread = context.scan_thread();
    // Without a recorded thread there is nothing to wait for, so a disconnect with no connect
    // before it goes straight to the cleanup. Otherwise the wait has no time limit.
    if (thread.valid())
      zr::WaitForObject(thread, zr::kInfinite);
    context.set_scan_thread(zr::Thread());
    context.events.Close();
    context.WipeLogin();
    return 0;
  });
}

}  // extern "C"
