// The device-side jobs (scan to box, to print, to send) and continuous scanning are not offered
// by this build of the session: their exports reach it and learn so.
#include "netscan/api/session/soap_scan_module_impl.h"

namespace orameksulve {

// The record is left as the caller had it: no defaults are written, and a void return cannot
// report that.
void SoapScanModuleImpl::InitStartScanToPrintReq(StartScanToPrintReq*) {}
// Like the other refusals below, this returns before any wire scope or device call, so it neither
// needs an open session nor changes one, and the output record is not written.
int SoapScanModuleImpl::GetScanToPrintCapability(ScanToPrintCapability*) {
  return ZRSCN_NOT_SUPPORTED_ERROR;
}
int SoapScanModuleImpl::GetScanToPrintDefaultConf(StartScanToPrintReq*) {
  return ZRSCN_NOT_SUPPORTED_ERROR;
}
int SoapScanModuleImpl::StartScanToPrint(const StartScanToPrintReq*) {
  return ZRSCN_NOT_SUPPORTED_ERROR;
}
void SoapScanModuleImpl::InitStartScanToBoxReq(StartScanToBoxReq*) {}
int SoapScanModuleImpl::GetScanToBoxCapability(ScanCapability*) {
  return ZRSCN_NOT_SUPPORTED_ERROR;
}
int SoapScanModuleImpl::GetScanToBoxDefaultConf(StartScanToBoxReq*) {
  return ZRSCN_NOT_SUPPORTED_ERROR;
}
int SoapScanModuleImpl::StartScanToBox(const StartScanToBoxReq*) {
  return ZRSCN_NOT_SUPPORTED_ERROR;
}
void SoapScanModuleImpl::InitStartScanToSendReq(StartScanToSendReq*) {}
int SoapScanModuleImpl::GetScanToSendCapability(ScanCapability*) {
  return ZRSCN_NOT_SUPPORTED_ERROR;
}
int SoapScanModuleImpl::GetScanToSendDefaultConf(StartScanToSendReq*) {
  return ZRSCN_NOT_SUPPORTED_ERROR;
}
int SoapScanModuleImpl::StartScanToSend(const StartScanToSendReq*) {
  return ZRSCN_NOT_SUPPORTED_ERROR;
}
// The caller's pointer is not set, not even to null, so it may be read only after a success code.
int SoapScanModuleImpl::GetWsdScanDestination(WsdScanDestination**) {
  return ZRSCN_NOT_SUPPORTED_ERROR;
}
int SoapScanModuleImpl::GetDsmSendDestination(DsmSendDestination**) {
  return ZRSCN_NOT_SUPPORTED_ERROR;
}
int SoapScanModuleImpl::SendData() {
  return ZRSCN_NOT_SUPPORTED_ERROR;
}
// The refusal arrives where a next step is expected, so a caller has to test for it before acting
// on the value.
int SoapScanModuleImpl::GetNextAction() {
  return ZRSCN_NOT_SUPPORTED_ERROR;
}
void SoapScanModuleImpl::InitStartNextScanReq(StartNextScanReq*) {}
int SoapScanModuleImpl::StartNextScan(const StartNextScanReq*) {
  return ZRSCN_NOT_SUPPORTED_ERROR;
}
// StartNextScan refuses as well, so no further original was started through this session.
int SoapScanModuleImpl::EndContinuousScan() {
  return ZRSCN_NOT_SUPPORTED_ERROR;
}
int SoapScanModuleImpl::GetNextScanCapability(NextScanCapability*) {
  return ZRSCN_NOT_SUPPORTED_ERROR;
}

}  // namespace orameksulve
