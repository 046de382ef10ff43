/*
 * Translates POSIX failure codes into Windows Sockets numbers through two independent switches
 * that keep no state: one takes errno values, the other getaddrinfo results. Each has a default,
 * so a caller gets a nonzero error number for whatever goes in.
 */
#include "discovery/net/socket_errors.h"

#include <netdb.h>

#include <cerrno>

namespace zr::discovery {

int WsaErrorFromErrno(int error) {
  switch (error) {
    case EINTR:
      return kWsaEintr;
    case EACCES:
    case EPERM:
      return kWsaEacces;
    case EFAULT:
      return kWsaEfault;
    case EAGAIN:
      return kWsaEwouldblock;
    case EINPROGRESS:
      return kWsaEinprogress;
    case ENOTSOCK:
    case EBADF:
      return kWsaEnotsock;
    case EMSGSIZE:
      return kWsaEmsgsize;
    case EAFNOSUPPORT:
      return kWsaEafnosupport;
    case EADDRINUSE:
      return kWsaEaddrinuse;
    case EADDRNOTAVAIL:
      return kWsaEaddrnotavail;
    case ENETDOWN:
      return kWsaEnetdown;
    case ENETUNREACH:
      return kWsaEnetunreach;
    case ECONNRESET:
      return kWsaEconnreset;
    // ENOMEM shares 10055 with ENOBUFS, so the mapping cannot be reversed.
    case ENOBUFS:
    case ENOMEM:
      return kWsaEnobufs;
    case ETIMEDOUT:
      return kWsaEtimedout;
    case ECONNREFUSED:
      return kWsaEconnrefused;
    case EHOSTUNREACH:
      return kWsaEhostunreach;
    default:
      return kWsaEinval;
  }
}

int WsaErrorFromResolver(int error) {
  switch (error) {
    case EAI_NONAME:
      return kWsaHostNotFound;
    case EAI_AGAIN:
      return kWsaTryAgain;
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return kWsaNoData;
    // EAI_SYSTEM lands here as 11003; the errno behind it is not consulted.
    default:
      return kWsaNoRecovery;
  }
}

}  // namespace zr::discovery
