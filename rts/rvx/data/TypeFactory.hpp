// Registries through which the extract engine names and creates its types from their type properties.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norda::rvx {

class usrtype;

// Numbered text properties that describe a type; numbers are unique and kept ascending.
class typeproperties {
   public:
   // Replaces the value of a number that is present already.
   void set(uint32_t number, std::u16string value);
   // The value of number, or null when it is absent.
   const std::u16string* find(uint32_t number) const;

   private:
   std::vector<std::pair<uint32_t, std::u16string>> entries;
};

// Dispatches on the value of one property number. Written only while the type system registers
// its types once; afterwards any number of threads may name and create types at the same time.
class typefactory {
   public:
   using namefunction = std::function<std::u16string(const typeproperties&)>;
   using createfunction = std::function<std::unique_ptr<usrtype>(const typeproperties&)>;

   explicit typefactory(uint32_t property) : property(property) {}

   // A name registered again gets both functions replaced. Names match code unit by code unit.
   void registertype(const std::u16string& name, namefunction naming, createfunction creating);
   // Both call the function registered for the property's value with all of properties and
   // throw RVX_RangeError when the property is absent (40688 and 40686) or its value is not
   // registered (40689 and 40687).
   std::u16string nametype(const typeproperties& properties) const;
   std::unique_ptr<usrtype> createtype(const typeproperties& properties) const;

   private:
   // The value of the registry's property; RVX_RangeError(code, message) when it is absent.
   const std::u16string& lookup(const typeproperties& properties, int code, const char* message) const;

   uint32_t property;
   std::unordered_map<std::u16string, namefunction> naming;
   std::unordered_map<std::u16string, createfunction> creating;
};

// Property numbers of the two registries.
constexpr uint32_t typeFamilyProperty = 54;
constexpr uint32_t builtinTypeNameProperty = 8;

// The registry of type families; its "builtin" entry forwards to builtinTypeFactory.
typefactory& familyTypeFactory();
// The registry of the built-in types by name.
typefactory& builtinTypeFactory();

}
