/*
 * Plays the client's side by hand: it builds SOAP requests as text, sends them over plain TCP
 * sockets and picks values out of the answers. A call usually goes from MakeCall, which wraps its
 * members with Envelope, through Serialize to SendRaw, and ElementText then reads the reply's
 * body. Each function opens and closes its own descriptors, and no state is kept between calls.
 * Base64 decoding and running another program are separate helpers.
 */
#include "testing/devicesim/raw_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cctype>
#include <chrono>
#include <cstdlib>

#include "netscan/schema/schema_namespaces.h"

namespace zr::devicesim::client {

std::string RawReply::Header(const std::string& name) const {
  std::size_t pos = 0;
  // Starting at the first CRLF skips the status line. The first header whose name matches, in any
  // letter case, wins.
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    std::size_t colon = head.find(':', pos);
    if (colon == std::string::npos)
      break;
    std::string key = head.substr(pos, colon - pos);
    bool same = key.size() == name.size();
    for (std::size_t i = 0; same && i < key.size(); ++i) {
      same = std::tolower(static_cast<unsigned char>(key[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) {
      // The last header has no CRLF after it, because the head was cut before the blank line;
      // `end` is then npos and substr stops at the end of the text.
      std::size_t end = head.find("\r\n", colon);
      std::string value = head.substr(colon + 1, end - colon - 1);
      value.erase(0, value.find_first_not_of(' '));
      return value;
    }
  }
  return "";
}

RawReply SendRaw(const std::string& address, int port, const std::string& request, int timeout_ms) {
  RawReply reply;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return reply;
  }
  reply.connected = true;
  std::size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL turns a connection closed by the device into an error return instead of a
    // SIGPIPE that would end the process. After a failed send the reply is still read, since the
    // device may have answered early.
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      break;
    sent += static_cast<std::size_t>(n);
  }
  std::string data;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[65536];
  for (;;) {
    std::size_t head_end = data.find("\r\n\r\n");
    // Done once, when the blank line has arrived. In "HTTP/1.1 200 OK" the first space is at 8, so
    // atoi reads from 9 and gives 200. Without a Content-Length header the announced size is 0 and
    // the body comes out empty.
    if (head_end != std::string::npos && reply.head.empty()) {
      reply.head = data.substr(0, head_end);
      reply.status = std::atoi(reply.head.c_str() + reply.head.find(' ') + 1);
      reply.announced = static_cast<std::size_t>(std::atoll(reply.Header("Content-Length").c_str()));
    }
    // The 4 is the blank line's CRLF CRLF: with a head of 100 bytes and 50 announced, reading
    // stops at 154 bytes.
    if (!reply.head.empty() && data.size() - reply.head.size() - 4 >= reply.announced)
      break;
    // Worked out anew in each round, so that the timeout limits the whole reply and not each
    // single wait.
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count());
    pollfd pfd{fd, POLLIN, 0};
    if (left <= 0 || poll(&pfd, 1, left) <= 0)
      break;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
      break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  if (!reply.head.empty()) {
    reply.body = data.substr(reply.head.size() + 4);
    // Judged before the resize below, which drops bytes beyond the announced length.
    reply.complete = reply.body.size() >= reply.announced;
    reply.body.resize(std::min(reply.body.size(), reply.announced));
  }
  return reply;
}

std::string SendUntilClosed(const std::string& address, int port, const std::string& requests) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  std::string data;
  // Reading starts only when a single send took all the bytes; otherwise the result is empty.
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      send(fd, requests.data(), requests.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(requests.size())) {
    char buffer[65536];
    pollfd pfd{fd, POLLIN, 0};
    // The ten seconds count from the latest read, so a device that keeps sending is read for as
    // long as it does.
    while (poll(&pfd, 1, 10000) > 0) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0)
        break;
      data.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return data;
}

std::string Envelope(const std::string& body_xml, const std::string& token) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
      " xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\""
      " xmlns:wsa=\"http://www.w3.org/2005/08/addressing\""
      " xmlns:zrscn=\"" +
      std::string(zr::schema::kScanOperationNamespace) +
      "\""
      " xmlns:zrauth=\"" +
      std::string(zr::schema::kAuthenticationNamespace) +
      "\""
      " xmlns:zrdevinf=\"" +
      std::string(zr::schema::kDeviceInformationNamespace) + "\">";
  // `token` and `body_xml` go in as they stand, so the caller passes text that is already valid
  // XML.
  if (!token.empty()) {
    xml +=
        "<SOAP-ENV:Header><wsse:Security "
        "SOAP-ENV:mustUnderstand=\"true\"><wsse:UsernameToken><wsse:Username>" +
        token + "</wsse:Username></wsse:UsernameToken></wsse:Security></SOAP-ENV:Header>";
  }
  return xml + "<SOAP-ENV:Body>" + body_xml + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

SoapCall MakeCall(const std::string& prefix, const std::string& operation, const std::string& members,
                  const std::string& token) {
  SoapCall call;
  std::string ns;
  if (prefix == "zrscn") {
    call.path = zr::schema::kScanOperationPath;
    ns = zr::schema::kScanOperationNamespace;
  } else if (prefix == "zrauth") {
    call.path = zr::schema::kAuthenticationPath;
    ns = zr::schema::kAuthenticationNamespace;
  } else {
    // Any prefix other than the two above ends up here, not just "zrdevinf".
    call.path = zr::schema::kDeviceInformationPath;
    ns = zr::schema::kDeviceInformationNamespace;
  }
  // For "zrscn" and "open_session" the action ends in "/open_session" and the element is
  // zrscn:open_sessionRequest.
  call.action = ns + "/" + operation;
  call.body = Envelope(
      "<" + prefix + ":" + operation + "Request>" + members + "</" + prefix + ":" + operation + "Request>",
      token);
  return call;
}

std::string Serialize(const SoapCall& call, const std::string& host) {
  std::string content_type = "application/soap+xml; charset=utf-8";
  if (!call.action.empty())
    content_type += "; action=\"" + call.action + "\"";
  std::string request = "POST " + call.path + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: gSOAP/2.8\r\n" +
                        "Content-Type: " + content_type +
                        "\r\nContent-Length: " + std::to_string(call.body.size()) + "\r\n";
  // The action travels twice, in the Content-Type and in this header; each copy can be changed or
  // left out by itself, so a request can be made in which the two disagree.
  if (call.action_header) {
    request += "ZRSCN_SOAPAction: \"" +
               (call.action_header_value.empty() ? call.action : call.action_header_value) + "\"\r\n";
  }
  request += "Connection: close\r\n\r\n";
  return request + call.body;
}

std::string ElementText(const std::string& xml, const std::string& element) {
  std::size_t pos = 0;
  while ((pos = xml.find(":" + element, pos)) != std::string::npos) {
    std::size_t open = xml.rfind('<', pos);
    std::size_t close = xml.find('>', pos);
    // The name was found in a closing tag, or outside any whole tag; go on searching one character
    // further.
    if (open == std::string::npos || close == std::string::npos || xml[open + 1] == '/') {
      pos += 1;
      continue;
    }
    // The name must end here: a search for "result" passes over ":resultCode".
    char after = xml[pos + 1 + element.size()];
    if (after != '>' && after != ' ' && after != '/') {
      pos += 1;
      continue;
    }
    if (xml[close - 1] == '/')
      return "";
    // The text ends at the first closing tag of any name, so this suits elements without children:
    // for x in <a:x><a:y>1</a:y></a:x> it would give "<a:y>1".
    std::size_t end = xml.find("</", close);
    return end == std::string::npos ? "" : xml.substr(close + 1, end - close - 1);
  }
  return "";
}

std::optional<std::string> DecodeBase64(const std::string& text) {
  std::string compact;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c)))
      compact += c;
  }
  if (compact.size() % 4 != 0)
    return std::nullopt;
  // Four characters make three bytes. EVP_DecodeBlock counts the padding as zero bytes, which are
  // taken off below: "TQ==" decodes to 3 bytes, less 2 for padding, leaving "M".
  std::string bytes(compact.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                          reinterpret_cast<const unsigned char*>(compact.data()),
                          static_cast<int>(compact.size()));
  if (n < 0)
    return std::nullopt;
  std::size_t padding = 0;
  if (!compact.empty() && compact.back() == '=')
    ++padding;
  if (compact.size() > 1 && compact[compact.size() - 2] == '=')
    ++padding;
  bytes.resize(static_cast<std::size_t>(n) - padding);
  return bytes;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  // Everything the child needs is made before fork: other threads may hold the allocator's lock.
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int pipe_fds[2];
  // With O_CLOEXEC the new program does not inherit the pipe's own descriptors; the copy that dup2
  // makes as its standard output lacks the flag and stays open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0)
    return -1;
  pid_t pid = fork();
  if (pid < 0)
    return -1;
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0)
      dup2(null_fd, 2);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers the child
    // copied from its parent.
    _exit(127);
  }
  // While the parent held this end open, the read loop below would never see the end of the
  // output.
  close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  // Waits only after the output is drained: a child that writes more than the pipe holds would
  // otherwise block and never exit.
  waitpid(pid, &status, 0);
  if (output != nullptr)
    *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zr::devicesim::client
