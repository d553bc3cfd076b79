// Collation derivation: how the collations of operands combine, and the check that a consumer of
// a collation makes before it uses one.
#include "cts/semana/CollateInfo.hpp"

#include "cts/infra/Column.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

namespace norda {

namespace {

constexpr const char* collateInfoModule = "norda/cts/semana/CollateInfo";

}

// Matches without regard to ASCII case, so "POSIX" equals "posix". The names in the list must stay
// lower case, because only the argument is folded.
bool CollateInfo::isByteWise(std::string_view name) {
   for (std::string_view byteWise : {"default", "c", "posix", "binary"}) {
      // Equal lengths keep the index into byteWise in range in the loop below.
      if (name.size() != byteWise.size()) continue;
      bool equal = true;
      for (size_t i = 0; i < name.size() && equal; ++i) equal = (name[i] >= 'A' && name[i] <= 'Z' ? name[i] - 'A' + 'a' : name[i]) == byteWise[i];
      if (equal) return true;
   }
   return false;
}

// A column's collation is only Implicit, so a COLLATE clause in an expression can override it in
// merge. A column without one yields a default-constructed CollateInfo.
CollateInfo CollateInfo::fromColumnDefinition(const Column& column) {
   if (column.collate.empty()) return {};
   return {column.collate, Derivation::Implicit};
}

// Validates the COLLATE of a column definition and returns the normalized name, "en_US" for
// "en-US". Stricter than collationNamed: any qualifier is refused, even pg_catalog, and an unknown
// name raises 42601 instead of 42704.
std::string CollateInfo::ofColumnDefinition(const sqlparser::Node& nameList, const Type& type, std::string_view typeText) {
   QualifiedName collation = ASTHelper::getQualifiedNameFromList(&nameList, ASTHelper::NameKind::Qualified);
   if (!collation.database.empty() || !collation.schema.empty())
      ASTHelper::throwFeatureNotSupported(LocalizedString(collateInfoModule, "qualified COLLATE names are not supported yet"));
   if (!type.isString())
      throw RuntimeException(makeSqlstate("42601"), LocalizedString(collateInfoModule, "COLLATE not supported for data type '{0}'", std::string(typeText)));
   std::string normalized = normalizedName(collation.name);
   const Collator* collator = nullptr;
   // Byte-wise names are accepted without asking the collators.
   if (!isByteWise(normalized) && !StringRuntime::checkCollation(normalized, collator))
      throw RuntimeException(makeSqlstate("42601"), LocalizedString(collateInfoModule, "unknown collation {0}", collation.toString()));
   return normalized;
}

// Folds other into this object and may move its string away, so other must not be read afterwards.
// The stronger derivation wins, in the order None, Implicit, ImplicitConflict, Explicit,
// ExplicitConflict; two different names of equal strength become the matching conflict. Columns in
// "de" and "en_US" give ImplicitConflict, merging an explicit "C" then settles on "C", and a
// further explicit "de" gives ExplicitConflict. Nothing is thrown here; the error waits for
// checkUnambiguous.
void CollateInfo::merge(CollateInfo&& other) {
   auto take = [&](Derivation taken) {
      collation = std::move(other.collation);
      derivation = taken;
   };
   switch (derivation) {
      case Derivation::None: take(other.derivation); return;
      // An explicit collation resolves a conflict between columns, but a further implicit one does
      // not, even if it repeats one of the conflicting names.
      case Derivation::ImplicitConflict:
         if (other.derivation == Derivation::ExplicitConflict) derivation = Derivation::ExplicitConflict;
         else if (other.derivation == Derivation::Explicit) take(Derivation::Explicit);
         return;
      // Final within merge: no further operand can resolve two contradicting COLLATE clauses.
      case Derivation::ExplicitConflict: return;
      case Derivation::Implicit:
         switch (other.derivation) {
            case Derivation::ImplicitConflict:
            case Derivation::ExplicitConflict:
            case Derivation::Explicit: take(other.derivation); return;
            case Derivation::Implicit:
               // Names are compared as text, case included, so both sides should already be
               // normalized.
               if (collation != other.collation) {
                  derivation = Derivation::ImplicitConflict;
                  collation.clear();
               }
               return;
            default: return;
         }
      case Derivation::Explicit:
         if (other.derivation == Derivation::ExplicitConflict) {
            take(Derivation::ExplicitConflict);
         } else if (other.derivation == Derivation::Explicit && collation != other.collation) {
            derivation = Derivation::ExplicitConflict;
            collation.clear();
         }
         return;
   }
}

// Called when a collation is really needed, so an expression with conflicting operands fails only
// if something depends on its collation.
void CollateInfo::checkUnambiguous(const sqlparser::Node* node, const sqlparser::Node* statement) const {
   if (derivation != Derivation::ImplicitConflict && derivation != Derivation::ExplicitConflict) return;
   LocalizedString message(collateInfoModule, "collation mismatch, use COLLATE statements to resolve");
   // Positions are attached only if node has a text range that lies inside the statement;
   // otherwise the same error is raised without them.
   if (node && statement && node->begin && node->end && node->begin >= statement->begin && node->end <= statement->end)
      throw RuntimeException(makeSqlstate("42P21"), std::move(message), {statement->begin, statement->end, node->begin, node->end});
   throw RuntimeException(makeSqlstate("42P21"), std::move(message));
}

// A null result means comparing bytes, so callers must handle it as a valid answer. The conflict
// check comes first because a conflict has no single name to look up.
const Collator* CollateInfo::getCollator(const sqlparser::Node* node, const sqlparser::Node* statement) const {
   checkUnambiguous(node, statement);
   if (derivation == Derivation::None || isByteWise(collation)) return nullptr;
   return StringRuntime::getCollationInfo(collation);
}

// Replaces only hyphens and keeps case: "de-CI-AI" becomes "de_CI_AI". Column definitions and
// COLLATE clauses both pass through here, so "en-US" and "en_US" do not conflict in merge.
std::string CollateInfo::normalizedName(std::string_view name) {
   std::string normalized(name);
   for (char& c : normalized)
      if (c == '-') c = '_';
   return normalized;
}

}
