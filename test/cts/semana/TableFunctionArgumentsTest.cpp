// Tests of the argument binding of table functions that the engine implements itself (positions and names, the
// forms each kind of parameter takes, the count errors) and of the analysis of their lambda arguments (the
// parameters' rows, the columns a body reads, row bodies, the errors of the parameter list).
#include "cts/semana/SemanticAnalysisImpl.hpp"
#include "cts/semana/TableFunctionArguments.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/semana/Scope.hpp"
#include "test/cts/semana/AnalysisTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norda {
namespace {

using Parameter = TableFunctionParameter;

// The call of SELECT * FROM f(...): the function's node and its argument list.
class TableFunctionCall {
   public:
   // The argument text is wrapped in a whole SELECT and parsed, so the tests get their nodes from
   // the parser instead of building them by hand. The body then walks from the first FROM item
   // down to the function call.
   explicit TableFunctionCall(const std::string& arguments) : parsed("SELECT * FROM f(" + arguments + ")") {
      ASTHelper::ListIterator from;
      ASTHelper::listBegin(from, parsed.tree().child(astql::Select::from));
      const sqlparser::Node* item = ASTHelper::listValue(from);
      // The FROM item may be a TableRef wrapped around the table function. Unwrapping it first
      // lets both shapes reach the same function node.
      if (item && item->is(astql::TableRef::kind)) item = item->child(astql::TableRef::table);
      EXPECT_TRUE(item && item->is(astql::TableFunction::kind));
      call = item->child(astql::TableFunction::function);
   }
   const sqlparser::Node& node() const { return *call; }
   const sqlparser::Node* arguments() const { return call->child(astql::FunctionCall::args); }

   private:
   // Owns the tree that call points into, so nodes taken from this object are valid just as long
   // as the object lives.
   test::ParsedStatement parsed;
   const sqlparser::Node* call = nullptr;
};

// Binds argument texts to parameter lists that the test writes itself, so f needs no definition.
// Its name is passed along because the error texts quote it.
class TableFunctionArguments : public testing::Test {
   protected:
   TableFunctionArguments() { Thread::markStackBase(); }

   // The result has one entry per declared parameter, in declaration order, whatever order the
   // call used.
   std::vector<BoundArgument> bind(const std::string& arguments, const std::vector<Parameter>& parameters) {
      // The call is stored in the fixture because the bound arguments can refer to nodes of its
      // tree. The next bind replaces it, so check one result before binding again.
      call = std::make_unique<TableFunctionCall>(arguments);
      return impl.bindTableFunctionArguments("f", call->node(), call->arguments(), parameters, scope, nullptr);
   }
   // Gives the state and message as one text, such as "42601 too few arguments in call to 'f'", or
   // an empty text when binding succeeds.
   std::string bindError(const std::string& arguments, const std::vector<Parameter>& parameters) {
      return errorOf([&] { bind(arguments, parameters); });
   }

   SemanticAnalysis::Impl impl{nullptr, {}};
   Scope scope{Scope::Mode::Block, nullptr};
   std::unique_ptr<TableFunctionCall> call;
};

// The order matters to the cases below: a is position 0 and b is position 1.
const std::vector<Parameter> twoScalars = {{"a", Parameter::Scalar, 0}, {"b", Parameter::Scalar, 0}};

TEST_F(TableFunctionArguments, ArgumentsBindByPositionAndByName) {
   // The name b selects slot 0 and the cursor moves on to slot 1, so the unnamed 1 lands in a.
   // Both slots are filled although one argument is named.
   std::vector<BoundArgument> bound = bind("b => 2, 1", {{"b", Parameter::Scalar, 0}, {"a", Parameter::Scalar, 0}});
   ASSERT_EQ(bound.size(), 2u);
   EXPECT_TRUE(bound[0].scalar && bound[1].scalar);
   // No arguments for optional parameters leave every bound argument empty.
   bound = bind("", {{"x", Parameter::Scalar, Parameter::Optional}, {"l", Parameter::Lambda, Parameter::Optional}});
   ASSERT_EQ(bound.size(), 2u);
   EXPECT_FALSE(bound[0].scalar || bound[1].lambda || bound[0].tableInput);
}

TEST_F(TableFunctionArguments, CountsAndNamesAreChecked) {
   struct Case {
      const char* arguments;
      std::vector<Parameter> parameters;
      const char* error;
   };
   // A missing argument is reported in two ways: with "b => 1" the error names the parameter left
   // out, while the purely positional "1" gives the plain count error. In "b => 1, 2" the name b
   // is position 1, so the 2 would need position 2, which does not exist. The last three cases
   // have the right count but the wrong form for the parameter's kind.
   const std::vector<Case> cases = {
      {"1", {}, "42601 too many arguments in call to 'f'"},
      {"a => 1, a => 2", twoScalars, "42601 named arguments 'a' specified multiple times in call to 'f'"},
      // A positional argument takes the position after the named one before it.
      {"b => 1, 2", twoScalars, "42601 too many arguments in call to 'f'"},
      {"2, a => 1", twoScalars, "42601 named arguments 'a' specified multiple times in call to 'f'"},
      {"c => 1", twoScalars, "42601 unknown named argument 'c' in call to 'f'"},
      // Named arguments compare exactly with the declared names.
      {"\"A\" => 1", twoScalars, "42601 unknown named argument 'A' in call to 'f'"},
      {"b => 1", twoScalars, "42601 required arguments 'a' not specified in call to 'f'"},
      {"1", twoScalars, "42601 too few arguments in call to 'f'"},
      {"1, 2", {{"t", Parameter::Table, 0}, {"b", Parameter::Scalar, 0}}, "42601 table argument required for argument 't' in call to 'f'"},
      {"1", {{"d", Parameter::Descriptor, 0}}, "42601 descriptor required for argument 'd' in call to 'f'"},
      {"x", {{"l", Parameter::Lambda, 0}}, "42601 lambda required for argument 'l' in call to 'f'"},
   };
   // The whole text is compared, state included, and the argument text is printed on failure to
   // tell which case broke.
   for (const Case& c : cases) EXPECT_EQ(bindError(c.arguments, c.parameters), c.error) << c.arguments;
}

TEST_F(TableFunctionArguments, DescriptorsAndLambdasKeepTheirForm) {
   // Three kinds in one list show that each argument is stored in the field of its kind:
   // descriptor, scalar or lambda.
   const std::vector<Parameter> parameters = {
      {"d", Parameter::Descriptor, 0}, {"s", Parameter::Scalar, 0}, {"l", Parameter::Lambda, Parameter::PlainExpressionAllowed}};
   // The positional argument after a descriptor binds to the next parameter, however many entries it has.
   std::vector<BoundArgument> bound = bind("DESCRIPTOR(x integer, y, z text), 5, col1", parameters);
   ASSERT_EQ(bound[0].descriptor.size(), 3u);
   EXPECT_EQ(bound[0].descriptor[0].name, "x");
   EXPECT_EQ(bound[0].descriptor[0].type.getTag(), TypeTag::Integer);
   // An entry without a type is still valid: y gets the Unknown type, marked as not nullable.
   EXPECT_EQ(bound[0].descriptor[1].type, Type(TypeTag::Unknown, false));
   EXPECT_EQ(bound[0].descriptor[2].name, "z");
   EXPECT_TRUE(bound[1].scalar);
   ASSERT_TRUE(bound[2].lambda);
   // PlainExpressionAllowed lets the bare col1 through as a column reference. Without that flag
   // the bare x in the count and name test is refused with "lambda required".
   EXPECT_TRUE(bound[2].lambda->is(astql::ColumnRef::kind));
   // The same parameter also takes a real lambda, whose node is passed on unchanged, so later
   // analysis has to handle both kinds of node.
   bound = bind("DESCRIPTOR(x), 5, λ(r) r.a", parameters);
   ASSERT_TRUE(bound[2].lambda);
   EXPECT_TRUE(bound[2].lambda->is(astql::LambdaExpression::kind));
}

// Adds the second step: the bound lambda is analysed against rows of columns, and bindings
// receives the columns read from each row.
class LambdaArguments : public TableFunctionArguments {
   protected:
   // Builds one row with x at index 0, y at 1 and col1 at 2. The tests refer to the columns by
   // these indexes.
   LambdaArguments() {
      for (const char* name : {"x", "y", "col1"}) {
         Scope::ColumnEntry column;
         column.name = name;
         // The IU is owned by ius while the row entry keeps a raw pointer. Holding it through
         // unique_ptr keeps its address stable when the vector grows.
         column.iu = ius.emplace_back(std::make_unique<algebra::IU>(Type(TypeTag::Double, true))).get();
         row.push_back(column);
      }
   }
   // The lambda of the single argument of f(...), analysed with the rows.
   std::vector<std::unique_ptr<algebra::Expression>> analyze(const std::string& lambda, const std::vector<LambdaParameter>& parameters) {
      // Plain expressions are allowed here so that both forms can be tested through one helper.
      std::vector<BoundArgument> bound = bind(lambda, {{"l", Parameter::Lambda, Parameter::PlainExpressionAllowed}});
      return impl.analyzeLambdaArgument("f", "l", *bound[0].lambda, parameters, Type(TypeTag::Double, false), bindings);
   }
   // Binding runs inside the guarded call too, so an error from either step is returned as text.
   // Setting single selects the variant that refuses a body with several results.
   std::string analyzeError(const std::string& lambda, const std::vector<LambdaParameter>& parameters, bool single = false) {
      return errorOf([&] {
         std::vector<BoundArgument> bound = bind(lambda, {{"l", Parameter::Lambda, Parameter::PlainExpressionAllowed}});
         if (single)
            impl.analyzeSingleResultLambdaArgument("f", "l", *bound[0].lambda, parameters, Type(TypeTag::Double, false), bindings);
         else
            impl.analyzeLambdaArgument("f", "l", *bound[0].lambda, parameters, Type(TypeTag::Double, false), bindings);
      });
   }
   // The source columns a parameter's bindings read.
   std::vector<const algebra::IU*> sourcesOf(size_t parameter) const {
      // The order is that of the bindings, which follows the row and not the body: "arg.col1 + x"
      // gives x before col1.
      std::vector<const algebra::IU*> sources;
      for (const LambdaColumnBinding& pair : bindings[parameter]) sources.push_back(pair.source->getIU());
      return sources;
   }

   std::vector<std::unique_ptr<algebra::IU>> ius;
   std::vector<Scope::ColumnEntry> row;
   // One list per lambda parameter, filled anew by each successful analysis. An index is valid
   // only after an analysis with that many parameters.
   std::vector<std::vector<LambdaColumnBinding>> bindings;
};

TEST_F(LambdaArguments, BindingsHoldTheColumnsTheBodyReads) {
   // Both parameters get the same row, yet their bindings stay apart: reading a.x adds nothing to
   // the list of b.
   std::vector<std::unique_ptr<algebra::Expression>> results = analyze("λ(a, b) a.x", {&row, &row});
   ASSERT_EQ(results.size(), 1u);
   ASSERT_EQ(bindings.size(), 2u);
   EXPECT_EQ(sourcesOf(0), std::vector<const algebra::IU*>{row[0].iu});
   EXPECT_TRUE(bindings[1].empty());
   // The body reads the binding's own IU, not the row's.
   algebra::IUSet read = results[0]->collectInputs();
   EXPECT_TRUE(read.contains(bindings[0][0].iu.get()));
   EXPECT_FALSE(read.contains(row[0].iu));

   // a.x occurs three times but gets one binding, so repeated reads share a single IU. b.y goes to
   // the second list.
   results = analyze("λ(a, b) a.x * a.x + b.y - a.x", {&row, &row});
   EXPECT_EQ(sourcesOf(0), std::vector<const algebra::IU*>{row[0].iu});
   EXPECT_EQ(sourcesOf(1), std::vector<const algebra::IU*>{row[1].iu});

   // A body that reads no column is valid. Its parameter still has a list, which is empty.
   results = analyze("λ(v) 1", {&row});
   ASSERT_EQ(results.size(), 1u);
   EXPECT_EQ(results[0]->getKind(), algebra::ExpressionKind::Const);
   EXPECT_TRUE(bindings[0].empty());
}

TEST_F(LambdaArguments, RowBodiesAndPlainExpressions) {
   // A row body gives one expression per element, here two.
   EXPECT_EQ(analyze("λ(a) (a.x, a.y)", {&row}).size(), 2u);
   EXPECT_EQ(sourcesOf(0), (std::vector<const algebra::IU*>{row[0].iu, row[1].iu}));
   EXPECT_EQ(analyzeError("λ(a) (a.x, a.y)", {&row}, true), "42601 row values not allowed in argument 'l' in call to 'f'");
   // Parentheses around a single value are mere grouping, so this body still counts as one result.
   EXPECT_EQ(analyzeError("λ(a) (a.x)", {&row}, true), "");
   // A plain expression reads the first row, unqualified or as arg.
   EXPECT_EQ(analyze("col1", {&row, &row}).size(), 1u);
   EXPECT_EQ(sourcesOf(0), std::vector<const algebra::IU*>{row[2].iu});
   EXPECT_TRUE(bindings[1].empty());
   EXPECT_EQ(analyze("arg.col1 + x", {&row}).size(), 1u);
   EXPECT_EQ(sourcesOf(0), (std::vector<const algebra::IU*>{row[0].iu, row[2].iu}));
}

TEST_F(LambdaArguments, ParameterListsAreChecked) {
   EXPECT_EQ(analyzeError("λ(a, a) 1", {&row, &row}), "42601 duplicate lambda parameter 'a' in argument 'l' in call to 'f'");
   EXPECT_EQ(analyzeError("λ(a, b, c) 1", {&row, &row}), "42601 too many lambda parameters in argument 'l' in call to 'f'");
   EXPECT_EQ(analyzeError("λ(a) 1", {&row, &row}), "42601 too few lambda parameters in argument 'l' in call to 'f'");
   // The refused lists above left no bindings behind, not even for the parameters that were in
   // order.
   EXPECT_TRUE(bindings.empty());
   // The body sees nothing but its parameters.
   EXPECT_NE(analyzeError("λ(a) b.x", {&row}), "");
}

}
}
