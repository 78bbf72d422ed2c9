// Just enough HTTP/1.1 and TCP for the test doubles: listening sockets, reading a request head,
// writing a response, piping two sockets. Plain POSIX, blocking, one thread per connection.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace minihttp {

// Loops until every byte is out. MSG_NOSIGNAL makes a send to a closed peer return an error
// instead of raising SIGPIPE, so the result is false rather than the process ending. A zero or
// failed send stops at once and leaves the rest unsent.
inline bool sendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// A listening TCP socket on host:port (port 0: any free one); -1 on failure. `boundPort` gets
// the port actually bound.
inline int listenTcp(const std::string& host, int port, int* boundPort = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // Only an IPv4 literal is accepted, with an empty host meaning loopback. A host name or an IPv6
  // address fails here, and the function returns -1.
  if (::inet_pton(AF_INET, host.empty() ? "127.0.0.1" : host.c_str(), &addr.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (boundPort) *boundPort = ntohs(addr.sin_port);
  return fd;
}

inline int connectTcp(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The lookup may yield several addresses. Each is tried in order and the first one that connects
  // is kept. The result is -1 when resolution fails or no address connects.
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  return fd;
}

struct Request {
  std::string method, target, version;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string rest;                            // bytes read after the head
};

inline std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads up to the end of the head (at most 64 KiB).
inline std::optional<Request> readRequest(int fd) {
  std::string data;
  char buffer[4096];
  size_t end;
  // The 64 KiB cap is checked before each read, so the buffer can pass it by at most one 4096-byte
  // read before the request is refused. For example, 65536 bytes may grow to 69632 bytes.
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > 65536) return std::nullopt;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    data.append(buffer, static_cast<size_t>(got));
  }
  Request r;
  r.rest = data.substr(end + 4);
  const std::string head = data.substr(0, end);
  size_t lineEnd = head.find("\r\n");
  const std::string first = head.substr(0, lineEnd);
  // The request line is split at its first and last space. A line with only one space gives b == a
  // and is refused.
  const size_t a = first.find(' '), b = first.rfind(' ');
  if (a == std::string::npos || b == a) return std::nullopt;
  r.method = first.substr(0, a);
  r.target = first.substr(a + 1, b - a - 1);
  r.version = first.substr(b + 1);
  // Each later line without a colon is skipped. Names are lower-cased and a value's leading spaces
  // are dropped. A repeated header keeps its last value.
  while (lineEnd != std::string::npos) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line =
        head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    r.headers[lower(line.substr(0, colon))] = line.substr(v);
  }
  return r;
}

inline bool respond(int fd, int status, const std::string& reason, const std::string& body,
                    const std::string& type = "application/json") {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  // A 204 reply carries no Content-Type, no Content-Length and no body. Every reply announces
  // Connection: close, because one reply ends the exchange.
  if (status != 204)
    out += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (status != 204) out += body;
  return sendAll(fd, out);
}

// Copies both ways until either side closes; counts the bytes each way.
inline void pipe(int client, int upstream, std::atomic<int64_t>& up, std::atomic<int64_t>& down) {
  pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
  char buffer[16384];
  for (;;) {
    // The pipe ends after 30 seconds without traffic either way, or on a poll error. Closing the
    // sockets is left to the callers.
    if (::poll(fds, 2, 30000) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR are treated as readable, so the recv that follows returns 0 or an
      // error and ends the pipe. The counters grow only after a chunk was fully forwarded.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      if (!sendAll(fds[1 - i].fd, std::string(buffer, static_cast<size_t>(got)))) return;
      (i == 0 ? up : down) += got;
    }
  }
}

}  // namespace minihttp
