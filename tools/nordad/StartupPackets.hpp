// The frontend packets that open a connection: the encryption requests, the cancel request and the StartupMessage.
#pragma once

#include "tools/nordad/CancelInfo.hpp"
#include "tools/nordad/LoginState.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace server {

// Request codes of the start-up packets, the first word of their bodies.
constexpr uint32_t cancelRequestCode = 80877102;
constexpr uint32_t sslRequestCode = 80877103;
constexpr uint32_t gssEncRequestCode = 80877104;
// Protocol 3.0, the only version spoken.
constexpr uint32_t protocolVersion3 = 196608;

// The request code of an SSLRequest or a GSSENCRequest (length 8 and its code), else none.
std::optional<uint32_t> encryptionRequestCode(uint32_t length, const unsigned char* body, size_t bodyLength);
// A CancelRequest: length 16 and the cancel code; else none.
std::optional<CancelInfo> parseCancelRequest(uint32_t length, const unsigned char* body, size_t bodyLength);
// A StartupMessage of protocol 3.0: exactly one "user" pair, the others in packet order, the
// list ended by the packet's last byte. False for anything else; user and parameters are then
// left as far as they got.
bool parseStartupMessage(uint32_t length, const unsigned char* body, size_t bodyLength, std::string& user,
   StartupParameters& parameters);

}
