// The builtin types of the extract engine (booleans, integers, tokens, reals, dates, datetimes and
// durations), how they are named and created, and the one-time registration of the type families.
#pragma once

#include "rts/rvx/data/UsrType.hpp"

#include <memory>
#include <string>

namespace norda::rvx {

class typefactory;

class builtin : public usrtype {
   public:
   using usrtype::usrtype;
   ~builtin() override;

   // Significant digits a string type writes a source value of 8 and of 4 bytes with.
   static constexpr int double_digits = 17;
   static constexpr int float_digits = 9;

   // The factory of the builtin codes, dispatching on "builtin".
   static typefactory& type_factory();
   // The interned type of a builtin code.
   static const usrtype* instance(const std::u16string& code);
   static const PropertyMap& instance_properties(const std::u16string& code);

   // The value of "builtin"; 40660 without one.
   static std::u16string name_type(const PropertyMap& properties);
   static std::unique_ptr<usrtype> create_boolean(const PropertyMap& properties);
   static std::unique_ptr<usrtype> create_integer(const PropertyMap& properties);
   static std::unique_ptr<usrtype> create_index(const PropertyMap& properties);
   static std::unique_ptr<usrtype> create_real(const PropertyMap& properties);
   static std::unique_ptr<usrtype> create_date(const PropertyMap& properties);
   static std::unique_ptr<usrtype> create_datetime(const PropertyMap& properties);
   static std::unique_ptr<usrtype> create_duration(const PropertyMap& properties);
   static std::u16string name_builtin(const PropertyMap& properties);
   static std::unique_ptr<usrtype> create_builtin(const PropertyMap& properties);

   // Registers "builtin" among the families and the fourteen codes in their factory.
   static void register_types();
};

// Registers the type families once per process; runs before the engine requests its first type.
void InitializeTypeSystem();

}
