// Tests of the proxies of enum and composite values: each called from generated code (VM and machine code) against
// its function called directly, over the user-defined types of a small directory.
#include "cts/codegen/proxy/EnumRuntimeProxy.hpp"
#include "cts/codegen/proxy/StructRuntimeProxy.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "rts/types/Type.hpp"
#include "rts/runtime/value/StructLayout.hpp"
#include "rts/runtime/oid/UserTypeCatalog.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norda::codegen {
namespace {

using test::viewOf;

// Enum 1 (sad, ok, happy) and enum 2 (ok, happy); the composite 3 (integer k, text s).
class Directory final : public UserTypeCatalog::Directory {
   public:
   // The layout of type 3 is stored before the directory is installed, so a lookup through the
   // catalog finds it from the first moment on.
   Directory() {
      layouts[3] = std::make_shared<const StructLayout>(
         StructLayout::compute(typeName(3), {{"k", Type(TypeTag::Integer, true)}, {"s", Type(TypeTag::Varchar, true)}}));
      // The catalog is given the address of this object, which must therefore stay where it is
      // until the destructor takes it back.
      UserTypeCatalog::install(this);
   }
   // The body of a destructor runs before the members are destroyed, so the catalog lets go of the
   // directory while its maps are still whole.
   ~Directory() override { UserTypeCatalog::install(nullptr); }
   // A copy would take the installed directory out of the catalog when it was destroyed, although
   // the original was still in use.
   Directory(const Directory&) = delete;
   Directory& operator=(const Directory&) = delete;

   std::string typeName(uint32_t id) const override { return "t" + std::to_string(id); }
   // The code of a label is its position in the list of its enum: "happy" is 2 in enum 1 but 1 in
   // enum 2. An unknown enum and an unknown label give the same empty answer.
   std::optional<uint32_t> enumCode(uint32_t id, std::string_view label) const override {
      const auto found = labels.find(id);
      if (found == labels.end()) return std::nullopt;
      for (uint32_t code = 0; code < found->second.size(); ++code)
         if (found->second[code] == label) return code;
      return std::nullopt;
   }
   // The reverse of enumCode. A code at or past the end of the list, such as 9 in enum 1 with its
   // three labels, gives no label instead of reading outside the vector.
   std::optional<std::string> enumLabel(uint32_t id, uint32_t code) const override {
      const auto found = labels.find(id);
      if (found == labels.end() || code >= found->second.size()) return std::nullopt;
      return found->second[code];
   }
   // An id without a layout gives a null pointer; otherwise the caller shares ownership of the
   // layout.
   std::shared_ptr<const StructLayout> structLayout(uint32_t id) const override {
      const auto found = layouts.find(id);
      return found == layouts.end() ? nullptr : found->second;
   }

   private:
   // The order of the labels is part of the data, because it fixes their codes.
   std::map<uint32_t, std::vector<std::string>> labels{{1, {"sad", "ok", "happy"}}, {2, {"ok", "happy"}}};
   std::map<uint32_t, std::shared_ptr<const StructLayout>> layouts;
};

TEST(UserTypeProxyTest, GeneratedCallsOfTheEnumAndCompositeProxiesAnswerAsTheFunctions) {
   using O = norda::OidRuntime;
   using E = proxy::OidRuntime;
   using S = norda::StructRuntime;
   using R = proxy::StructRuntime;
   // Declared first, the directory is there before type 3 is needed for the values below, and it
   // is destroyed after the environment and resources.
   Directory directory;
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   // The last number of each type is its id in the directory, which leads to the labels or the
   // layout.
   const Type mood(TypeTag::Enum, false, 1), fewer(TypeTag::Enum, false, 2), record(TypeTag::Struct, true, 3);
   const std::string happy = "happy", sad = "sad", unknown = "meh", pair = "(7,ab)", nulls = "(,)", half = "(7,)", bad = "(7,ab,c)", unclosed = "(7";
   bool failed = false;
   // Composite values in the query's memory, which stays while the test runs.
   const RuntimeString seven = S::inputStruct(allocator, record, viewOf(pair)), empty = S::inputStruct(allocator, record, viewOf(nulls)),
                       partly = S::inputStruct(allocator, record, viewOf(half));

   test::GeneratedCalls calls;
   test::ProxiedCallChecks checks(calls);
   // "meh" is a label of neither enum; "sad" belongs to enum 1 but not to enum 2, so the type
   // decides whether it is accepted.
   checks.add<E::CinputEnum>(&O::inputEnum, {{allocator, mood, viewOf(happy)}, {allocator, mood, viewOf(unknown)}, {allocator, fewer, viewOf(sad)}});
   checks.add<E::CinputEnumMask>(&O::inputEnumMask, {{allocator, mood, viewOf(sad), failed}, {allocator, mood, viewOf(unknown), failed}});
   checks.add<E::CinputEnumKnownSafe>(&O::inputEnumKnownSafe, {{allocator, mood, viewOf(happy)}});
   // Five bytes are the whole label; four leave "happ", which is no label.
   checks.add<E::CinputEnumRaw>(&O::inputEnumRaw, {{allocator, mood, happy.data(), 5}, {allocator, mood, happy.data(), 4}});
   checks.add<E::CcastEnumToText>(&O::castEnumToText, {{allocator, mood, 2}, {allocator, mood, 0}, {allocator, mood, 9}});
   // By label, happy is 2 in mood and 1 in fewer, and ok is 0 in fewer and 1 in mood, so a code
   // carried over unchanged would name something else. Code 0 of mood is sad, which fewer does not
   // have.
   checks.add<E::CcastEnumToEnum>(&O::castEnumToEnum, {{mood, fewer, 2}, {mood, fewer, 0}, {fewer, mood, 0}});
   checks.add<E::CinputBinaryEnum>(&O::inputBinaryEnum, {{allocator, mood, viewOf(sad)}, {allocator, mood, viewOf(unknown)}});
   checks.add<E::CinputPGBinaryEnum>(&O::inputPGBinaryEnum, {{allocator, fewer, viewOf(happy)}, {allocator, fewer, viewOf(sad)}});
   checks.add<E::CinputBinaryEnumRaw>(&O::inputBinaryEnumRaw, {{allocator, mood, sad.data(), 3}, {allocator, mood, unknown.data(), 3}});
   checks.add<E::CinputPGBinaryEnumRaw>(&O::inputPGBinaryEnumRaw, {{allocator, fewer, happy.data(), 5}, {allocator, fewer, sad.data(), 3}});
   checks.add<E::CinputHiveBinaryEnum>(&O::inputHiveBinaryEnum, {{allocator, mood, viewOf(happy)}});
   checks.add<E::CinputHiveBinaryEnumRaw>(&O::inputHiveBinaryEnumRaw, {{allocator, mood, happy.data(), 5}});
   checks.add<E::CoutputHiveBinaryEnum>(&O::outputHiveBinaryEnum, {{allocator, nullptr, nullptr, mood, 1}});
   // The record has two fields: the first text fills both, the second leaves both empty, the third
   // brings three and the last has no closing parenthesis.
   checks.add<R::CinputStruct>(&S::inputStruct, {{allocator, record, viewOf(pair)}, {allocator, record, viewOf(nulls)}, {allocator, record, viewOf(bad)},
                                                 {allocator, record, viewOf(unclosed)}});
   checks.add<R::CinputStructMask>(&S::inputStructMask, {{allocator, record, viewOf(pair), failed}, {allocator, record, viewOf(bad), failed}});
   checks.add<R::CinputStructKnownSafe>(&S::inputStructKnownSafe, {{allocator, record, viewOf(pair)}});
   // Six bytes are the whole of "(7,ab)"; with five the closing parenthesis is missing.
   checks.add<R::CinputStructRaw>(&S::inputStructRaw, {{allocator, record, pair.data(), 6}, {allocator, record, pair.data(), 5}});
   checks.add<R::CcastStructToText>(&S::castStructToText, {{allocator, record, seven}, {allocator, record, empty}});
   // The two unequal values are compared in both directions, so an order that ignored which
   // operand comes first would show.
   checks.add<R::CcompareStruct>(&S::compareStruct, {{seven, empty, record}, {empty, seven, record}, {seven, seven, record}});
   checks.add<R::ChashWordOfStruct>(&S::hashWordOfStruct, {{seven, record}, {empty, record}, {RuntimeString(), record}});
   // The value made from "(7,)" fills k and leaves s empty. It is the one that separates this
   // question from anyFieldNull, as the other two are uniform.
   checks.add<R::CallFieldsNull>(&S::allFieldsNull, {{seven, record}, {empty, record}, {partly, record}});
   checks.add<R::CanyFieldNull>(&S::anyFieldNull, {{seven, record}, {empty, record}, {partly, record}});
   // The engine's binary form is the record's own image; its text is not one.
   checks.add<R::CinputBinaryStruct>(&S::inputBinaryStruct, {{allocator, record, seven}, {allocator, record, empty}, {allocator, record, viewOf(bad)}});
   checks.add<R::CinputPGBinaryStruct>(&S::inputPGBinaryStruct, {{allocator, record, seven}});
   checks.add<R::CinputPGBinaryStructRaw>(&S::inputPGBinaryStructRaw, {{allocator, record, pair.data(), 6}});
   checks.add<R::CinputHiveBinaryStruct>(&S::inputHiveBinaryStruct, {{allocator, record, viewOf(pair)}});
   checks.add<R::CinputHiveBinaryStructRaw>(&S::inputHiveBinaryStructRaw, {{allocator, record, pair.data(), 6}});
   checks.add<R::CoutputHiveBinaryStruct>(&S::outputHiveBinaryStruct, {{nullptr, nullptr, record, seven}});
   // The checks hold the argument tuples, so the same ones are used again for the next backend.
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) { checks.run(run); });
}

}
}
