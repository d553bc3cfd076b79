// The geometry and geography type: tokens into a heap of values in the spatial library's serialized
// form, kept as opaque bytes; only the metadata at their head is read.
#pragma once

#include "rts/rvx/data/UsrType.hpp"

namespace norda::rvx {

class spatial final : public usrtype {
   public:
   static void create_spatial(PropertyMap& normalised, const PropertyMap& given);
   // spatial(precision,1), or slob(1) without a precision.
   static std::u16string name_type(const PropertyMap& properties);
   static std::unique_ptr<usrtype> create_type(const PropertyMap& properties);
   static void register_spatial_type();

   explicit spatial(const PropertyMap& properties) : usrtype(properties) {}

   // The rest of the text as raw bytes, at most precision of them.
   std::istream& read(std::istream& in, typed_value& out) const override;
   // The empty WKT form of the value's kind.
   std::ostream& write(std::ostream& os, const typed_value& value) const override;
   bool accepts(const typed_value& value) const override;
   // Accepted values only; everything else is null.
   typed_value& convert(typed_value& out, const typed_value& value) const override;
   // The checksum the value's metadata stores.
   uint32_t hash(const typed_value& value) const override;
};

}
