/*
 * Derives a computed column's properties from a table of rules that enter themselves on
 * construction and leave it on destruction. A lookup by operation falls back to one shared default
 * rule, and derive_properties then prefers the builtin map of the result type over the first
 * operand's properties.
 */
#include "rts/rvx/primitives/PrimitiveResult.hpp"

#include "rts/rvx/data/UsrType.hpp"
#include "rts/rvx/primitives/Primitive.hpp"
#include "rts/rvx/types/Builtin.hpp"

#include <unordered_map>

namespace norda::rvx {

namespace {

// A function-local static, so a rule constructed during static initialisation of another source
// file still finds a built map.
std::unordered_map<std::u16string, const primitive_result*>& rules() {
   static std::unordered_map<std::u16string, const primitive_result*> byName;
   return byName;
}

class default_result final : public primitive_result {
   public:
   default_result() : primitive_result(Unnamed{}) {}
};

}

primitive_result::primitive_result(std::u16string ruleName) : name(std::move(ruleName)) {
   rules()[name] = this;
}

primitive_result::primitive_result(Unnamed) {}

primitive_result::~primitive_result() {
   auto found = rules().find(name);
   // The pointer comparison keeps a replaced rule from erasing its successor's entry when it is
   // destroyed.
   if (found != rules().end() && found->second == this) rules().erase(found);
}

std::u16string primitive_result::token_property() const {
   return {};
}

PropertyMap& primitive_result::derive_properties(PropertyMap& out, const primitive& p, const std::vector<PropertyMap>& operands) const {
   out = builtin_type_properties(p.result);
   if (!out.empty() || operands.empty()) return out;
   out = operands.front();
   if (out.empty() || keys.empty()) return out;
   // The kept values are copied out first because out, which findProperty points into, is
   // overwritten by the type's own properties before they are laid back on top.
   PropertyMap kept;
   for (const std::u16string& key : keys)
      if (const std::u16string* value = findProperty(out, key)) kept.emplace(key, *value);
   out = usrtype::instance(out)->properties;
   for (const auto& [key, value] : kept) out[key] = value;
   return out;
}

const primitive_result& primitive_result_registry::find(const std::u16string& op) {
   auto found = rules().find(op);
   if (found != rules().end()) return *found->second;
   // The lookup above has already built the map, so it outlives this static, whose destructor
   // still searches it.
   static const default_result fallback;
   return fallback;
}

PropertyMap builtin_type_properties(const std::u16string& code) {
   static const std::unordered_map<std::u16string, PropertyMap> table = [] {
      InitializeTypeSystem();
      std::unordered_map<std::u16string, PropertyMap> byCode;
      for (const char16_t* builtinCode : {u"bit", u"tiny", u"short", u"long", u"bigint", u"uchr", u"usht", u"ulng", u"oid",
              u"float", u"double", u"date", u"datetime", u"duration"})
         byCode.emplace(builtinCode, builtin::instance_properties(builtinCode));
      return byCode;
   }();
   auto found = table.find(code);
   return found == table.end() ? PropertyMap() : found->second;
}

}
