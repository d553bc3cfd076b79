// The collations that string types hash and compare their values with, by name: the binary one of
// this layer, and those a higher layer finds for other names (the locale collations).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace norda::rvx {

class typed_value;

class collation {
   public:
   virtual ~collation();
   // Both refuse null values with RVX_InvalidArgument (40652 and 40030).
   virtual uint32_t hash(const typed_value& value) const = 0;
   virtual int32_t compare(const typed_value& a, const typed_value& b) const = 0;

   // The collation of name; RVX_RangeError 40662 for a name without one. A name the finder knows
   // is made once and kept for the process.
   static const collation* resolve(const std::u16string& name);

   // Makes the collation of a name other than "binary", or null for a name without one.
   using Finder = std::unique_ptr<collation> (*)(const std::u16string& name);
   // Installs the finder resolve asks; the last one installed is asked.
   static void setFinder(Finder finder);
};

}
