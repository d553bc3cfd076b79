// Classifying, checking, showing and hashing database identifiers.
#include "rts/cluster/DatabaseId.hpp"

#include "infra/util/HashWords.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <string_view>

namespace norda {

namespace {

// Splits a text into ownership and name, checks the name's characters, and derives the message
// form, log object and hash from the resulting fields. The constructor does all the parsing and
// checking, so the other methods work on a finished identifier. Parsing and printing share the
// same prefixes, which keeps the two in step.
constexpr const char* modulePath = "norda/rts/cluster/DatabaseId";

// The prefixes are built once, on the first call, and live until the process ends, so returning a
// reference is fine.
const std::string& prefixOf(DatabaseId::Ownership ownership) {
   static const std::string owned = std::string(ownershipText(DatabaseId::Ownership::Owned)) + ":";
   static const std::string unowned = std::string(ownershipText(DatabaseId::Ownership::Unowned)) + ":";
   return ownership == DatabaseId::Ownership::Owned ? owned : unowned;
}

// A text shorter than the prefix compares unequal rather than throwing, because compare clamps the
// length to what is there.
bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

bool isAsciiAlphanumeric(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isAllowedInLocalName(unsigned char c) { return isAsciiAlphanumeric(c) || c == '-' || c == '_' || c == '{' || c == '}'; }

bool isAllowedInClusterName(unsigned char c) { return isAsciiAlphanumeric(c) || c == '-'; }

// True for an empty text. Bytes of non-ASCII UTF-8 characters are 0x80 or above and fall in none
// of the accepted ranges.
template <typename Allowed>
bool containsOnly(const std::string& text, Allowed allowed) {
   for (char c : text)
      if (!allowed(static_cast<unsigned char>(c))) return false;
   return true;
}

// Doubles each quote inside the text, so a"b becomes "a""b" and the end of the name stays
// recognizable.
void appendQuoted(std::string& out, std::string_view text) {
   out += '"';
   for (char c : text) {
      if (c == '"') out += '"';
      out += c;
   }
   out += '"';
}

}

const char* ownershipText(DatabaseId::Ownership ownership) {
   return ownership == DatabaseId::Ownership::Owned ? "norda.db" : "norda.file";
}

DatabaseId::DatabaseId(std::string text, std::optional<std::string> workspace) : workspace(std::move(workspace)) {
   const std::string& ownedPrefix = prefixOf(Ownership::Owned);
   const std::string& unownedPrefix = prefixOf(Ownership::Unowned);
   // An explicit prefix wins over the default below, and only one is removed:
   // "norda.db:norda.file:x" leaves "norda.file:x", which the checks then refuse for its colon and
   // dot.
   if (startsWith(text, ownedPrefix)) {
      ownership = Ownership::Owned;
      name = text.substr(ownedPrefix.size());
   } else if (startsWith(text, unownedPrefix)) {
      name = text.substr(unownedPrefix.size());
   } else {
      // Without a prefix the workspace decides: "sales" is an owned name inside a workspace and a
      // file path outside one.
      ownership = this->workspace ? Ownership::Owned : Ownership::Unowned;
      name = std::move(text);
   }

   if (this->workspace) {
      if (ownership != Ownership::Owned)
         throw RuntimeException(makeSqlstate("42P12"), LocalizedString(modulePath, "Local Databases cannot be unowned."));
      if (!containsOnly(name, isAllowedInLocalName))
         throw RuntimeException(makeSqlstate("42602"), LocalizedString(modulePath,
            "Owned local database {0} contains unsupported characters. Only alphanumeric ASCII characters, '-', '_', '{{', '}' are allowed",
            toString()));
   } else if (ownership == Ownership::Owned && !containsOnly(name, isAllowedInClusterName)) {
      // Unowned names skip the character checks, since a path needs slashes and dots. By now all
      // fields are set, so toString can be used in the message.
      throw RuntimeException(makeSqlstate("42602"), LocalizedString(modulePath,
         "Owned database {0} contains unsupported characters. Only alphanumeric ASCII characters and '-' are allowed", toString()));
   }
}

std::string DatabaseId::toString() const {
   std::string out;
   appendQuoted(out, prefixOf(ownership) + name);
   if (workspace) {
      out += "(workspace ";
      appendQuoted(out, *workspace);
      out += ')';
   }
   return out;
}

void DatabaseId::writeTo(logging::Log& log) const {
   if (!log.active) return;
   logging::beginObject(log);
   if (workspace) {
      log.writer().objectEntry("workspace");
      log.writer().stringValue(*workspace);
   }
   log.writer().objectEntry("name");
   log.writer().stringValue(name);
   log.writer().objectEntry("ownership");
   log.writer().stringValue(ownershipText(ownership));
   logging::endObject(log);
}

// Leaves the ownership out because equality ignores it, and equal identifiers must hash alike.
uint64_t DatabaseId::hash() const noexcept {
   constexpr uint64_t fnvOffset = 0xcbf29ce484222325ull;
   uint64_t workspacePart = workspace ? ((fnvOffset ^ 1) * 0x5bb2546505afe82full) ^ hashBytes(workspace->data(), workspace->size(), 0)
                                      : fnvOffset * 0x100000001b3ull;
   // Multiplying the workspace part keeps the two roles apart: name "a" in workspace "b" does not
   // simply mirror name "b" in workspace "a".
   return hashBytes(name.data(), name.size(), 0) ^ (workspacePart * 0xc6a4a7935bd1e995ull);
}

}
