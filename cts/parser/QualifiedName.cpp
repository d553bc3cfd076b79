// The display form of qualified names in messages.
#include "cts/parser/QualifiedName.hpp"

#include "infra/util/RuntimeException.hpp"

namespace norda {

namespace {

// Joins the non-empty parts of a name into message text, quoted by appendQuoted or plain. A dot is
// added only when the output already holds something, so an absent database or schema leaves no
// stray dot.
void appendQuoted(std::string& out, const std::string& part) {
   if (!out.empty()) out += '.';
   out += '"';
   for (char c : part) {
      if (c == '"') out += '"';
      out += c;
   }
   out += '"';
}

}

std::string QualifiedName::toString() const {
   std::string out;
   for (const std::string* part : {&database, &schema, &name})
      if (!part->empty()) appendQuoted(out, *part);
   return out;
}

void QualifiedName::throwUnknownSchema() const {
   // The name is left empty so that toString skips it: database d and schema s give "d"."s".
   RuntimeException::throwSchemaDoesNotExistException(QualifiedName(database, schema, {}, nullptr, nullptr).toString());
}

std::string QualifiedName::toPlainString() const {
   std::string out;
   for (const std::string* part : {&database, &schema, &name}) {
      if (part->empty()) continue;
      if (!out.empty()) out += '.';
      out += *part;
   }
   return out;
}

}
