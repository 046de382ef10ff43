// The usbsim program in a process of its own, for tests and benchmarks: started with a scenario
// file on the current machine root, ready once it has printed its interface, serving until Stop()
// closes its standard input.
#pragma once

#include <sys/types.h>

#include <string>

namespace zr::usbsim {

class UsbsimProcess {
 public:
  // `program`: the usbsim executable; `record`: the request record file, or empty.
  UsbsimProcess(const std::string& program, const std::string& scenario, const std::string& record = "");
  ~UsbsimProcess();
  UsbsimProcess(const UsbsimProcess&) = delete;
  UsbsimProcess& operator=(const UsbsimProcess&) = delete;

  // "interface <path>\n" once it is serving; empty when it did not start.
  const std::string& ready_line() const { return ready_line_; }
  // Closes its standard input and waits; its exit code, -1 when it did not exit normally.
  int Stop();

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  std::string ready_line_;
};

}  // namespace zr::usbsim
