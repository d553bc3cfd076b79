// The rules by which the column an operation computes gets its properties, registered by operation,
// and the builtin types' property maps by type code.
#pragma once

#include "rts/rvx/data/PropertyMap.hpp"

#include <string>
#include <vector>

namespace norda::rvx {

class primitive;

class primitive_result {
   public:
   // Enters the rule under name; a later rule of the same name replaces it.
   explicit primitive_result(std::u16string name);
   primitive_result(const primitive_result&) = delete;
   primitive_result& operator=(const primitive_result&) = delete;
   virtual ~primitive_result();

   // The property under which compressed operands may be matched by their token type; empty for none.
   virtual std::u16string token_property() const;
   // A builtin result type decides every property; otherwise the first operand's, narrowed to the
   // rule's keys over its type's own properties when the rule has keys.
   virtual PropertyMap& derive_properties(PropertyMap& out, const primitive& p, const std::vector<PropertyMap>& operands) const;

   const std::u16string name;
   // Properties the result carries over from the first operand.
   std::vector<std::u16string> keys;

   protected:
   // The registry's default rule, entered under no name.
   struct Unnamed {};
   explicit primitive_result(Unnamed);
};

// The rule of "eq": operands sharing one dictionary compare by token under "distinct".
class eq_result final : public primitive_result {
   public:
   eq_result() : primitive_result(u"eq") {}
   std::u16string token_property() const override { return u"distinct"; }
};

class primitive_result_registry {
   public:
   // The rule entered under op, or the default rule.
   static const primitive_result& find(const std::u16string& op);
};

// A copy of the property map of the builtin type of code; empty for any other code.
PropertyMap builtin_type_properties(const std::u16string& code);

}
