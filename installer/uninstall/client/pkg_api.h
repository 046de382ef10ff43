// PKGAPI: the uninstaller's client of the installer engine. Each object starts its own engine
// process in API mode and offers one operation per engine command the uninstaller needs; each
// formats one request line, exchanges it over the object's PKGPIPE and parses the reply
// ("handled error "text""), keeping the engine's error code and text of the last handled reply.
//
// Operations return 1 on success and 0 on failure unless they say otherwise. A value that cannot
// be sent safely (see request_values.h) fails the operation without sending anything.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/window_types.h"

namespace zr::sweeper {

class PKGPIPE;

// What PKGAPI::Remove removes: a package record and where its product was installed.
struct RemovalRequest {
  std::u16string package_record;  // the record's path (its file name is also the copy's name)
  std::u16string main_target;
  std::u16string main_link;
  int language = 0;
  int ui_language = 0;
};

class PKGAPI {
 public:
  static constexpr size_t kShortReply = 512;   // characters of a single-line reply
  static constexpr size_t kLongReply = 8192;   // characters of DELETEFILE/DELETEDIR and status lines

  // The inventory's client: no window, no account.
  PKGAPI();
  // The removal client; each text may be null. The password is wiped once the engine started.
  PKGAPI(int window_number, const char16_t* domain, const char16_t* user, const char16_t* password);
  // Ends the engine (QUIT) and frees the pipe.
  ~PKGAPI();
  PKGAPI(const PKGAPI&) = delete;
  PKGAPI& operator=(const PKGAPI&) = delete;

  // Starts "<own folder>\deployer32.exe API <window> deployer32{GUID}" (deployer64.exe under
  // WOW64) and connects. Always true; a failure leaves every later command failing.
  bool LoadApiLib();
  // SETHWND with the window (0 stays 0): the engine's progress messages go there. Returns 0.
  int SetHwnd(WindowHandle window);

  int Remove(WindowHandle window, const RemovalRequest& request);
  // The engine's error code (0 = success); ERROR_INVALID_PARAMETER when a value was refused,
  // ERROR_TIMEOUT when the engine gave no answer in time, ERROR_PIPE_NOT_CONNECTED when there was
  // no engine to ask (both failures, never 0).
  int RemoveCmdArp(WindowHandle window, std::u16string_view display_name, std::u16string_view add_option,
                   std::u16string_view remove_option);
  int RemovePrinter(std::u16string_view printer_name, bool connection);
  int RemoveDriver(std::u16string_view driver_name, std::u16string_view environment);
  // On a handled reply the parent's instance id goes to `parent`.
  int GetParentDeviceInstId(std::u16string_view device_instance_id, std::u16string* parent);
  // Multi-line commands: the rows are appended to `rows`. They succeed on a handled status line
  // whose text does not end in "failed"; the status's error field is then the row count.
  int EnumDevices(std::u16string_view class_word, std::u16string_view container_id, std::vector<std::u16string>* rows);
  int GetDeviceChildren(std::u16string_view device_instance_id, std::vector<std::u16string>* rows);
  int DeleteFile(std::u16string_view path);
  int DeleteDir(std::u16string_view folder);
  int RemoveWia(WindowHandle window, std::u16string_view driver_name, std::u16string_view device_name,
                std::u16string_view hardware_id);
  int SetupDiRemoveDevice(std::u16string_view device_instance_id);

  // Gives up the engine's pending answer from another thread (PKGPIPE::Abandon).
  void Abandon();

  // The connection, null when it could not be made.
  PKGPIPE* pipe() const { return pipe_.get(); }

  // Where LoadApiLib finds the engine programs; empty (the default) is the program's own folder.
  // The uninstaller never changes it; tests whose program does not live on the machine root do.
  static void SetEngineFolder(std::u16string folder);

  int m_nErrorCode = 0;
  std::u16string m_wszResult;

  // An engine's status line "handled error "text"", split at blanks outside quotes.
  struct Reply {
    bool handled = false;  // the first word reads as a number other than 0
    int error = 0;
    std::u16string text;
    int items = 0;
    bool succeeded() const { return handled && items >= 2 && error == 0; }
  };
  static Reply ParseReply(const std::u16string& raw);

 private:
  // Sends a request built from parts (values already quoted); false when too long, not sent, or
  // not answered (exchange_error_ then says why).
  bool Exchange(const char16_t* command, const std::u16string& request, size_t capacity, Reply* reply);
  bool ExchangeMulti(const char16_t* command, const std::u16string& request, std::vector<std::u16string>* rows,
                     Reply* reply);
  // Splits a reply and keeps a handled one's code and text, logged under `command`.
  Reply Parse(const char16_t* command, const char16_t* result_name, const std::u16string& raw);
  // A multi-line answer's status: its error field is the row count, only its text tells a failure.
  static bool ListSucceeded(const Reply& reply);
  bool Quote(const char16_t* command, std::u16string_view value, std::u16string* out);

  // Why the last exchange failed: ERROR_INVALID_PARAMETER, ERROR_TIMEOUT or ERROR_PIPE_NOT_CONNECTED.
  uint32_t exchange_error_ = 0;
  int window_number_ = 0;
  std::u16string domain_, user_, password_;
  std::unique_ptr<PKGPIPE> pipe_;
};

}  // namespace zr::sweeper
