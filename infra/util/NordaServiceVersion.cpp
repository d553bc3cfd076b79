// Parsing, printing and the JSON form of service versions.
#include "infra/util/NordaServiceVersion.hpp"

#include "infra/util/JSONMapping.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <vector>

namespace norda {

namespace {
// Converts service versions between text, JSON and a pair of numbers, and checks them against the
// supported range. Parsing and reading JSON check only the form, so a caller that needs a
// supported version must pass the result through requireSupported. Malformed text and unsupported
// versions raise the same SQL state and differ only in their message.
constexpr const char* modulePath = "norda/infra/NordaServiceVersion";
}

// Both bounds are inclusive, so with these values 0.0 is the only version accepted.
const NordaServiceVersion NordaServiceVersion::minSupported{0, 0};
const NordaServiceVersion NordaServiceVersion::maxSupported{0, 0};

// "3" gives 3.0 and "3.1.0" gives 3.1, while "3.1.2" is refused because of its third number.
// Leading zeros are accepted.
NordaServiceVersion NordaServiceVersion::parse(std::string_view text) {
   auto invalid = [] {
      return RuntimeException(makeSqlstate("0AS02"),
         LocalizedString(modulePath, "`norda_service_version` is invalid: Only numeric characters and `.` are allowed"));
   };
   std::vector<uint32_t> components;
   size_t at = 0;
   for (;;) {
      // Every component holds at least one digit: an empty text, a leading, doubled or trailing '.' is invalid.
      size_t start = at;
      uint64_t value = 0;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
         value = value * 10 + static_cast<uint64_t>(text[at++] - '0');
         // Checked after every digit, so value is at most 4294967295 before the next
         // multiplication by 10 and cannot overflow 64 bits.
         if (value > 0xFFFFFFFFull) throw invalid();
      }
      if (at == start) throw invalid();
      components.push_back(static_cast<uint32_t>(value));
      if (at == text.size()) break;
      // After a trailing '.' the loop runs once more, finds no digit and throws.
      if (text[at++] != '.') throw invalid();
   }
   for (size_t i = 2; i < components.size(); ++i)
      if (components[i] != 0)
         throw RuntimeException(makeSqlstate("0AS02"),
            LocalizedString(modulePath, "Unsupported `norda_service_version`. Only two digit versions are known."));
   // The loop stores a component before it can end, so the first one exists.
   return {components[0], components.size() > 1 ? components[1] : 0};
}

NordaServiceVersion NordaServiceVersion::requireSupported(NordaServiceVersion version) {
   if (version < minSupported || maxSupported < version)
      throw RuntimeException(makeSqlstate("0AS02"),
         LocalizedString(modulePath, "Unsupported `norda_service_version`. Version number not in range"));
   return version;
}

std::string NordaServiceVersion::toString() const { return std::to_string(majorVersion) + "." + std::to_string(minorVersion); }

namespace json {

// Fills a local first, so value keeps its old content if reading throws.
void ValueIO<NordaServiceVersion>::input(IO& io, NordaServiceVersion& value) {
   io.expectObject();
   io.enterObject();
   NordaServiceVersion read;
   io.uint32Member("majorVersion", read.majorVersion);
   io.uint32Member("minorVersion", read.minorVersion);
   io.leaveObject();
   value = read;
}

void ValueIO<NordaServiceVersion>::output(IO& io, const NordaServiceVersion& value) {
   JSONWriter::State state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   // The member calls are the ones that fill their argument in input, so they get a copy instead
   // of the const value.
   NordaServiceVersion written = value;
   io.uint32Member("majorVersion", written.majorVersion);
   io.uint32Member("minorVersion", written.minorVersion);
   io.getWriter().endObject(state);
}

}

}
