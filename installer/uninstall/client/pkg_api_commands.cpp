// The engine commands of PKGAPI: one request line each, values quoted and checked.
#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "installer/uninstall/client/pkg_api.h"
#include "installer/uninstall/client/pkg_pipe.h"
#include "platform/base/win_error.h"
#include "platform/text/text.h"

namespace zr::sweeper {

using installer::QVAPI;
namespace {

std::u16string Decimal(long n) { return U16(std::to_string(n)); }

}  // namespace

int PKGAPI::Remove(WindowHandle window, const RemovalRequest& request) {
  if (!pipe_) return 0;
  std::u16string record, target, link;
  // All values are quoted before anything is sent, so one refused value leaves the engine
  // untouched, without even a SETHWND.
  if (!Quote(u"REMOVE", request.package_record, &record) || !Quote(u"REMOVE", request.main_target, &target) ||
      !Quote(u"REMOVE", request.main_link, &link))
    return 0;
  // With language 9 and UI language 7 the line ends in "-l 9 -ul 7"; a UI language of 0 leaves
  // "-ul" out.
  std::u16string line = u"REMOVE -i \"" + record + u"\" -mt \"" + target + u"\" -ml \"" + link + u"\" -l " +
                        Decimal(request.language);
  if (request.ui_language != 0) line += u" -ul " + Decimal(request.ui_language);
  // SETHWND is a whole exchange of its own and comes first, so the engine knows the window before
  // the removal starts. Its outcome is not checked: if the engine is gone, the Exchange below
  // fails as well.
  SetHwnd(window);
  Reply reply;
  if (!Exchange(u"REMOVE", line, kShortReply, &reply)) return 0;
  if (!reply.succeeded()) return 0;
  // The engine works on a copy of the record in the main target: it goes with the product. The main
  // target is a path remembered since the install: in a folder another user owns or could change,
  // what lies at the copy's name now may be theirs, and stays.
  std::u16string name;
  QVAPI::SplitPath(request.package_record, nullptr, &name);
  // An empty target would turn the path into "\name", at the root of the current drive, hence the
  // test. For the record "C:\rec\p1.dat" and the target "D:\App" the path is "D:\App\p1.dat". The
  // outcome of the deletion does not change the result, because the product is already removed by
  // then.
  if (!request.main_target.empty()) QVAPI().DeleteJudgedFile(request.main_target + u"\\" + name);
  return 1;
}

// The result runs opposite to the other commands: 0 is success and anything else is an error code,
// so it must not be tested like the 1 that Remove returns.
int PKGAPI::RemoveCmdArp(WindowHandle window, std::u16string_view display_name, std::u16string_view add_option,
                         std::u16string_view remove_option) {
  if (!pipe_) return ERROR_PIPE_NOT_CONNECTED;
  std::u16string name, add, remove;
  if (!Quote(u"REMOVECMDARP", display_name, &name) || !Quote(u"REMOVECMDARP", add_option, &add) ||
      !Quote(u"REMOVECMDARP", remove_option, &remove))
    return ERROR_INVALID_PARAMETER;
  std::u16string line = u"REMOVECMDARP -m \"" + name + u"\"";
  // Empty options are left out altogether instead of being sent as empty quotes.
  if (!add.empty()) line += u" -arpaddiopt \"" + add + u"\"";
  if (!remove.empty()) line += u" -arprmvopt \"" + remove + u"\"";
  SetHwnd(window);
  Reply reply;
  // exchange_error_ is set on each failure Exchange can have here, since the one path that leaves
  // it alone, a null pipe_, was ruled out at the top.
  if (!Exchange(u"REMOVECMDARP", line, kShortReply, &reply)) return static_cast<int>(exchange_error_);
  // The handled word plays no part here: "0 5" returns 5 just as "1 5" does, and a reply without a
  // second word returns 0.
  return reply.items >= 2 ? reply.error : 0;
}

int PKGAPI::RemovePrinter(std::u16string_view printer_name, bool connection) {
  if (!pipe_) return 0;
  std::u16string name;
  if (!Quote(u"RMVPRN", printer_name, &name)) return 0;
  // The engine reads "#\" in a printer name back as a blank.
  QVAPI::ReplaceAll(name, u" ", u"#\\");
  // A connection to "Front Desk" goes out as RMVPRN -p "Front#\Desk" -conn. The blanks are
  // replaced after Quote, so Quote judges the name as the caller gave it.
  std::u16string line = u"RMVPRN -p \"" + name + u"\"";
  if (connection) line += u" -conn";
  Reply reply;
  // `reply` is looked at only when Exchange has filled it; the commands below rely on the same
  // short circuit.
  return Exchange(u"RMVPRN", line, kShortReply, &reply) && reply.succeeded();
}

int PKGAPI::RemoveDriver(std::u16string_view driver_name, std::u16string_view environment) {
  if (!pipe_) return 0;
  std::u16string driver, env;
  if (!Quote(u"RMVDRV", driver_name, &driver) || !Quote(u"RMVDRV", environment, &env)) return 0;
  std::u16string line = u"RMVDRV -d \"" + driver + u"\"";
  // "-v3" travels with "-env": without an environment neither is sent, while "-rmdp" goes with
  // each request.
  if (!env.empty()) line += u" -env \"" + env + u"\" -v3";
  line += u" -rmdp";
  Reply reply;
  return Exchange(u"RMVDRV", line, kShortReply, &reply) && reply.succeeded();
}

int PKGAPI::GetParentDeviceInstId(std::u16string_view device_instance_id, std::u16string* parent) {
  if (!pipe_) return 0;
  std::u16string id;
  if (!Quote(u"GETPARENTDEVICEINSTID", device_instance_id, &id)) return 0;
  Reply reply;
  if (!Exchange(u"GETPARENTDEVICEINSTID", u"GETPARENTDEVICEINSTID -diid \"" + id + u"\"", kShortReply, &reply))
    return 0;
  // Set on any handled reply, even one that carries an error, so `parent` may have changed
  // although the result is 0.
  if (reply.handled && parent) *parent = reply.text;
  return reply.succeeded();
}

int PKGAPI::EnumDevices(std::u16string_view class_word, std::u16string_view container_id,
                        std::vector<std::u16string>* rows) {
  if (!pipe_) return 0;
  std::u16string word, container;
  if (!Quote(u"ENUMDEVICES", class_word, &word) || !Quote(u"ENUMDEVICES", container_id, &container)) return 0;
  std::u16string line = u"ENUMDEVICES -c \"" + word + u"\"";
  if (!container.empty()) line += u" -cid \"" + container + u"\"";
  Reply reply;
  // Two separate failures end in 0: an answer that broke off, which adds no rows, and a complete
  // one whose status tells of a failure. In the second case rows may already have been appended,
  // so a caller should not use them without checking the result.
  if (!ExchangeMulti(u"ENUMDEVICES", line, rows, &reply)) return 0;
  return ListSucceeded(reply);
}

int PKGAPI::GetDeviceChildren(std::u16string_view device_instance_id, std::vector<std::u16string>* rows) {
  if (!pipe_) return 0;
  std::u16string id;
  if (!Quote(u"GETDEVICECHILDREN", device_instance_id, &id)) return 0;
  Reply reply;
  if (!ExchangeMulti(u"GETDEVICECHILDREN", u"GETDEVICECHILDREN -diid \"" + id + u"\"", rows, &reply)) return 0;
  // "1 3 text" stands for three children and succeeds; reply.succeeded() would read the 3 as an
  // error.
  return ListSucceeded(reply);
}

// DELETEFILE is not among PKGPIPE's long commands, so its reply has five minutes; DELETEDIR below
// has thirty.
int PKGAPI::DeleteFile(std::u16string_view path) {
  if (!pipe_) return 0;
  std::u16string value;
  if (!Quote(u"DELETEFILE", path, &value)) return 0;
  Reply reply;
  return Exchange(u"DELETEFILE", u"DELETEFILE -i \"" + value + u"\"", kLongReply, &reply) && reply.succeeded();
}

int PKGAPI::DeleteDir(std::u16string_view folder) {
  if (!pipe_) return 0;
  std::u16string value;
  if (!Quote(u"DELETEDIR", folder, &value)) return 0;
  Reply reply;
  return Exchange(u"DELETEDIR", u"DELETEDIR -i \"" + value + u"\" -f", kLongReply, &reply) && reply.succeeded();
}

int PKGAPI::RemoveWia(WindowHandle window, std::u16string_view driver_name, std::u16string_view device_name,
                      std::u16string_view hardware_id) {
  if (!pipe_) return 0;
  std::u16string driver, device, hardware;
  if (!Quote(u"RMVWIA", driver_name, &driver) || !Quote(u"RMVWIA", device_name, &device) ||
      !Quote(u"RMVWIA", hardware_id, &hardware))
    return 0;
  // Sent after the quoting checks, as in Remove, so a refused value does not redirect the engine's
  // progress messages.
  SetHwnd(window);
  Reply reply;
  const std::u16string line = u"RMVWIA -d \"" + driver + u"\" -p \"" + device + u"\" -hid \"" + hardware + u"\"";
  return Exchange(u"RMVWIA", line, kShortReply, &reply) && reply.succeeded();
}

// Takes no window and sends no SETHWND, so a window set by an earlier command on this object is
// not replaced. The command word gives it the thirty-minute limit.
int PKGAPI::SetupDiRemoveDevice(std::u16string_view device_instance_id) {
  if (!pipe_) return 0;
  std::u16string id;
  if (!Quote(u"SETUPDIREMOVEDEVICE", device_instance_id, &id)) return 0;
  Reply reply;
  return Exchange(u"SETUPDIREMOVEDEVICE", u"SETUPDIREMOVEDEVICE -diid \"" + id + u"\"", kShortReply, &reply) &&
         reply.succeeded();
}

}  // namespace zr::sweeper
