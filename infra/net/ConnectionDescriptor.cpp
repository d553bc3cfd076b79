// Parsing and canonical text of connection descriptors.
#include "infra/net/ConnectionDescriptor.hpp"

#include "infra/net/NamedPipe.hpp"
#include "infra/net/StringUtilities.hpp"

#include <charconv>
#include <limits>
#include <stdexcept>

namespace {

// Turns the text of a connection descriptor into an object and back into canonical text. The base
// parse splits off the scheme and hands the remainder to the parse of the matching descriptor
// class, which checks the form and throws on bad input. The constructors do no checking; they copy
// the parts and build the canonical text once, so a parsed descriptor prints in canonical form
// whatever spelling was accepted.
constexpr std::string_view separator = "://";
constexpr const char* tcpFormMessage = "Socket connection must be of form krv.tcp://[host]:port";
constexpr const char* portFormMessage = "Port must be numeric or \"auto\"";

// A port text is "auto" or a whole number from 1 to 65535; anything else is refused rather
// than truncated to 16 bits.
uint16_t parsePort(std::string_view text) {
   // The order of the checks decides which error is reported: "99999999999x" is out of range,
   // "80x" has the wrong form, and "70000" and "0" miss the port range. Since "0" is refused, a
   // parsed port of 0 can only come from "auto".
   if (text.empty()) throw std::invalid_argument("Port must be non-empty");
   if (text == "auto") return 0;
   // from_chars would accept a leading minus sign, so "-5" is stopped here and gets the form
   // message.
   if (text.front() < '0' || text.front() > '9') throw std::invalid_argument(portFormMessage);
   int64_t value = 0;
   auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
   // On overflow from_chars leaves value at 0, so the error code has to be tested as well as the
   // value.
   if (error == std::errc::result_out_of_range || value > std::numeric_limits<int32_t>::max())
      throw std::out_of_range("stoi argument out of range");
   if (end != text.data() + text.size()) throw std::invalid_argument(portFormMessage);
   if (value < 1 || value > 65535) throw std::invalid_argument("Port must be from 1 to 65535 or \"auto\"");
   return static_cast<uint16_t>(value);
}

}

std::unique_ptr<IPC_ConnectionDescriptor> IPC_ConnectionDescriptor::parse(std::string_view text) {
   // The first "://" splits the text; a later one stays in the rest. Schemes are matched
   // case-sensitively, and the rest may be empty, which each scheme's own parse has to handle.
   auto split = text.find(separator);
   if (text.size() < 3 || split == std::string_view::npos)
      throw std::invalid_argument("Invalid connection string \"" + std::string(text) +
                                  "\". The connection string must be of the form \"<scheme>://<rest>\".");
   std::string_view scheme = text.substr(0, split);
   std::string_view rest = text.substr(split + separator.size());
   if (scheme == "krv.tcp") return IPC_SocketConnectionDescriptor::parse(rest);
   if (scheme == "krv.domain") return IPC_DomainSocketConnectionDescriptor::parse(rest);
   if (scheme == "krv.pipe") return IPC_NamedPipeConnectionDescriptor::parse(rest);
   throw std::invalid_argument("Unknown connection string scheme: " + std::string(text));
}

IPC_SocketConnectionDescriptor::IPC_SocketConnectionDescriptor(uint16_t port) : IPC_SocketConnectionDescriptor("", port) {}

IPC_SocketConnectionDescriptor::IPC_SocketConnectionDescriptor(std::string_view host, uint16_t port)
   : hostText(host), portNumber(port) {
   text = "krv.tcp://";
   if (hostText.find(':') != std::string::npos)
      text += "[" + hostText + "]";
   else
      text += hostText;
   text += ":";
   text += port ? std::to_string(port) : std::string("auto");
}

std::unique_ptr<IPC_ConnectionDescriptor> IPC_SocketConnectionDescriptor::parse(std::string_view rest) {
   // The last colon starts the port, so an unbracketed "::1:80" is accepted as host "::1" and port
   // 80. "[::1]" without a port yields the host "[:" and fails the bracket check below.
   auto colon = rest.rfind(':');
   if (rest.empty() || colon == std::string_view::npos) throw std::invalid_argument(tcpFormMessage);
   std::string_view host = rest.substr(0, colon);
   // The whole rest is searched, not just the host, so a stray bracket in the port, as in
   // "host:80]", gives the form message.
   if (rest.find_first_of("[]") != std::string_view::npos) {
      // Brackets only as "[host]:port", with none inside the host: other placements would
      // silently drop characters.
      if (host.size() < 2 || host.front() != '[' || host.back() != ']') throw std::invalid_argument(tcpFormMessage);
      host = host.substr(1, host.size() - 2);
      if (host.find_first_of("[]") != std::string_view::npos) throw std::invalid_argument(tcpFormMessage);
   }
   uint16_t port = parsePort(rest.substr(colon + 1));
   if (host.empty()) return std::make_unique<IPC_SocketConnectionDescriptor>(port);
   return std::make_unique<IPC_SocketConnectionDescriptor>(host, port);
}

std::unique_ptr<IPC_ConnectionDescriptor> IPC_SocketConnectionDescriptor::clone() const {
   return std::make_unique<IPC_SocketConnectionDescriptor>(*this);
}

bool IPC_SocketConnectionDescriptor::isLocalhost() const {
   // Only the text is compared and no name is resolved; an empty host does not count as local.
   std::string lower = norda::asciiToLower(hostText);
   return lower == "localhost" || lower == "0:0:0:0:0:0:0:1" || lower == "::1" ||
          (lower.size() >= 4 && lower.starts_with("127."));
}

// The text is built from the two members before it, so it must stay declared after them in the
// class.
IPC_DomainSocketConnectionDescriptor::IPC_DomainSocketConnectionDescriptor(std::string_view host, std::string_view domainName)
   : domainText(domainName), hostText(host), text("krv.domain://" + hostText + "/domain/" + domainText) {}

std::unique_ptr<IPC_ConnectionDescriptor> IPC_DomainSocketConnectionDescriptor::parse(std::string_view rest) {
   constexpr std::string_view marker = "/domain/";
   // The first marker splits: "h/domain/a/domain/b" gives host "h" and name "a/domain/b". Unlike
   // for pipes, an empty host is accepted.
   auto split = rest.find(marker);
   if (rest.size() < marker.size() || split == std::string_view::npos)
      throw std::invalid_argument("Socket connection must be of form krv.domain://<host>/domain/<domainName>");
   std::string_view domainName = rest.substr(split + marker.size());
   if (domainName.empty()) throw std::invalid_argument("Local Domain must be non-empty");
   return std::make_unique<IPC_DomainSocketConnectionDescriptor>(rest.substr(0, split), domainName);
}

std::unique_ptr<IPC_ConnectionDescriptor> IPC_DomainSocketConnectionDescriptor::clone() const {
   return std::make_unique<IPC_DomainSocketConnectionDescriptor>(*this);
}

IPC_NamedPipeConnectionDescriptor::IPC_NamedPipeConnectionDescriptor(std::string_view pipeName)
   : IPC_NamedPipeConnectionDescriptor(".", pipeName) {}

IPC_NamedPipeConnectionDescriptor::IPC_NamedPipeConnectionDescriptor(std::string_view host, std::string_view pipeName)
   : hostText(host), pipeText(pipeName), text("krv.pipe://" + hostText + "/pipe/" + pipeText) {}

std::unique_ptr<IPC_ConnectionDescriptor> IPC_NamedPipeConnectionDescriptor::parse(std::string_view rest) {
   if (rest == "auto") return std::make_unique<IPC_NamedPipeConnectionDescriptor>("auto");
   constexpr std::string_view marker = "/pipe/";
   auto split = rest.find(marker);
   if (rest.size() < marker.size() || split == std::string_view::npos)
      throw std::invalid_argument("Socket connection must be of form krv.pipe://<host>/pipe/<pipeName>");
   std::string_view host = rest.substr(0, split);
   std::string_view pipeName = rest.substr(split + marker.size());
   if (host.empty()) throw std::invalid_argument("Host must be non-empty");
   if (pipeName.empty()) throw std::invalid_argument("Pipe must be non-empty");
   return std::make_unique<IPC_NamedPipeConnectionDescriptor>(host, pipeName);
}

std::unique_ptr<IPC_ConnectionDescriptor> IPC_NamedPipeConnectionDescriptor::clone() const {
   return std::make_unique<IPC_NamedPipeConnectionDescriptor>(*this);
}

// Worked out on each call rather than at construction, so parsing a descriptor does not depend on
// whether its path can be formed.
std::string IPC_NamedPipeConnectionDescriptor::pipePath() const {
   return norda::namedPipeSocketPath(pipeText);
}
