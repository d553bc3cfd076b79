// The set-up and tear-down of the record-columnar and sequence file scan, and its format error.
#include "rts/operator/RCFileScan.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <string>

namespace norda {

namespace {

// Builds the per-column state that the record readers fill and generated code reads, and raises
// the format error they share. The constructor makes one Column per schema column and publishes
// their address in columns. throwFormatError makes file bytes printable through showBytes before
// they enter the message.
constexpr const char* modulePath = "rts/operator/RCFileScan";

// Shown bytes are file contents: only printable ASCII goes into the message as it is.
std::string showBytes(std::string_view bytes) {
   static constexpr char digits[] = "0123456789ABCDEF";
   std::string text;
   for (char c : bytes) {
      auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
         text += c;
      } else if (byte == '\\') {
         // Doubled, so that a backslash in the file cannot be confused with the start of an
         // escape: byte 0x0A shows as \x0A, the four characters \x0A as \\x0A.
         text += "\\\\";
      } else {
         text += "\\x";
         text += digits[byte >> 4];
         text += digits[byte & 15];
      }
   }
   return text;
}

}

RCFileScan::RCFileScan(QueryResources& resources, ExternalFormatInput& input, unsigned columnCount, const bool* requested,
                       Consumer consumer)
   : resources(resources), input(input), columns(nullptr), columnStore(RegionAllocator<Column>(&resources.memory)),
     consumer(consumer) {
   columnStore.reserve(columnCount);
   for (unsigned i = 0; i < columnCount; ++i) columnStore.emplace_back(resources.memory, requested[i]);
   // Set only after the store is filled; adding to columnStore later could move the elements and
   // leave this pointer dangling. Without columns it stays null.
   if (!columnStore.empty()) columns = columnStore.data();
}

RCFileScan::~RCFileScan() = default;

void RCFileScan::throwFormatError(const char* message, std::optional<std::string_view> shown, const char* sourceName) {
   LocalizedString inner(modulePath, message);
   if (shown)
      throw RuntimeException(makeSqlstate("22P04"),
                             LocalizedString(modulePath, "{0} ('{1}') file:'{2}'", inner, showBytes(*shown), sourceName));
   throw RuntimeException(makeSqlstate("22P04"), LocalizedString(modulePath, "{0} file:'{1}'", inner, sourceName));
}

}
