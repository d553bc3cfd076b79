// Tests of the profile trace's proxies: their signatures, and generated code that opens and closes a region
// whose events reach the trace file.
#include "cts/codegen/proxy/ProfileProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "test/infra/util/LogTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::Profile;

TEST(ProfileProxyTest, TheRegionEndsTakeTheScopeIdOrNothing) {
   const test::ProxyRow rows[] = {
      {P::CenterTraceScope::object(), P::CenterTraceScope::binding(), "void", {"int64"}, {{ir::Type::Int64, 0}}},
      {P::CleaveTraceScope::object(), P::CleaveTraceScope::binding(), "void", {}, {}},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

TEST(ProfileProxyTest, GeneratedCodeRecordsItsRegion) {
   norda::test::TemporaryDirectory directory;
   std::string file = (directory.path / "trace.txt").string();
   norda::test::ScopedSetting<std::string> profiling(profileFile, file);
   norda::test::QueryEnvironment environment{4, 3};
   uint64_t scope = 0;
   {
      norda::test::CurrentTransactionScope current{&environment.transaction};
      scope = norda::Profile::registerScope("build hash table");
   }
   // f(x) = x + 1 inside the region.
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   P::CenterTraceScope::call(values::RawValue{&codegen, unit.ir.constInt64(static_cast<int64_t>(scope))});
   ir::IRValue result = unit.ir.add(unit.argument(0), unit.ir.constInt64(1));
   P::CleaveTraceScope::call(codegen);
   unit.ir.ret(result);
   VMBackend backend{Backend::nullResolver};
   backend.compile(unit.ir, {unit.function}, nullptr);
   test::runOnVMThread([&] {
      norda::test::CurrentTransactionScope current{&environment.transaction};
      EXPECT_EQ(test::callLambda<int64_t>(backend, unit.function, int64_t{41}, int64_t{0}), 42);
   });
   norda::Profile::dumpTrace();

   std::ifstream in(file);
   std::vector<std::string> lines;
   for (std::string line; std::getline(in, line);) lines.push_back(line);
   ASSERT_GE(lines.size(), 5u);
   EXPECT_EQ(lines[1], "build hash table");
   EXPECT_EQ(lines[3], "2");
   EXPECT_EQ(lines[4].substr(0, 2), "1 ");
   EXPECT_NE(lines[4].find(" 0 "), std::string::npos);
}

}
}
