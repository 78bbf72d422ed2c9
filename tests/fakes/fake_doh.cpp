// Stand-in DNS-over-HTTPS resolver for tests that run the real core in closed network
// namespaces, where the core's own resolver address leads nowhere else. Never installed.
//
//   fake-doh --listen ADDRESS --port N --cert PEM --key PEM [NAME=IPV4]...
//
// Serves RFC 8484 (POST application/dns-message, or GET ?dns=) over HTTP/1.1 with TLS: A
// queries for the given names get their address, other types of those names an empty answer,
// every other name NXDOMAIN. Prints "listening on PORT" once ready and runs until killed; each
// query is reported on standard output as "query NAME TYPE".
#include "mini_http.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {
// Filled by main from the NAME=IPV4 arguments before any connection thread starts, then only read,
// so the threads share it without a lock; lookups use the lowercased query name.
std::map<std::string, std::string> names;
// Serializes the query reports from the detached connection threads so their lines do not
// interleave on standard output.
std::mutex outputLock;

// Also accepts the standard alphabet by mapping '+' and '/' to their URL forms, and stops at the
// first other character, such as '=' padding. Each 6-bit group is added and a byte is emitted once
// 8 bits are pending: "AAE" gives 18 bits, so the bytes 0x00 0x01, and the last 2 bits are
// dropped.
std::string base64UrlDecode(const std::string& in) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  int bits = 0, value = 0;
  for (char c : in) {
    const size_t i = alphabet.find(c == '+' ? '-' : c == '/' ? '_' : c);
    if (i == std::string::npos) break;
    value = (value << 6) | static_cast<int>(i);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xff));
    }
  }
  return out;
}

// The answer to one DNS message; empty when it cannot be read.
std::string answer(const std::string& query) {
  // The fixed DNS header is 12 bytes; anything shorter is unreadable and ends as a 400 reply.
  if (query.size() < 12) return {};
  size_t pos = 12;
  std::string name;
  // Walks the first question's labels. A length above 63 (a compression pointer) or one that runs
  // past the end is refused rather than followed.
  while (pos < query.size() && query[pos] != 0) {
    const auto len = static_cast<unsigned char>(query[pos]);
    if (len > 63 || pos + 1 + len > query.size()) return {};
    if (!name.empty()) name += '.';
    name += query.substr(pos + 1, len);
    pos += 1 + len;
  }
  // After the name come its zero byte, two type bytes and two class bytes, so the question ends 5
  // bytes past pos.
  if (pos + 5 > query.size()) return {};
  const size_t questionEnd = pos + 5;
  const int type =
      (static_cast<unsigned char>(query[pos + 1]) << 8) | static_cast<unsigned char>(query[pos + 2]);
  // Names are matched without regard to case.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  {
    std::lock_guard lock(outputLock);
    std::printf("query %s %d\n", name.c_str(), type);
    std::fflush(stdout);
  }
  const auto found = names.find(name);
  // The reply keeps the query's ID so the client can pair them.
  std::string out = query.substr(0, 2);
  out += '\x81';                                  // response, recursion desired
  out += found == names.end() ? '\x83' : '\x80';  // recursion available; NXDOMAIN or not
  // Header counts: one question, one answer only for an A query of a known name, and no authority
  // or additional records.
  out += std::string("\x00\x01", 2);
  const bool withAddress = found != names.end() && type == 1;
  out += std::string("\x00", 1) + static_cast<char>(withAddress ? 1 : 0);
  out += std::string(4, '\0');
  // Only the first question is echoed, whatever count the query declared.
  out += query.substr(12, questionEnd - 12);
  if (withAddress) {
    in_addr addr{};
    ::inet_pton(AF_INET, found->second.c_str(), &addr);
    out += std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04", 12);
    out += std::string(reinterpret_cast<const char*>(&addr), 4);
  }
  return out;
}

bool readSome(SSL* ssl, std::string& buffer) {
  char chunk[4096];
  const int got = SSL_read(ssl, chunk, sizeof chunk);
  if (got <= 0) return false;
  buffer.append(chunk, static_cast<size_t>(got));
  return true;
}

// Serves one TLS connection on its own thread, answering requests in a loop until the peer closes.
// Bytes read past one request stay in buffer for the next.
void serve(SSL_CTX* ctx, int fd) {
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  std::string buffer;
  if (SSL_accept(ssl) == 1) {
    for (;;) {
      size_t headEnd;
      while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!readSome(ssl, buffer)) goto done;
      const std::string head = buffer.substr(0, headEnd);
      buffer.erase(0, headEnd + 4);
      size_t length = 0;
      std::string lower = head;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Without a Content-Length header the body is taken as empty, as a GET has none.
      if (const size_t at = lower.find("content-length:"); at != std::string::npos)
        length = std::strtoul(lower.c_str() + at + 15, nullptr, 10);
      while (buffer.size() < length)
        if (!readSome(ssl, buffer)) goto done;
      std::string query = buffer.substr(0, length);
      buffer.erase(0, length);
      // A GET takes its message from the dns= parameter of the request line, ending at the next
      // '&' or the space before the HTTP version.
      if (head.rfind("GET ", 0) == 0) {
        const size_t at = head.find("dns=");
        const size_t end = head.find_first_of("& ", at == std::string::npos ? 0 : at);
        if (at != std::string::npos) query = base64UrlDecode(head.substr(at + 4, end - at - 4));
      }
      const std::string reply = answer(query);
      // An unreadable message is answered with 400 and the connection stays open for the next
      // request.
      const std::string response =
          reply.empty() ? std::string("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
                        : "HTTP/1.1 200 OK\r\nContent-Type: application/dns-message\r\nContent-Length: " +
                              std::to_string(reply.size()) + "\r\n\r\n" + reply;
      if (SSL_write(ssl, response.data(), static_cast<int>(response.size())) <= 0) break;
    }
  }
// Reached on handshake failure, read failure or a failed write; the thread owns both the SSL
// object and the socket.
done:
  SSL_free(ssl);
  ::close(fd);
}

// Chooses http/1.1 when the client offers it; otherwise declines ALPN so the handshake goes on
// without a protocol.
int selectHttp11(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                 unsigned inlen, void*) {
  static const unsigned char http11[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, outlen, http11, sizeof http11, in, inlen) != OPENSSL_NPN_NEGOTIATED)
    return SSL_TLSEXT_ERR_NOACK;
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}
}  // namespace

int main(int argc, char** argv) {
  std::string listen = "127.0.0.1", cert, key;
  int port = 0;
  // Any argument that is not an option but holds '=' is a name mapping; anything else ends the
  // program with status 2.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--listen" && i + 1 < argc)
      listen = argv[++i];
    else if (arg == "--port" && i + 1 < argc)
      port = std::atoi(argv[++i]);
    else if (arg == "--cert" && i + 1 < argc)
      cert = argv[++i];
    else if (arg == "--key" && i + 1 < argc)
      key = argv[++i];
    else if (const size_t eq = arg.find('='); eq != std::string::npos)
      names[arg.substr(0, eq)] = arg.substr(eq + 1);
    else {
      std::fprintf(stderr, "usage: fake-doh --listen ADDRESS --port N --cert PEM --key PEM [NAME=IPV4]...\n");
      return 2;
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  // A bad certificate or key stops the program before it reports that it is listening.
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    ERR_print_errors_fp(stderr);
    return 1;
  }
  SSL_CTX_set_alpn_select_cb(ctx, selectHttp11, nullptr);
  int bound = 0;
  const int listener = minihttp::listenTcp(listen, port, &bound);
  if (listener < 0) {
    std::perror("fake-doh: listen");
    return 1;
  }
  // Tests wait for this line, so it is flushed at once.
  std::printf("listening on %d\n", bound);
  std::fflush(stdout);
  for (;;) {
    // Each accepted connection gets a detached thread sharing the one context; a failed accept is
    // simply retried.
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) std::thread(serve, ctx, fd).detach();
  }
}
