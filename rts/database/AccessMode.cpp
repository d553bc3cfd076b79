// Names of the database access modes.
#include "rts/database/AccessMode.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

namespace {
// Translates between the two access modes and their lower-case names; parseAccessMode accepts
// exactly what toString returns, so a name survives the round trip.
constexpr const char* modulePath = "norda/rts/database/AccessMode";
}

DatabaseAccessMode parseAccessMode(std::string_view text) {
   if (text == "readwrite") return DatabaseAccessMode::ReadWrite;
   if (text == "readonly") return DatabaseAccessMode::ReadOnly;
   throw RuntimeException(makeSqlstate("42602"), LocalizedString(modulePath, "`{0}` is not a valid access mode.", text));
}

std::string toString(DatabaseAccessMode mode) {
   // Only ReadOnly is tested, so a value outside the enum also yields "readwrite".
   return mode == DatabaseAccessMode::ReadOnly ? "readonly" : "readwrite";
}

}
