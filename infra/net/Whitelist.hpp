// The allow-list of client addresses: single addresses and inclusive ranges.
#pragma once

#include <memory>
#include <string>

namespace norda {

// Built once before the network threads start; isAllowed only reads and needs no lock.
class Whitelist {
   public:
   // Comma-separated pieces, each "<addr>" or "<from>-<to>"; empty pieces are skipped and
   // nothing is trimmed. Format errors throw std::invalid_argument.
   explicit Whitelist(const std::string& text);
   virtual ~Whitelist();

   // Whether some range contains the address (IPv4 before IPv6, IPv6 by bytes and then scope).
   // An address that cannot be parsed throws std::invalid_argument.
   bool isAllowed(const std::string& address) const;

   class Whitelist_Impl;

   private:
   std::unique_ptr<Whitelist_Impl> impl;
};

}
