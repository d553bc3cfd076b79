// Parsing of the allow-list text and the range test.
#include "infra/net/Whitelist.hpp"

#include <boost/asio/ip/address.hpp>

#include <stdexcept>
#include <string_view>
#include <vector>

namespace norda {

namespace {

struct Range {
   boost::asio::ip::address from;
   boost::asio::ip::address to;
};

// A list of pieces between separators, the empty ones included.
std::vector<std::string> splitAll(const std::string& text, char separator) {
   std::vector<std::string> pieces(1);
   for (char c : text) {
      if (c == separator)
         pieces.emplace_back();
      else
         pieces.back().push_back(c);
   }
   return pieces;
}

boost::asio::ip::address parseAddress(const std::string& written) {
   std::string text = written;
   if (text.size() > 6 && text.compare(0, 7, "::ffff:") == 0) text.erase(0, 7);
   boost::system::error_code error;
   boost::asio::ip::address address = boost::asio::ip::make_address_v6(text, error);
   if (error) address = boost::asio::ip::make_address_v4(text, error);
   if (error) {
      std::string message = "whitelist: could not parse " + written;
      if (!written.empty() && written.find(':') != std::string::npos) message += ". Does your Operating System support IPv6?";
      throw std::invalid_argument(message);
   }
   if (address.is_v6() && address.to_v6().is_unspecified()) throw std::invalid_argument("whitelist: undefined ip address");
   return address;
}

}

class Whitelist::Whitelist_Impl {
   public:
   virtual ~Whitelist_Impl() = default;
   std::vector<Range> ranges;
};

Whitelist::Whitelist(const std::string& text) : impl(std::make_unique<Whitelist_Impl>()) {
   for (const std::string& piece : splitAll(text, ',')) {
      if (piece.empty()) continue;
      std::vector<std::string> parts = splitAll(piece, '-');
      if (parts.size() > 2)
         throw std::invalid_argument("whitelist: malformed ip range, should be '<addr>' or '<from_addr>-<to_addr>'");
      boost::asio::ip::address from = parseAddress(parts.front());
      boost::asio::ip::address to = parts.size() == 2 ? parseAddress(parts.back()) : from;
      impl->ranges.push_back({from, to});
   }
}

Whitelist::~Whitelist() = default;

bool Whitelist::isAllowed(const std::string& text) const {
   boost::asio::ip::address address = parseAddress(text);
   for (const Range& range : impl->ranges)
      if (!(address < range.from) && !(range.to < address)) return true;
   return false;
}

}
