// The role listings: pg_authid shows password verifiers to a superuser only, pg_roles never shows one.
#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTable.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace norda {
namespace {

// Scans the role listings as system tables and compares single columns as text. The fixture gives
// the role "alice" a stored verifier, and column() then runs one scan as a viewer who is or is not
// a superuser and decodes its rows into strings. The tests compare such lists between listings and
// viewers, relying on two scans of the same listing giving the roles in the same order.
class PgRoleTables : public testing::Test {
   protected:
   PgRoleTables() {
      // The owner role gets a verifier, as CREATE ROLE ... PASSWORD stores one.
      Role& owner = schema.getRoles()[1];
      owner.hasPassword = true;
      owner.encrypted = true;
      owner.password = verifier;
   }

   // The texts of a nullable text column of every row, "NULL" for a NULL.
   std::vector<std::string> column(VirtualTableBase::Id id, uint32_t index, bool superuser) {
      // The viewer is set before the transaction and the scan are made, so the scan runs with the
      // rights under test.
      session.setAuthenticatedUser({"viewer", 77, superuser});
      Transaction sql(session);
      // With a single column configured, its value starts at byte 0 of each row.
      VirtualTableBase::Configuration configuration({index});
      VirtualTable scan(resources, sql, schema, configuration, id);
      std::vector<std::string> texts;
      for (uint64_t i = 0; i < scan.getSize(); ++i) {
         const uint8_t* row = scan.getRow(i);
         // Byte 0 is the NULL flag, the next four bytes are the length and the text follows:
         // "alice" is a 0, the length 5 and five letters, ten bytes in all. The length is copied
         // out because it sits at an unaligned address.
         if (row[0] == 1) {
            texts.push_back("NULL");
            continue;
         }
         uint32_t length;
         std::memcpy(&length, row + 1, 4);
         texts.emplace_back(reinterpret_cast<const char*>(row + 5), length);
      }
      return texts;
   }

   const std::string verifier = "md5" + std::string(32, 'a');
   // Members are built in this order, and several take an earlier one as argument, so the order
   // must stay.
   test::TransactionEnvironment environment;
   test::TestGlobals globals{environment};
   Session session{globals, SessionId{6}};
   TransactionBase transaction{&session};
   QueryResourcesWithBuffer<shortEvaluationBufferSize> resources{transaction};
   Schema schema{Schema::PersistedSchemaConstructTag{}, "alice"};
};

constexpr VirtualTableBase::Id pgAuthId = 8007, pgRoles = 8015;
constexpr uint32_t authIdPassword = 10, rolesPassword = 9, authIdName = 1;

TEST_F(PgRoleTables, OnlyASuperuserSeesTheVerifiers) {
   const std::vector<std::string> names = column(pgAuthId, authIdName, true);
   ASSERT_NE(std::find(names.begin(), names.end(), "alice"), names.end());
   std::vector<std::string> expected(names.size(), "NULL");
   for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == "alice") expected[i] = verifier;
   EXPECT_EQ(column(pgAuthId, authIdPassword, true), expected);
   // A viewer without superuser rights still gets a row for every role; only the verifier turns
   // into NULL.
   EXPECT_EQ(column(pgAuthId, authIdPassword, false), std::vector<std::string>(names.size(), "NULL"));
}

TEST_F(PgRoleTables, ThePublicPseudoRoleIsNoRow) {
   constexpr VirtualTableBase::Id pgUser = 8092;
   // The name columns: pg_authid's second, the first of pg_roles and pg_user.
   for (auto [id, nameColumn] : {std::pair{pgAuthId, authIdName}, std::pair{pgRoles, 0u}, std::pair{pgUser, 0u}}) {
      const std::vector<std::string> names = column(id, nameColumn, true);
      // Finding "alice" first shows that the scan gave rows at all; an empty result would pass the
      // next check for the wrong reason.
      EXPECT_NE(std::find(names.begin(), names.end(), "alice"), names.end()) << id;
      EXPECT_EQ(std::find(names.begin(), names.end(), ""), names.end()) << id;
   }
}

TEST_F(PgRoleTables, RolesShowStarsForEveryRoleWhoeverAsks) {
   for (bool superuser : {true, false}) {
      const std::vector<std::string> passwords = column(pgRoles, rolesPassword, superuser);
      // Needed because two empty lists would compare equal below.
      ASSERT_FALSE(passwords.empty());
      EXPECT_EQ(passwords, std::vector<std::string>(passwords.size(), "********")) << superuser;
   }
}

}
}
