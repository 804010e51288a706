// Any text as a FOSSIL_PORT<n> value: a value that parses says what it
// names within its bounds, and written back in its plain form parses to
// the same line; one that does not parse says why.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/line_transport.h"

namespace {

// The value in its plain form: the character set first, then telnet.
std::string Written(const PortSpec& s) {
  std::string v;
  if (s.charset == PortSpec::kUtf8) v += "utf8:";
  if (s.charset == PortSpec::kAuto) v += "auto:";
  if (s.telnet) v += "telnet:";
  switch (s.kind) {
    case PortSpec::kStdio:
      return v + "stdio";
    case PortSpec::kFd:
      return v + "fd:" + std::to_string(s.fd);
    case PortSpec::kPath:
      return v + s.path;
    case PortSpec::kTcp: {
      const bool brackets = s.host.find(':') != std::string::npos || s.host[0] == '[';
      return v + "tcp:" + (brackets ? "[" + s.host + "]" : s.host) + ":" + std::to_string(s.port);
    }
  }
  std::abort();
}

bool Same(const PortSpec& a, const PortSpec& b) {
  return a.valid == b.valid && a.kind == b.kind && a.charset == b.charset && a.telnet == b.telnet && a.fd == b.fd &&
         a.path == b.path && a.host == b.host && a.port == b.port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  const PortSpec s = ParsePortSpec(value);
  if (!s.valid) {
    if (s.error.empty()) std::abort();
    return 0;
  }
  if (!s.error.empty()) std::abort();
  switch (s.kind) {
    case PortSpec::kStdio:
      break;
    case PortSpec::kFd:
      if (s.fd < 0 || s.fd > 65535) std::abort();
      break;
    case PortSpec::kPath:
      if (s.path.empty()) std::abort();
      break;
    case PortSpec::kTcp:
      if (s.host.empty() || s.port == 0) std::abort();
      break;
  }
  if (!Same(ParsePortSpec(Written(s)), s)) std::abort();
  return 0;
}
