// The handle behind the host's ScanCommHandle pointer: the road's adapter and what it made.
#pragma once

#include <cstdint>

#include "bridge/adapters/network_adapter.h"
#include "bridge/adapters/usb_adapter.h"

struct ScanCommHandle {
  ScanSessionHandle Session = nullptr;                     // network
  oramektwain::CNetworkAdapter* NetworkAdapter = nullptr;  // network
  oramektwain::CUsbAdapter* UsbAdapter = nullptr;          // USB
  int32_t ConnectionType = 0;
  void* Window = nullptr;  // USB
};
