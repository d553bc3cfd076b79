// The builtin codes with their create functions, and the registration of the type families.
#include "rts/rvx/types/Builtin.hpp"

#include "rts/rvx/data/TypeFactory.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/types/ScalarType.hpp"
#include "rts/rvx/types/SpatialType.hpp"
#include "rts/rvx/types/VarcharType.hpp"

#include <mutex>

namespace norda::rvx {

namespace {

// The description every request for code yields.
PropertyMap builtinProperties(const std::u16string& code, const char16_t* datatype, const char16_t* size) {
   // The code fills both "type" and "builtin", and nothing else of the request is carried over, so
   // extra properties of a request cannot alter the type.
   return {{u"type", code}, {u"factory", u"builtin"}, {u"datatype", datatype}, {u"fixed", u"true"}, {u"size", size},
      {u"builtin", code}};
}

// One signature for every Scalar lets the instantiations stand as plain function pointers in
// SizedMember::create.
template <typename Scalar>
std::unique_ptr<usrtype> make(const std::u16string& code, const char16_t* datatype, const char16_t* size) {
   return std::make_unique<Scalar>(builtinProperties(code, datatype, size));
}

// The codes of one family by size; another code of the family's create function has no type.
struct SizedMember {
   const char16_t* code;
   const char16_t* size;
   std::unique_ptr<usrtype> (*create)(const std::u16string& code, const char16_t* datatype, const char16_t* size);
};

// Finds the request's code in the family's list by linear search and creates that member with its
// own size. For "short" under create_integer it passes over "tiny", then calls make for shorttype
// with size "2".
std::unique_ptr<usrtype> createSized(const PropertyMap& properties, const char16_t* datatype,
   std::initializer_list<SizedMember> members) {
   std::u16string code = builtin::name_type(properties);
   for (const SizedMember& member : members)
      if (code == member.code) return member.create(code, datatype, member.size);
   // Reached when a code is sent to the wrong family, for example "oid" to create_integer.
   throw RVX_RangeError(40687, "typefactory::createtype value");
}

// Ties a code to its family's create function. Codes of one family share the function, which reads
// the code again from the properties to pick the member, so a new sized code needs an entry both
// here and in that function's list.
struct Registration {
   const char16_t* code;
   std::unique_ptr<usrtype> (*create)(const PropertyMap&);
};

// In the order the codes register.
constexpr Registration registrations[] = {{u"bit", &builtin::create_boolean}, {u"tiny", &builtin::create_integer},
   {u"short", &builtin::create_integer}, {u"long", &builtin::create_integer}, {u"bigint", &builtin::create_integer},
   {u"uchr", &builtin::create_index}, {u"usht", &builtin::create_index}, {u"ulng", &builtin::create_index},
   {u"oid", &builtin::create_index}, {u"float", &builtin::create_real}, {u"double", &builtin::create_real},
   {u"date", &builtin::create_date}, {u"datetime", &builtin::create_datetime}, {u"duration", &builtin::create_duration}};

}

builtin::~builtin() = default;

typefactory& builtin::type_factory() {
   return builtinTypeFactory();
}

// The two keys serve the two levels of lookup: "factory" names the family that register_types
// enters in the outer factory, and "builtin" names the code inside it. The types must therefore be
// registered before the first call.
const usrtype* builtin::instance(const std::u16string& code) {
   return usrtype::instance({{u"factory", u"builtin"}, {u"builtin", code}});
}

const PropertyMap& builtin::instance_properties(const std::u16string& code) {
   return instance(code)->properties;
}

// Returns the code unchecked. It serves both as the naming function of every registered code and
// as the source of the code in the create functions, so an unknown code is not noticed here.
std::u16string builtin::name_type(const PropertyMap& properties) {
   const std::u16string* code = findProperty(properties, u"builtin");
   if (!code) throw RVX_RangeError(40660, "builtin::name_type type");
   return *code;
}

// With a single member there is no list to search, so the code is taken as given. Dispatch brings
// only "bit" here. The date, datetime and duration functions work the same way.
std::unique_ptr<usrtype> builtin::create_boolean(const PropertyMap& properties) {
   return make<bittype>(name_type(properties), u"boolean", u"1");
}

std::unique_ptr<usrtype> builtin::create_integer(const PropertyMap& properties) {
   return createSized(properties, u"integer",
      {{u"tiny", u"1", &make<tinytype>}, {u"short", u"2", &make<shorttype>}, {u"long", u"4", &make<longtype>},
         {u"bigint", u"8", &make<biginttype>}});
}

std::unique_ptr<usrtype> builtin::create_index(const PropertyMap& properties) {
   return createSized(properties, u"index",
      {{u"uchr", u"1", &make<uchrtype>}, {u"usht", u"2", &make<ushttype>}, {u"ulng", u"4", &make<ulngtype>},
         {u"oid", u"8", &make<oidtype>}});
}

std::unique_ptr<usrtype> builtin::create_real(const PropertyMap& properties) {
   return createSized(properties, u"real", {{u"float", u"4", &make<floattype>}, {u"double", u"8", &make<doubletype>}});
}

std::unique_ptr<usrtype> builtin::create_date(const PropertyMap& properties) {
   return make<datetype>(name_type(properties), u"date", u"4");
}

std::unique_ptr<usrtype> builtin::create_datetime(const PropertyMap& properties) {
   return make<datetimetype>(name_type(properties), u"datetime", u"8");
}

std::unique_ptr<usrtype> builtin::create_duration(const PropertyMap& properties) {
   return make<durationtype>(name_type(properties), u"duration", u"8");
}

// Together with create_builtin this forwards from the outer factory to the inner one, which then
// dispatches on the code.
std::u16string builtin::name_builtin(const PropertyMap& properties) {
   return type_factory().nametype(properties);
}

std::unique_ptr<usrtype> builtin::create_builtin(const PropertyMap& properties) {
   return type_factory().createtype(properties);
}

void builtin::register_types() {
   usrtype::type_factory().register_type(u"builtin", &builtin::name_builtin, &builtin::create_builtin);
   // The inner factory gets name_type for every code, while the outer one got name_builtin above.
   // Swapping them would make name_builtin call the factory it is registered in.
   for (const Registration& registration : registrations)
      type_factory().register_type(registration.code, &builtin::name_type, registration.create);
}

void InitializeTypeSystem() {
   static std::once_flag once;
   // Concurrent callers wait until the first has finished. If a step throws, the flag stays unset
   // and the next call runs the whole list again from the start.
   std::call_once(once, [] {
      usrtype::register_usr();
      builtin::register_types();
      varchar::register_varchar_type();
      spatial::register_spatial_type();
      usrtype::classify_datatype(u"index");
   });
}

}
