// Type properties and the two type-factory registries of the extract engine.
#include "rts/rvx/data/TypeFactory.hpp"

#include "rts/rvx/data/TypedValue.hpp"

namespace norda::rvx {

// Both maps are filled under the same value, so a value that nametype finds is also found by
// createtype.
void typefactory::register_type(const std::u16string& name, namefunction namingFunction, createfunction creatingFunction) {
   naming[name] = std::move(namingFunction);
   creating[name] = std::move(creatingFunction);
}

// The code and message come from the caller, so an absent key tells whether naming or creation
// asked for it.
const std::u16string& typefactory::lookup(const PropertyMap& properties, int code, const char* message) const {
   const std::u16string* value = findProperty(properties, key);
   if (!value) throw RVX_RangeError(code, message);
   return *value;
}

std::u16string typefactory::nametype(const PropertyMap& properties) const {
   auto found = naming.find(lookup(properties, 40688, "typefactory::nametype key"));
   if (found == naming.end()) throw RVX_RangeError(40689, "typefactory::nametype value");
   return found->second(properties);
}

std::unique_ptr<usrtype> typefactory::createtype(const PropertyMap& properties) const {
   auto found = creating.find(lookup(properties, 40686, "typefactory::createtype key"));
   if (found == creating.end()) throw RVX_RangeError(40687, "typefactory::createtype value");
   return found->second(properties);
}

typefactory& builtinTypeFactory() {
   // Built on the first call, so code that registers types during start-up finds it ready whatever
   // the order.
   static typefactory factory(builtinTypeNameProperty);
   return factory;
}

typefactory& familyTypeFactory() {
   // The lambda adds the builtin entry before the initialisation ends, so no caller sees the
   // registry without it.
   static typefactory factory = [] {
      typefactory family(typeFamilyProperty);
      // Two steps of dispatch: the family registry reads the property "factory", and the value
      // "builtin" leads on to the other registry, which reads the property "builtin" from the same
      // map.
      family.register_type(
         u"builtin", [](const PropertyMap& properties) { return builtinTypeFactory().nametype(properties); },
         [](const PropertyMap& properties) { return builtinTypeFactory().createtype(properties); });
      return family;
   }();
   return factory;
}

}
