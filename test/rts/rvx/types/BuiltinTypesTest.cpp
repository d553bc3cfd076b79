// Tests of type creation: the builtin codes, the "usr" family, interning by name and the errors of naming.
#include "rts/rvx/data/TypeFactory.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/types/Builtin.hpp"
#include "rts/rvx/types/ScalarType.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <typeindex>

namespace norda::rvx {
namespace {

// Checks that a request for a type, given as a map of properties, is turned into a name and that
// this name leads to one shared object, also under concurrent first requests. The fixture
// initializes the type system before each test, because the static lookups depend on registered
// factories. Objects are compared by address, since callers hold plain pointers into the cache and
// do not own them. Requests that cannot be named must end in a range error and leave the lookups
// usable.
class BuiltinTypes : public testing::Test {
   protected:
   void SetUp() override { InitializeTypeSystem(); }
};

TEST_F(BuiltinTypes, EveryCodeHasOneObjectOfItsClass) {
   struct Case {
      const char16_t* code;
      std::type_index type;
      const char16_t* datatype;
      const char16_t* size;
   };
   for (const Case& c : {Case{u"bit", typeid(bittype), u"boolean", u"1"}, Case{u"tiny", typeid(tinytype), u"integer", u"1"},
           Case{u"short", typeid(shorttype), u"integer", u"2"}, Case{u"long", typeid(longtype), u"integer", u"4"},
           Case{u"bigint", typeid(biginttype), u"integer", u"8"}, Case{u"uchr", typeid(uchrtype), u"index", u"1"},
           Case{u"usht", typeid(ushttype), u"index", u"2"}, Case{u"ulng", typeid(ulngtype), u"index", u"4"},
           Case{u"oid", typeid(oidtype), u"index", u"8"}, Case{u"float", typeid(floattype), u"real", u"4"},
           Case{u"double", typeid(doubletype), u"real", u"8"}, Case{u"date", typeid(datetype), u"date", u"4"},
           Case{u"datetime", typeid(datetimetype), u"datetime", u"8"},
           Case{u"duration", typeid(durationtype), u"duration", u"8"}}) {
      const usrtype* type = builtin::instance(c.code);
      EXPECT_EQ(type, builtin::instance(c.code));
      EXPECT_EQ(std::type_index(typeid(*type)), c.type);
      EXPECT_EQ(type->properties, (PropertyMap{{u"type", c.code}, {u"factory", u"builtin"}, {u"datatype", c.datatype},
                                     {u"fixed", u"true"}, {u"size", c.size}, {u"builtin", c.code}}));
      EXPECT_TRUE(type->fixed);
      // The sizes are single digits, so the range takes exactly one character; a size such as 16
      // would be cut to its first digit here.
      EXPECT_EQ(type->size, std::stoull(std::string(c.size, c.size + 1)));
   }
}

TEST_F(BuiltinTypes, TypesAreInternedByNameAlone) {
   // The name comes from the builtin code, so the extra key neither makes a second object nor
   // appears among the properties of the shared one.
   const usrtype* withExtra = usrtype::instance({{u"factory", u"builtin"}, {u"builtin", u"long"}, {u"not-null", u"not-null"}});
   EXPECT_EQ(withExtra, builtin::instance(u"long"));
   EXPECT_EQ(findProperty(withExtra->properties, u"not-null"), nullptr);
   // Comparing addresses shows that the properties are a reference into the shared object and not
   // a copy.
   EXPECT_EQ(&builtin::instance_properties(u"long"), &withExtra->properties);
   // The create functions themselves make new objects each time.
   auto first = builtin::create_real({{u"builtin", u"double"}}), second = builtin::create_real({{u"builtin", u"double"}});
   EXPECT_NE(first.get(), second.get());
   EXPECT_NE(first.get(), builtin::instance(u"double"));
   EXPECT_EQ(typeid(*first), typeid(doubletype));
}

TEST_F(BuiltinTypes, UsrFamilyNamesByItsSizeText) {
   const usrtype* blob = usrtype::instance({{u"factory", u"usr"}});
   EXPECT_EQ(typeid(*blob), typeid(usrtype));
   EXPECT_EQ(blob->type, u"blob");
   // Without a size the type is named blob and gets the largest 32-bit number, 4294967295, as its
   // limit.
   EXPECT_EQ(blob->size, 4294967295u);
   EXPECT_FALSE(blob->fixed);
   const usrtype* sixteen = usrtype::instance({{u"factory", u"usr"}, {u"size", u"16"}});
   const usrtype* padded = usrtype::instance({{u"factory", u"usr"}, {u"size", u"016"}});
   EXPECT_EQ(sixteen->type, u"usr(16)");
   EXPECT_EQ(padded->type, u"usr(016)");
   // Both texts parse to 16, but the name keeps the text as given, so equal sizes can still be two
   // distinct types.
   EXPECT_NE(sixteen, padded);
   EXPECT_EQ(padded->size, 16u);
   // Registering again changes nothing.
   usrtype::register_usr();
   EXPECT_EQ(usrtype::instance({{u"factory", u"usr"}, {u"size", u"16"}}), sixteen);
}

TEST_F(BuiltinTypes, NamingFailuresLeaveTheCacheAsItWas) {
   struct Case {
      PropertyMap request;
      int code;
      const char* message;
   };
   // A missing property gives 40688 with "key", a property with an unknown value 40689 with
   // "value". The map with builtin "long" but no factory is the first kind; factory "blobs" is the
   // second.
   for (const Case& c : {Case{{{u"factory", u"builtin"}, {u"builtin", u"int"}}, 40689, "typefactory::nametype value"},
           Case{{{u"builtin", u"long"}}, 40688, "typefactory::nametype key"},
           Case{{{u"factory", u"blobs"}}, 40689, "typefactory::nametype value"},
           Case{{{u"factory", u"builtin"}}, 40688, "typefactory::nametype key"}}) {
      try {
         usrtype::instance(c.request);
         ADD_FAILURE() << c.message;
      } catch (const RVX_RangeError& error) {
         EXPECT_EQ(error.getCode(), c.code);
         EXPECT_STREQ(error.what(), c.message);
      }
   }
   try {
      // Calling the create function directly skips the lookup by factory, so the missing builtin
      // code is reported by the builtin naming with its own error, 40660.
      builtin::create_date({{u"factory", u"builtin"}});
      ADD_FAILURE() << "no error";
   } catch (const RVX_RangeError& error) {
      EXPECT_EQ(error.getCode(), 40660);
      EXPECT_STREQ(error.what(), "builtin::name_type type");
   }
   // The lock is free again.
   EXPECT_NE(builtin::instance(u"short"), nullptr);
}

TEST_F(BuiltinTypes, ConcurrentFirstRequestsShareOneObject) {
   // The vector keeps its size while the threads run and each thread writes its own slot, so the
   // slots need no lock.
   std::vector<const usrtype*> seen(8);
   std::vector<std::thread> threads;
   for (size_t i = 0; i < seen.size(); ++i)
      threads.emplace_back([&seen, i] {
         // The rounds cycle through sizes 40 to 49, so threads race to create the same ten types.
         // The last round is 199, and 199 % 10 is 9, which leaves the type of size 49 in each
         // slot.
         for (int round = 0; round < 200; ++round)
            seen[i] = usrtype::instance({{u"factory", u"usr"}, {u"size", u"4" + std::u16string(1, u'0' + char16_t(round % 10))}});
      });
   for (auto& thread : threads) thread.join();
   for (const usrtype* type : seen) EXPECT_EQ(type, usrtype::instance({{u"factory", u"usr"}, {u"size", u"49"}}));
}

}
}
