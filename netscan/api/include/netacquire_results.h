// The result codes of every ZRSCN* function: one signed 32-bit space.
// One entry per code: X(name, number, one-line meaning). Include with X defined; it undefines nothing.
//
// Ranges:
//   0            success
//   28           transport failure (also the start operations' answer to an HTTP status, see below)
//   201 .. 505   the HTTP status of a failed call, returned as it came (ZRSCN_HTTP_STATUS_FIRST/LAST)
//   1001 .. 1010 scan job states
//   2001 .. 2005 authentication errors
//   10000 .. 10019 other device and library conditions; 10018 was never assigned, do not use it.

X(ZRSCN_SUCCESS, 0, "success; \"SUCCESS\" of any service")
X(ZRSCN_TRANSPORT_ERROR, 28,
  "SOAP or transport failure, an unusable redirect, or an HTTP status answered to a start operation")
X(ZRSCN_ALL_GET_COMPLETE, 1001, "all image data of the job has been fetched")
X(ZRSCN_MODIFIED_SCAN_CONFIG, 1002, "job accepted with a changed configuration")
X(ZRSCN_INVALID_SCAN_CONFIG_ERROR, 1003, "the device refused the scan configuration")
X(ZRSCN_JOB_CANCELED_ERROR, 1004, "the job was cancelled")
X(ZRSCN_IMAGE_CREATING_NOW, 1005,
  "the device is still producing image data; also a chunk appended while more follows")
X(ZRSCN_JAM_OCCURRED_ERROR, 1006, "paper jam")
X(ZRSCN_SYSTEM_BUSY_ERROR, 1007, "the device is busy")
X(ZRSCN_NOW_POWERSAVING_MODE_ERROR, 1008, "the device is in power-saving mode")
X(ZRSCN_INVALID_HOST_INFORMATION_ERROR, 1009, "the host information was refused")
X(ZRSCN_INVALID_ACCOUNT_CODE_ERROR, 1010, "the account code was refused")
X(ZRSCN_INVALID_USER_ERROR, 2001, "user name or password refused, or rejected by the login checks")
X(ZRSCN_INVALID_AUTHENTICATION_TYPE_ERROR, 2002, "authentication type refused")
X(ZRSCN_INVALID_SESSION_ERROR, 2003, "login session or operation id no longer valid")
X(ZRSCN_PASSWORD_POLICY_ERROR, 2004, "the password violates the device's policy")
X(ZRSCN_PASSWORD_EXPIRED_ERROR, 2005, "the password has expired")
X(ZRSCN_UNKNOWN_ERROR, 10000, "any other device answer, or an answer that cannot be used")
X(ZRSCN_INTERNAL_ERROR, 10001, "the device reported an internal error")
X(ZRSCN_NO_MEMORY, 10002, "a proxy, buffer, record or list could not be allocated")
X(ZRSCN_INVALID_TOKEN_ERROR, 10003, "the user token was refused")
X(ZRSCN_INVALID_ARGUMENT, 10004, "NULL record or out pointer, or invalid settings")
X(ZRSCN_PAGE_SIZE_NOT_DETECTED_ERROR, 10005, "the device could not detect the page size")
X(ZRSCN_ALLOWED_SCAN_EXCEEDED_ERROR, 10006, "the allowed number of scans is exceeded")
X(ZRSCN_DOMAIN_NAME_ERROR, 10007, "domain name error")
X(ZRSCN_KERBEROS_SKEW_ERROR, 10008, "clock skew between host and authentication server")
X(ZRSCN_JOB_SUSPENDED_ERROR, 10009, "the job is suspended")
X(ZRSCN_CONTINUE_SCAN, 10010, "the device asks to continue the scan")
X(ZRSCN_DEEP_SLEEP_NOW_ERROR, 10011, "the device is in deep sleep")
X(ZRSCN_NOT_SUPPORTED_ERROR, 10012, "the operation is not supported")
X(ZRSCN_NEXT_PREPARING_NOW, 10013, "continuous job: the device is preparing")
X(ZRSCN_NEXT_CLOSE_SESSION, 10014, "continuous job: close the session")
X(ZRSCN_NEXT_SET_NEXT_ORIGINAL, 10015, "continuous job: set the next original")
X(ZRSCN_NEXT_START_NEXT_SCAN, 10016, "continuous job: start the next scan")
X(ZRSCN_NEXT_CHECK_DATA_SIZE, 10017, "continuous job: check the data size")
X(ZRSCN_INVALID_HANDLE, 10019, "NULL handle or NULL handle variable")
