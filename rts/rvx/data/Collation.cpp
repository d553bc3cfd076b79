#include "rts/rvx/data/Collation.hpp"

#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/TypedValue.hpp"

#include <cstring>

namespace norda::rvx {

namespace {

// Bytes, or unsigned 16-bit units for UTF-16 text; the shorter of two equal prefixes first.
class BinaryCollation final : public collation {
   public:
   uint32_t hash(const typed_value& value) const override {
      if (!value.data) throw RVX_InvalidArgument(40652, "BinaryCollation::hash: Null argument");
      return lookup2_hash(value.data, static_cast<uint32_t>(value.length), 0xDEADBEEFu);
   }
   int32_t compare(const typed_value& a, const typed_value& b) const override {
      if (!a.data || !b.data) throw RVX_InvalidArgument(40030, "BinaryCollation::compare: Null argument");
      uint64_t unit = a.type && a.type->width == 2 ? 2 : 1;
      uint64_t common = std::min(a.length, b.length) / unit;
      for (uint64_t i = 0; i < common; ++i) {
         uint32_t x = 0, y = 0;
         std::memcpy(&x, a.data + i * unit, unit);
         std::memcpy(&y, b.data + i * unit, unit);
         if (x != y) return x < y ? -1 : 1;
      }
      if (a.length == b.length) return 0;
      return a.length < b.length ? -1 : 1;
   }
};

}

collation::~collation() = default;

const collation* collation::resolve(const std::u16string& name) {
   static const BinaryCollation binary;
   if (name == u"binary") return &binary;
   throw RVX_RangeError(40662, "collation::resolve: Unknown collation");
}

}
