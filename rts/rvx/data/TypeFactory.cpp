// Type properties and the two type-factory registries of the extract engine.
#include "rts/rvx/data/TypeFactory.hpp"

#include "rts/rvx/data/TypedValue.hpp"

#include <algorithm>

namespace norda::rvx {

namespace {

auto byNumber(uint32_t number) {
   return [number](const std::pair<uint32_t, std::u16string>& entry) { return entry.first < number; };
}

}

void typeproperties::set(uint32_t number, std::u16string value) {
   auto at = std::partition_point(entries.begin(), entries.end(), byNumber(number));
   if (at != entries.end() && at->first == number)
      at->second = std::move(value);
   else
      entries.emplace(at, number, std::move(value));
}

const std::u16string* typeproperties::find(uint32_t number) const {
   auto at = std::partition_point(entries.begin(), entries.end(), byNumber(number));
   return at != entries.end() && at->first == number ? &at->second : nullptr;
}

void typefactory::registertype(const std::u16string& name, namefunction namingFunction, createfunction creatingFunction) {
   naming[name] = std::move(namingFunction);
   creating[name] = std::move(creatingFunction);
}

const std::u16string& typefactory::lookup(const typeproperties& properties, int code, const char* message) const {
   const std::u16string* value = properties.find(property);
   if (!value) throw RVX_RangeError(code, message);
   return *value;
}

std::u16string typefactory::nametype(const typeproperties& properties) const {
   auto found = naming.find(lookup(properties, 40688, "typefactory::nametype key"));
   if (found == naming.end()) throw RVX_RangeError(40689, "typefactory::nametype value");
   return found->second(properties);
}

std::unique_ptr<usrtype> typefactory::createtype(const typeproperties& properties) const {
   auto found = creating.find(lookup(properties, 40686, "typefactory::createtype key"));
   if (found == creating.end()) throw RVX_RangeError(40687, "typefactory::createtype value");
   return found->second(properties);
}

typefactory& builtinTypeFactory() {
   static typefactory factory(builtinTypeNameProperty);
   return factory;
}

typefactory& familyTypeFactory() {
   static typefactory factory = [] {
      typefactory family(typeFamilyProperty);
      family.registertype(
         u"builtin", [](const typeproperties& properties) { return builtinTypeFactory().nametype(properties); },
         [](const typeproperties& properties) { return builtinTypeFactory().createtype(properties); });
      return family;
   }();
   return factory;
}

}
