// Registries through which the extract engine names and creates its types from their type properties.
#pragma once

#include "rts/rvx/data/PropertyMap.hpp"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace norda::rvx {

class usrtype;

// Dispatches on the value of one property. Written only while the type system registers its types
// once; afterwards any number of threads may name and create types at the same time.
class typefactory {
   public:
   using namefunction = std::function<std::u16string(const PropertyMap&)>;
   using createfunction = std::function<std::unique_ptr<usrtype>(const PropertyMap&)>;

   explicit typefactory(std::u16string key) : key(std::move(key)) {}

   // A value registered again gets both functions replaced. Values match code unit by code unit.
   void register_type(const std::u16string& value, namefunction naming, createfunction creating);
   // Both call the function registered for the key's value with all of properties and throw
   // RVX_RangeError when the key is absent (40688 and 40686) or its value is not registered (40689
   // and 40687).
   std::u16string nametype(const PropertyMap& properties) const;
   std::unique_ptr<usrtype> createtype(const PropertyMap& properties) const;

   private:
   // The value of the registry's key; RVX_RangeError(code, message) when it is absent.
   const std::u16string& lookup(const PropertyMap& properties, int code, const char* message) const;

   std::u16string key;
   std::unordered_map<std::u16string, namefunction> naming;
   std::unordered_map<std::u16string, createfunction> creating;
};

// The keys of the two registries.
inline constexpr const char16_t* typeFamilyProperty = u"factory";
inline constexpr const char16_t* builtinTypeNameProperty = u"builtin";

// The registry of type families; its "builtin" entry forwards to builtinTypeFactory.
typefactory& familyTypeFactory();
// The registry of the built-in types by code.
typefactory& builtinTypeFactory();

}
