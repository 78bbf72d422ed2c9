#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Parameters of a share link's query, form-decoded, the last of repeated names winning.
// Names are case-sensitive.
class LinkParams {
 public:
  // The value, or nullptr when the parameter is absent.
  const std::string* get(std::string_view name) const;
  bool has(std::string_view name) const { return get(name) != nullptr; }
  // The value when present and not empty.
  const std::string* nonEmpty(std::string_view name) const;
  // Adds a parameter; a later one of the same name hides the earlier.
  void set(std::string name, std::string value) { _values.emplace_back(std::move(name), std::move(value)); }

  // "a=1&b=%20+&c": percent escapes decoded, "+" read as a space, a parameter without "="
  // has the empty value, empty pieces between "&" skipped.
  static LinkParams fromQuery(std::string_view query);

 private:
  // In the order given; lookups search from the end so that the last of a name wins. Links
  // carry a handful of parameters and the parser asks for a fixed few, so a flat list beats a
  // tree here, and even a hostile link with thousands of parameters costs only a linear scan
  // per lookup.
  std::vector<std::pair<std::string, std::string>> _values;
};

// A share link read as a URI with an authority (scheme://user@host:port/path?query#fragment),
// as RFC 3986 lays it out:
// - the user-info as written (not percent-decoded);
// - the host in lower case, an IPv6 literal without its brackets;
// - the port, 0 when the link has none;
// - path, query and fragment as written.
//
// It is lenient where links seen in the wild are sloppy but unambiguous: characters outside
// the URI set in user-info, path, query and fragment (spaces, Cyrillic names, "|", …) are
// taken as if they had been escaped, and an "@" inside the user-info is allowed (the last "@"
// of the authority ends it). It refuses control characters, a port that is not a number from
// 0 to 65535, a malformed IPv6 literal and characters a host name cannot hold; those failures
// throw KeyFormatError with a message that names the fault and its offset, never the text.
struct LinkUri {
  std::string scheme;
  std::string userInfo;
  std::string host;
  int port = 0;
  std::string path;
  std::string query;
  std::string fragment;

  static LinkUri parse(std::string_view text);

  LinkParams params() const { return LinkParams::fromQuery(query); }
};

// True for an RFC 4291 text form without zone ("2001:db8::1", "::ffff:1.2.3.4").
bool isIpv6Literal(std::string_view s);

// True for a dotted-quad IPv4 address without leading zeros ("10.0.0.1", not "010.0.0.1").
bool isIpv4Literal(std::string_view s);

// True for a DNS host name in ASCII: one or more labels of 1 to 63 letters, digits, "-" and
// "_" (no label starts or ends with "-"), at most 253 characters, an optional final dot, and
// a last label that is not all digits ("1.2.3.256" is a broken address, not a name).
bool isHostName(std::string_view s);

// The server of a link in the form the core dials: an IPv4 address, an IPv6 address without
// its brackets, or a host name in ASCII (percent escapes decoded, an internationalised name
// in its IDNA form). Absent when the text is none of these: such a key could never connect,
// or would connect somewhere else.
std::optional<std::string> serverAddress(std::string_view host);
