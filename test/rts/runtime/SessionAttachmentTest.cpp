// Tests of a session's attachments: lookups by alias and identifier, detaching, free aliases, access and the single-connection rule.
#include "rts/runtime/session/Session.hpp"

#include "test/rts/runtime/AttachmentTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

// The session belongs to alice, whom the catalogs of sales and stock know and that of foreign does
// not. The fake databases count their holders, which lets the tests see whether a reference was
// given back.
class SessionAttachmentTest : public testing::Test {
   protected:
   SessionAttachmentTest() { session.setAuthenticatedUser({"alice", 10, false}); }

   // The result refers to the session's own entry, so tests can change the attachment in place
   // through it.
   DatabaseAttachment& attach(const std::string& alias, test::FakeRegistryDatabase& held) {
      return session.attachDatabase(DatabaseAttachment(alias, test::referenceTo(held)));
   }

   test::FakeRegistryDatabase sales{"/db/sales", {"postgres", "alice"}};
   test::FakeRegistryDatabase stock{"/db/stock", {"alice"}};
   test::FakeRegistryDatabase foreign{"/db/foreign", {"bob"}};
   // Declared after the databases so that it is destroyed first and gives its references back
   // while they still exist.
   test::ConfigurationSession session;
};

TEST_F(SessionAttachmentTest, AnAttachmentTakesTheAuthenticatedUsersRoleInItsCatalog) {
   DatabaseAttachment& attached = attach("s", sales);
   EXPECT_EQ(attached.database, sales.database());
   // The role is found by name in the attached catalog. Its id there is 1, not the 10 given to the
   // authenticated user in the fixture.
   EXPECT_EQ(attached.currentRoleId, 1);
   EXPECT_EQ(attached.sessionUserRoleId, 1);
   EXPECT_EQ(attached.authenticatedUserRoleId, 1);
   EXPECT_EQ(test::sqlstateOf([&] { attach("f", foreign); }), "42501");
   EXPECT_EQ(session.getAttachedDatabases().size(), 1u);
   // The refused attachment leaves nothing behind, neither an entry in the session nor a holder of
   // the database.
   EXPECT_EQ(foreign.holders, 0u);
}

// Catalog changes take the latch exclusively; the lookup holds it shared, and only meanwhile.
TEST_F(SessionAttachmentTest, TheRoleIsLookedUpUnderTheDatabaseLatchHeldShared) {
   // Only both results together prove the shared mode: a free latch would admit both probes, an
   // exclusively held one neither. Both start as false, so a lookup that never happens fails the
   // test too.
   bool exclusiveRefused = false;
   bool sharedAdmitted = false;
   sales.catalog.onLookup = [&] {
      exclusiveRefused = !sales.latch.try_lock();
      // An exclusive probe that succeeded must be undone, or it would block the shared probe that
      // follows.
      if (!exclusiveRefused) sales.latch.unlock();
      sharedAdmitted = sales.latch.try_lock_shared();
      if (sharedAdmitted) sales.latch.unlock_shared();
   };
   attach("s", sales);
   EXPECT_TRUE(exclusiveRefused);
   EXPECT_TRUE(sharedAdmitted);
   // Taking the latch exclusively shows that attaching has given it back. The assertion ends the
   // test on failure, so the unlock runs only after a successful lock.
   ASSERT_TRUE(sales.latch.try_lock());
   sales.latch.unlock();
   // A refused user gives the latch back as well.
   foreign.catalog.onLookup = [] {};
   EXPECT_EQ(test::sqlstateOf([&] { attach("f", foreign); }), "42501");
   ASSERT_TRUE(foreign.latch.try_lock());
   foreign.latch.unlock();
}

TEST_F(SessionAttachmentTest, LookupsByAliasAndIdentifierFindUnloadedAttachmentsLookupsByCatalogDoNot) {
   attach("s", sales);
   DatabaseAttachment& unloaded = attach("t", stock);
   // Set directly on the session's entry; the attachment stays in the list and keeps its alias and
   // its reference.
   unloaded.unloaded = true;
   EXPECT_EQ(session.findAttachmentByAlias("t"), &unloaded);
   EXPECT_EQ(session.findAttachmentByAlias("T"), nullptr);
   // Identifiers are equal whatever their ownership.
   EXPECT_EQ(session.findAttachmentByDatabaseId(DatabaseId("norda.file:/db/stock", std::nullopt)), &unloaded);
   EXPECT_EQ(session.findAttachmentByDatabaseId(DatabaseId("/db/other", std::nullopt)), nullptr);
   EXPECT_EQ(session.findAttachment(stock.catalog), nullptr);
   EXPECT_EQ(session.findDatabase(stock.catalog), nullptr);
   EXPECT_EQ(session.findDatabase(sales.catalog), sales.database());
   // The unloaded attachment still holds its alias.
   EXPECT_EQ(test::sqlstateOf([&] { attach("t", foreign); }), "42710");
   // The unloaded attachment occupies "t", so the first numbered candidate is taken.
   EXPECT_EQ(session.makeUniqueAlias("t"), "t0");
}

TEST_F(SessionAttachmentTest, DetachingHandsTheAttachmentAndItsReferenceToTheCaller) {
   attach("s", sales);
   DatabaseAttachment& second = attach("t", stock);
   {
      // The reference moves into the returned object, so stock keeps one holder until this block
      // ends and has none afterwards. The session has given up the entry that second named, hence
      // the later checks look attachments up by alias.
      DatabaseAttachment detached = session.detachDatabase(second);
      EXPECT_EQ(detached.alias, "t");
      EXPECT_EQ(session.getAttachedDatabases().size(), 1u);
      EXPECT_EQ(stock.holders, 1u);
   }
   EXPECT_EQ(stock.holders, 0u);
   EXPECT_EQ(session.findAttachmentByAlias("t"), nullptr);
   EXPECT_EQ(session.findAttachmentByAlias("s")->database, sales.database());
}

TEST_F(SessionAttachmentTest, UniqueAliasesCountOnFromZero) {
   EXPECT_EQ(session.makeUniqueAlias("db"), "db");
   attach("db", sales);
   attach("db0", stock);
   // "db" and "db0" are taken, so the count reaches 1. "Db" is free below because aliases are
   // compared with case.
   EXPECT_EQ(session.makeUniqueAlias("db"), "db1");
   EXPECT_EQ(session.makeUniqueAlias("Db"), "Db");
}

TEST_F(SessionAttachmentTest, KestrelRestrictionsAllowOneConnectionPerDatabase) {
   // A second holder of sales beside the session's attachment, which makes switching the parameter
   // on fail until it is reset.
   auto other = test::referenceTo(sales);
   attach("s", sales);
   EXPECT_EQ(test::sqlstateOf([&] { session.setParameter("extract_api", {"on"}); }), "55006");
   other.reset();
   session.setParameter("extract_api", {"on"});
   // Stock is already held when the session tries to attach it, so the attachment would be its
   // second connection.
   auto third = test::referenceTo(stock);
   try {
      attach("t", stock);
      ADD_FAILURE() << "a second connection was allowed";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "55006");
      EXPECT_EQ(std::string(error.message.original()),
         "There is already another connection open to this file. This version of Norda allows only a single connection "
         "per database.");
   }
   EXPECT_EQ(session.getAttachedDatabases().size(), 1u);
   // The one holder left is third; the refused attachment has returned its reference.
   EXPECT_EQ(stock.holders, 1u);
}

}
}
