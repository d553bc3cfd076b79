// The character-string type: tokens into a heap of strings of one encoding (UTF-8, UTF-16 or UTF-32
// by "scale"), at most "precision" characters, hashed and compared by their collation.
#pragma once

#include "rts/rvx/data/UsrType.hpp"

namespace norda::rvx {

class varchar final : public usrtype {
   public:
   // The normalised "scale", "precision", "size" and "collation" of given into normalised;
   // RVX_InvalidArgument 40691 for a scale other than 1, 2 or 4.
   static void create_varchar(PropertyMap& normalised, const PropertyMap& given);
   // varchar(precision,scale) collate name, or clob(scale) collate name without a precision.
   static std::u16string name_type(const PropertyMap& properties);
   static std::unique_ptr<usrtype> create_type(const PropertyMap& properties);
   // Registers the "varchar" family.
   static void register_varchar_type();

   explicit varchar(const PropertyMap& properties);

   std::istream& read(std::istream& in, typed_value& out) const override;
   std::ostream& write(std::ostream& os, const typed_value& value) const override;
   bool accepts(const typed_value& value) const override;
   typed_value& convert(typed_value& out, const typed_value& value) const override;
   uint32_t hash(const typed_value& value) const override;
   int32_t compare(const typed_value& a, const typed_value& b) const override;
};

}
