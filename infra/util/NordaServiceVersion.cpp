// Parsing, printing and the JSON form of service versions.
#include "infra/util/NordaServiceVersion.hpp"

#include "infra/util/JSONMapping.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <vector>

namespace norda {

namespace {
constexpr const char* modulePath = "norda/infra/NordaServiceVersion";
}

NordaServiceVersion NordaServiceVersion::parse(std::string_view text) {
   std::vector<uint64_t> numbers;
   bool inNumber = false;
   for (char c : text) {
      if (c == '.') {
         inNumber = false;
         continue;
      }
      if (c < '0' || c > '9') {
         numbers.clear();
         break;
      }
      if (!inNumber) numbers.push_back(0);
      inNumber = true;
      // Saturates above 32 bits: such a number is refused below anyway.
      uint64_t& number = numbers.back();
      number = number > 0xFFFFFFFFull ? number : number * 10 + static_cast<uint64_t>(c - '0');
   }
   if (numbers.empty())
      throw RuntimeException(makeSqlstate("22023"),
         LocalizedString(modulePath, "`norda_service_version` is invalid: Only numeric characters and `.` are allowed"));
   for (size_t i = 2; i < numbers.size(); ++i)
      if (numbers[i] != 0)
         throw RuntimeException(makeSqlstate("0AS02"),
            LocalizedString(modulePath, "Unsupported `norda_service_version`. Only two digit versions are known."));
   uint64_t major = numbers[0], minor = numbers.size() > 1 ? numbers[1] : 0;
   if (major > 0xFFFFFFFFull || minor > 0xFFFFFFFFull)
      throw RuntimeException(makeSqlstate("0AS02"),
         LocalizedString(modulePath, "Unsupported `norda_service_version`. Version number not in range"));
   return {static_cast<uint32_t>(major), static_cast<uint32_t>(minor)};
}

std::string NordaServiceVersion::toString() const { return std::to_string(major) + "." + std::to_string(minor); }

namespace json {

void ValueIO<NordaServiceVersion>::input(IO& io, NordaServiceVersion& value) {
   io.expectObject();
   io.enterObject();
   int64_t major = 0, minor = 0;
   io.field("majorVersion", major);
   io.field("minorVersion", minor);
   io.leaveObject();
   value = {static_cast<uint32_t>(major), static_cast<uint32_t>(minor)};
}

void ValueIO<NordaServiceVersion>::output(IO& io, const NordaServiceVersion& value) {
   JSONDocWriter& writer = io.getWriter();
   JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
   writer.objectEntry("majorVersion");
   writer.uintValue(value.major);
   writer.objectEntry("minorVersion");
   writer.uintValue(value.minor);
   writer.endObject(state);
}

}

}
