// Reading the dump writer's numbers as stream extraction does, and deriving the full dump's path.
#include "tools/faultdumper/Arguments.hpp"

namespace norda::faultdumper {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}

// The digit loop runs on after an overflow, so the whole text is still checked: "99999999999x"
// gives nothing, not the maximum.
std::optional<uint64_t> parseUnsignedDecimal(std::string_view text, unsigned bits) {
   // Shifting a 64-bit value by 64 is undefined, so the full width has its own case.
   const uint64_t maximum = bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
   size_t position = 0;
   while (position < text.size() && isSpace(text[position])) ++position;
   bool negative = false;
   if (position < text.size() && (text[position] == '+' || text[position] == '-')) negative = text[position++] == '-';
   // Empty text, only white space or a lone sign ends here.
   if (position == text.size()) return std::nullopt;
   uint64_t value = 0;
   bool tooLarge = false;
   for (; position < text.size(); ++position) {
      char c = text[position];
      if (c < '0' || c > '9') return std::nullopt;
      uint64_t digit = static_cast<uint64_t>(c - '0');
      // Tests value * 10 + digit > maximum without overflowing. For 32 bits and value 429496729,
      // digit 5 still fits (4294967295), while digit 6 lowers the limit to 429496728 and is too
      // large.
      if (value > (maximum - digit) / 10) tooLarge = true;
      else value = value * 10 + digit;
   }
   // Comes before the sign is applied, so a too large negative number gives the maximum as well.
   if (tooLarge) return maximum;
   // With 32 bits, "-1" gives 4294967295.
   return negative ? (0 - value) & maximum : value;
}

// Reads argv[1] to argv[5] without a count, so the caller must have made sure that they exist.
DumpArguments readArguments(const char* const* argv, std::ostream& errors) {
   auto number = [&](const char* text, unsigned bits) {
      auto value = parseUnsignedDecimal(text, bits);
      if (!value) {
         errors << "Invalid parameter " << text << '\n';
         throw ArgumentException("Invalid parameter!");
      }
      return *value;
   };
   DumpArguments arguments;
   arguments.processId = static_cast<uint32_t>(number(argv[1], 32));
   arguments.threadId = static_cast<uint32_t>(number(argv[2], 32));
   arguments.exceptionCode = static_cast<uint32_t>(number(argv[3], 32));
   arguments.exceptionPointers = number(argv[4], 64);
   arguments.outputFile = argv[5];
   return arguments;
}

std::string fullDumpPath(std::string_view shortDumpPath) {
   auto slash = shortDumpPath.rfind('/');
   std::string_view name = slash == std::string_view::npos ? shortDumpPath : shortDumpPath.substr(slash + 1);
   // The parent keeps its slash here so that "/crash.dmp" stays in the root; the loop below stops
   // at one character for the same reason.
   std::string_view parent = slash == std::string_view::npos ? std::string_view() : shortDumpPath.substr(0, slash + 1);
   while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
   std::string_view stem = name;
   if (name != "." && name != "..") {
      auto dot = name.rfind('.');
      // A leading dot starts a name, not an extension: ".dmp" gives ".dmp-full.dmp".
      if (dot != std::string_view::npos && dot != 0) stem = name.substr(0, dot);
   }
   std::string path(parent);
   if (!path.empty() && path.back() != '/') path += '/';
   path += stem;
   path += "-full.dmp";
   return path;
}

}
