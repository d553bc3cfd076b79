// Reading and writing the collation of an expression in plans.
#include "cts/algebra/CollationMember.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONNode.hpp"
#include "rts/runtime/string/CollationDescription.hpp"
#include "rts/runtime/locale/Collator.hpp"

namespace norda::algebra {

// Translates an expression's collation to and from the "collate" entry of a plan. The writers emit
// either the collator's name or a JSON null, and readCollation looks the entry up in the current
// object and leaves its interpretation to collationOf, the inverse of nameOfCollation.
std::string nameOfCollation(const Collator& collation) { return StringRuntime::CollationDescription(collation).toString(true); }

void writeCollationIfSet(json::IO& io, const Collator* collation) {
   if (collation) writeCollation(io, collation);
}

void writeCollation(json::IO& io, const Collator* collation) {
   io.getWriter().objectEntry("collate");
   if (collation)
      io.getWriter().stringValue(nameOfCollation(*collation));
   else
      io.getWriter().nullValue();
}

const Collator* readCollation(json::IO& io, bool required) {
   io.noteKey("collate");
   const JSONNode* collate = io.current().tryFindChild("collate");
   if (!collate) {
      if (required) io.throwMissingKey("collate");
      return nullptr;
   }
   return collationOf(*collate);
}

const Collator* collationOf(const JSONNode& node) {
   if (node.type == JSONNode::Null) return nullptr;
   const Collator* found = nullptr;
   // The tests run in this order because node.value is a name only in a string node. A successful
   // check that leaves found null is refused too, so a null result can only mean a JSON null.
   if (node.type != JSONNode::String || !StringRuntime::checkCollation(node.value, found) || !found) throw JSONException(LocalizedString("norda/cts/algebra/Expression", "invalid collation name {0}", node.asString()));
   return found;
}

}
