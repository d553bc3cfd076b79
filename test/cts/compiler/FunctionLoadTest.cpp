// Tests of a database's stored functions across a save and a reopening: the load compiles every
// function with its language, a function whose language may not be loaded fails the load, and one
// whose body no longer compiles keeps its error while the database opens.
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

// Compiles every body until its rules change, as a body stored by an older server may no longer compile.
class ChangingRules final : public UDFLanguage {
   class Code final : public UDFFunctionCode {
      const algebra::Expression* getInlineExpression() const noexcept override { return nullptr; }
   };

   public:
   std::unique_ptr<UDFFunctionCode> compile(Transaction&, const UDFFunctionInterface&, const std::vector<std::string>&) const override {
      if (refuse) throw RuntimeException(makeSqlstate("42601"), LocalizedString("test", "query parameters not allowed in scripts"));
      return std::make_unique<Code>();
   }
   bool isSafe() const override { return true; }

   bool refuse = false;
};

TEST_F(FunctionLoad, AStoredFunctionThatNoLongerCompilesKeepsItsErrorAndTheDatabaseOpens) {
   ChangingRules rules;
   test::UDFLanguageInstallation installed(UDFLanguage::Id::NordaScript, rules);
   onVM([&] {
      create(1);
      SchemaObjectId f = addFunction("f", "nordascript", "return 1;");
      SchemaObjectId g = addFunction("g", "sql", "SELECT 2;");
      commit();
      database->save();
      rules.refuse = true;
      reopen();
      EXPECT_EQ(function(f).code, nullptr);
      ASSERT_NE(function(f).codeError, nullptr);
      EXPECT_EQ(toString(function(f).codeError->state), "42601");
      EXPECT_STREQ(function(f).codeError->message.original(), "query parameters not allowed in scripts");
      EXPECT_NE(function(g).code, nullptr);
      EXPECT_EQ(function(g).codeError, nullptr);
      // Once the body compiles again, the next load gives it its code.
      rules.refuse = false;
      reopen();
      EXPECT_NE(function(f).code, nullptr);
      EXPECT_EQ(function(f).codeError, nullptr);
   });
}

}
}
