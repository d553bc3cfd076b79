// Isolation level names and the notice of SERIALIZABLE requests.
#include "rts/runtime/session/TransactionIsolation.hpp"

#include "infra/util/StringHelpers.hpp"

#include <string>

namespace norda {

// Trims blanks, tabs and line breaks from both ends of a level's name, lower-cases the rest and
// compares it whole; also builds the notice for SERIALIZABLE.
std::optional<IsolationLevel> parseIsolationLevel(std::string_view text) {
   const std::string_view spaces = " \t\n\r";
   const size_t first = text.find_first_not_of(spaces);
   // Empty or all-blank text ends here, so find_last_not_of below is sure to find a character.
   if (first == std::string_view::npos) return std::nullopt;
   // " Read Committed " has first 1 and last 14, which gives 14 characters. Inner spaces stay, so
   // two between the words match no level.
   const std::string level = toLower(std::string(text.substr(first, text.find_last_not_of(spaces) - first + 1)));
   if (level == "serializable") return IsolationLevel::Serializable;
   if (level == "repeatable read") return IsolationLevel::RepeatableRead;
   if (level == "read committed") return IsolationLevel::ReadCommitted;
   if (level == "read uncommitted") return IsolationLevel::ReadUncommitted;
   return std::nullopt;
}

LocalizedString serializableRunsAsRepeatableRead() {
   return LocalizedString("norda/rts/runtime/Session",
      "SERIALIZABLE is not available: the transaction runs as REPEATABLE READ, which does not detect write skew "
      "between concurrent transactions");
}

}
