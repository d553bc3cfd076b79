// Tests of the C language of user-defined functions: the symbol names spelt out of signatures, the AS
// items, and the rule that a library is loaded only from inside the extensions directory, links resolved.
#include "cts/script/CUDFLanguage.hpp"

#include "cts/infra/UDFFunctionInterface.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace norda {
namespace {

Type nullable(TypeTag tag) { return Type(tag, true); }
Type notNull(TypeTag tag) { return Type(tag, false); }

UDFParameter argument(Type type) { return {"", type, "", {}}; }
UDFParameter table(std::vector<UDFParameterEntry> columns) { return {"", Type(TypeTag::Void, false), "", std::move(columns)}; }

UDFFunctionInterface signature(UDFParameter result, std::vector<UDFParameter> arguments, bool strict = false) {
   return {"f", std::move(result), std::move(arguments), FunctionBehavior::Volatile, strict};
}

TEST(CUDFLanguage, SymbolNamesSpellTheSignature) {
   struct Case {
      UDFFunctionInterface interface;
      std::string symbol;
   };
   const std::vector<Case> cases = {
      {signature(argument(notNull(TypeTag::Double)), {argument(nullable(TypeTag::Double)), argument(nullable(TypeTag::Integer))}),
         "nordaext_scale_f64f64ni32n"},
      // A strict function never sees a NULL argument, so its arguments carry no mark; its result does.
      {signature(argument(notNull(TypeTag::Double)), {argument(nullable(TypeTag::Double)), argument(nullable(TypeTag::Integer))}, true),
         "nordaext_scale_f64f64i32"},
      {signature(table({{"a", nullable(TypeTag::BigInt)}, {"b", notNull(TypeTag::Bool)}}), {}), "nordaext_scale_ti64nb_"},
      {signature(argument(nullable(TypeTag::Void)), {argument(notNull(TypeTag::SmallInt))}), "nordaext_scale_vi16"},
      {signature(argument(nullable(TypeTag::Bool)), {argument(nullable(TypeTag::BigInt)), argument(notNull(TypeTag::Bool))}),
         "nordaext_scale_bni64nb"},
      // Columns of a table argument are marked by their own nullability, strict or not.
      {signature(argument(notNull(TypeTag::Integer)), {table({{"x", nullable(TypeTag::Integer)}, {"y", notNull(TypeTag::Double)}})}, true),
         "nordaext_scale_i32ti32nf64_"},
      // Every type whose values generated code holds in one value has a code; the string types share one.
      {signature(argument(nullable(TypeTag::Numeric)), {argument(notNull(TypeTag::Date)), argument(nullable(TypeTag::Time)),
                                                        argument(nullable(TypeTag::Timestamp)), argument(notNull(TypeTag::TimestampTZ))}),
         "nordaext_scale_decndatehmsnldtnzdt"},
      {signature(argument(notNull(TypeTag::Interval)), {argument(nullable(TypeTag::UUID)), argument(nullable(TypeTag::Bytea))}),
         "nordaext_scale_ivuuidnxn"},
      {signature(argument(nullable(TypeTag::Varchar)), {argument(nullable(TypeTag::Char)), argument(notNull(TypeTag::Clob))}, true),
         "nordaext_scale_snss"},
      {signature(table({{"d", nullable(TypeTag::Date)}, {"s", notNull(TypeTag::Varchar)}}), {argument(nullable(TypeTag::Timestamp))}),
         "nordaext_scale_tdatens_ldtn"},
   };
   for (const Case& c : cases) EXPECT_EQ(cfunction::symbolName(c.interface, "scale"), c.symbol);
}

// Codes are concatenated without separators: a signature is spelt by one name only when no code is the
// start of another, and no code starts with the marks "n", "t" and "_".
TEST(CUDFLanguage, TypeCodesAreFreeOfPrefixes) {
   const std::string prefix = "nordaext_f_v";
   std::set<std::string> distinct;
   for (int tag = 0; tag < 70; tag += 2) {
      const UDFFunctionInterface interface = signature(argument(notNull(TypeTag::Void)), {argument(notNull(static_cast<TypeTag>(tag)))});
      std::string name;
      try {
         name = cfunction::symbolName(interface, "f");
      } catch (const RuntimeException&) {
         continue;
      }
      ASSERT_EQ(name.substr(0, prefix.size()), prefix);
      distinct.insert(name.substr(prefix.size()));
   }
   const std::vector<std::string> codes(distinct.begin(), distinct.end());
   ASSERT_GE(codes.size(), 10u);
   for (size_t i = 0; i < codes.size(); ++i) {
      EXPECT_NE(codes[i][0], 'n');
      EXPECT_NE(codes[i][0], 't');
      EXPECT_NE(codes[i][0], '_');
      for (size_t j = 0; j < codes.size(); ++j)
         if (i != j) {
            EXPECT_NE(codes[j].rfind(codes[i], 0), 0u) << codes[i] << " starts " << codes[j];
         }
   }
}

TEST(CUDFLanguage, TypesWithoutCodeAreRefused) {
   const std::vector<UDFFunctionInterface> refused = {
      signature(argument(nullable(TypeTag::JSON)), {}),
      signature(argument(nullable(TypeTag::Integer)), {argument(nullable(TypeTag::Enum))}),
      signature(argument(nullable(TypeTag::Integer)), {argument(Type(static_cast<TypeTag>(static_cast<int>(TypeTag::Integer) + 1), true))}),
      signature(table({{"a", nullable(TypeTag::Geography)}}), {}),
      signature(argument(nullable(TypeTag::Integer)), {table({{"a", nullable(TypeTag::Integer)}, {"b", nullable(TypeTag::Struct)}})}),
      signature(argument(nullable(TypeTag::Unknown)), {}),
   };
   for (const UDFFunctionInterface& interface : refused) {
      test::Failure failure = test::failureOf([&] { cfunction::symbolName(interface, "f"); });
      EXPECT_EQ(failure.state, "42P13");
      EXPECT_EQ(failure.message, "Unsupported argument type");
   }
}

TEST(CUDFLanguage, LibrariesLoadOnlyFromInsideTheExtensionsDirectory) {
   test::TemporaryDirectory scratch;
   const boost::filesystem::path root = boost::filesystem::canonical(scratch.path);
   const boost::filesystem::path extensions = root / "extensions";
   boost::filesystem::create_directories(extensions / "sub");
   boost::filesystem::create_directories(root / "extensionsplus");
   for (const boost::filesystem::path& file :
      {extensions / "lib.so", extensions / "sub" / "deep.so", root / "outside.so", root / "extensionsplus" / "lib.so"})
      std::ofstream(file.string()) << "not a library";
   // A link inside the directory to a file outside, and one to a file inside.
   boost::filesystem::create_symlink(root / "outside.so", extensions / "away.so");
   boost::filesystem::create_symlink(extensions / "sub" / "deep.so", extensions / "near.so");

   const std::string untrusted = "Refusing to load library from untrusted path", missing = "Failed to load the library: ";
   struct Case {
      std::string item;
      std::string message;
      boost::filesystem::path resolved;
   };
   const std::vector<Case> cases = {
      {"lib", "", extensions / "lib.so"},
      {"sub/deep", "", extensions / "sub" / "deep.so"},
      {"sub/../lib", "", extensions / "lib.so"},
      {"./sub/./deep", "", extensions / "sub" / "deep.so"},
      {"near", "", extensions / "sub" / "deep.so"},
      {"../outside", untrusted, {}},
      {"../extensionsplus/lib", untrusted, {}},
      {"away", untrusted, {}},
      // An absolute item is taken below the directory, where it does not exist.
      {(root / "outside").string(), missing, {}},
      {"nosuch", missing, {}},
      // The suffix is always appended.
      {"lib.so", missing, {}},
      {"../nosuch", missing, {}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.item);
      boost::filesystem::path resolved;
      test::Failure failure = test::failureOf([&] { resolved = cfunction::resolveLibrary(extensions, c.item); });
      // A file that cannot be found is named with the system's reason.
      EXPECT_EQ(failure.message.substr(0, c.message == missing ? missing.size() : std::string::npos), c.message);
      EXPECT_EQ(failure.state, c.message.empty() ? "" : "42P13");
      EXPECT_EQ(resolved, c.resolved);
   }
   try {
      cfunction::resolveLibrary(extensions, "away");
      ADD_FAILURE() << "a link leading outside was followed";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(std::string(error.hint.original()), "All extension libraries must be installed to \"" + extensions.string() + "\"");
   }
}

TEST(CUDFLanguage, TheExtensionsDirectoryLiesBesideTheProgram) {
   const boost::filesystem::path directory = cfunction::extensionsDirectory();
   EXPECT_EQ(directory.filename(), "extensions");
   EXPECT_EQ(directory.parent_path(), boost::filesystem::canonical(boost::filesystem::read_symlink("/proc/self/exe").parent_path()));
}

}
}
