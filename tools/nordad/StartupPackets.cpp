// Reading the start-up packets: request codes, the cancel request's two words, the StartupMessage's pairs.
#include "tools/nordad/StartupPackets.hpp"

#include <cstring>

namespace server {

namespace {

uint32_t readWord(const unsigned char* at) {
   return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

}

std::optional<uint32_t> encryptionRequestCode(uint32_t length, const unsigned char* body, size_t bodyLength) {
   if (length != 8 || bodyLength < 4) return std::nullopt;
   uint32_t code = readWord(body);
   if (code != sslRequestCode && code != gssEncRequestCode) return std::nullopt;
   return code;
}

std::optional<CancelInfo> parseCancelRequest(uint32_t length, const unsigned char* body, size_t bodyLength) {
   if (length != 16 || bodyLength < 12 || readWord(body) != cancelRequestCode) return std::nullopt;
   return CancelInfo{readWord(body + 4), readWord(body + 8)};
}

bool parseStartupMessage(uint32_t length, const unsigned char* body, size_t bodyLength, std::string& user,
   StartupParameters& parameters) {
   if (length < 8 || bodyLength < 4 || readWord(body) != protocolVersion3) return false;
   const char* at = reinterpret_cast<const char*>(body) + 4;
   const char* end = reinterpret_cast<const char*>(body) + bodyLength;
   bool userSeen = false;
   // A string runs to its zero byte, which must lie inside the packet.
   auto readString = [&](std::string& out) {
      const void* zero = std::memchr(at, 0, static_cast<size_t>(end - at));
      if (!zero) return false;
      out.assign(at, static_cast<const char*>(zero));
      at = static_cast<const char*>(zero) + 1;
      return true;
   };
   while (at < end && *at != 0) {
      std::string name, value;
      if (!readString(name) || !readString(value)) return false;
      if (name == "user") {
         if (userSeen) return false;
         userSeen = true;
         user = std::move(value);
      } else {
         parameters.emplace_back(std::move(name), std::move(value));
      }
   }
   // The zero byte that ends the list is the packet's last byte.
   return at + 1 == end && userSeen;
}

}
