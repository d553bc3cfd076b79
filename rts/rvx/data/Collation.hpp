// The collations that string types hash and compare their values with, by name. Only the binary
// collation exists: extracts' locale collations order text but provide neither hash nor compare.
#pragma once

#include <cstdint>
#include <string>

namespace norda::rvx {

class typed_value;

class collation {
   public:
   virtual ~collation();
   // Both refuse null values with RVX_InvalidArgument (40652 and 40030).
   virtual uint32_t hash(const typed_value& value) const = 0;
   virtual int32_t compare(const typed_value& a, const typed_value& b) const = 0;

   // The collation of name; RVX_RangeError 40662 for a name without one.
   static const collation* resolve(const std::u16string& name);
};

}
