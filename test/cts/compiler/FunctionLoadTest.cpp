// Tests of a database's stored functions across a save and a reopening: the load compiles every
// function with its language, and a function whose language may not be loaded fails the load.
#include "cts/infra/SchemaSettings.hpp"
#include "cts/infra/UDFFunctionCode.hpp"
#include "cts/infra/UDFLanguage.hpp"
#include "cts/script/UDFLanguages.hpp"
#include "test/cts/compiler/TableCodeTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

class FunctionLoad : public test::TableCodeTest {
   protected:
   FunctionLoad() { script::installUDFLanguages(); }

   SchemaObjectId addFunction(const std::string& name, const std::string& language, const std::string& body,
      const Dependencies& dependencies = {}) {
      const Type integer(TypeTag::Integer, false);
      transaction->beginDdl();
      struct End {
         Transaction& transaction;
         ~End() { transaction.endDdl(); }
      } end{*transaction};
      return catalog().addFunction(*transaction, Schema::userNamespaceId, name, 1, noSchemaObjectId, dependencies,
         {name, {"", integer, "", {}}, {}, FunctionBehavior::Immutable, false}, language, {body});
   }
   const norda::Function& function(SchemaObjectId id) { return catalog().getFunctions()[id]; }

   test::ScopedSetting<bool> functions{persistedUdfCreationFeature, true};
};

TEST_F(FunctionLoad, TheLoadCompilesTheStoredFunctions) {
   onVM([&] {
      create(1);
      SchemaObjectId g = addFunction("g", "sql", "SELECT 1;");
      Dependencies onG;
      onG.insert({SchemaEntryKind::Function, g});
      SchemaObjectId f = addFunction("f", "sql", "SELECT 2;", onG);
      commit();
      database->save();
      reopen();
      for (SchemaObjectId id : {g, f}) {
         ASSERT_NE(function(id).code, nullptr) << id;
         EXPECT_NE(function(id).code->getInlineExpression(), nullptr) << id;
      }
   });
}

// Binds C functions as a native language would, and like it refuses to load them from a stored catalog.
class NativeStandIn final : public UDFLanguage {
   class Code final : public UDFFunctionCode {
      const algebra::Expression* getInlineExpression() const noexcept override { return nullptr; }
   };

   public:
   std::unique_ptr<UDFFunctionCode> compile(Transaction&, const UDFFunctionInterface&, const std::vector<std::string>&) const override {
      return std::make_unique<Code>();
   }
   bool isSafe() const override { return false; }
};

TEST_F(FunctionLoad, AStoredFunctionInTheCLanguageFailsTheLoad) {
   NativeStandIn native;
   test::UDFLanguageInstallation installed(UDFLanguage::Id::NordaC, native);
   onVM([&] {
      create(1);
      addFunction("native", "norda_c", "lib:symbol");
      commit();
      database->save();
      test::Failure failure = test::failureOf([&] { reopen(); });
      EXPECT_EQ(failure.state, "42501");
      EXPECT_EQ(failure.message, "refusing to load UDF function in language 'norda_c'");
   });
}

}
}
