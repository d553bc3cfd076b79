// The exported entry points, reached through dlopen as the host reaches them.
#include "TestHost.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace urbanform::test {
namespace {

TEST(UrbanformExports, ApiVersionIsTheHostInterfaceVersion) {
   PluginLibrary plugin;
   const char* version = plugin.function<const char*()>("QLX_apiVersion")();
   EXPECT_STREQ(version, "4.0 20220317");
   EXPECT_EQ(std::strlen(version), 12u);
   EXPECT_EQ(plugin.function<HostStatus()>("QLX_initialize")(), statusSuccess);
}

// Compares the addresses, not the contents, so a fresh but equal object for the second call would
// fail the test.
TEST(UrbanformExports, CapabilitiesAreOneObjectCarryingTheApiVersion) {
   PluginLibrary plugin;
   auto capabilities = plugin.function<QLXPluginCapabilities*()>("QLX_getPluginCapabilities");
   QLXPluginCapabilities* first = capabilities();
   ASSERT_NE(first, nullptr);
   EXPECT_EQ(capabilities(), first);
   EXPECT_STREQ(first->apiVersion, "4.0 20220317");
}

// The standard setlocale returns null for a name it does not know. The plug-in's function returns
// the name of the locale still in force instead, so the caller gets usable text either way.
TEST(UrbanformExports, SetLocaleAnswersTheCurrentLocaleWhenTheNameIsRefused) {
   PluginLibrary plugin;
   QLXPluginCapabilities* capabilities = plugin.function<QLXPluginCapabilities*()>("QLX_getPluginCapabilities")();
   // Kept as a string of its own, since the calls below may overwrite the buffer setlocale
   // returned.
   std::string before = std::setlocale(LC_NUMERIC, nullptr);
   EXPECT_EQ(std::string(capabilities->setLocale(LC_NUMERIC, "no-such-locale.UTF-99")), before);
   // Asks the C library directly, to show that the refused name also left the process locale
   // untouched.
   EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), before);
   EXPECT_STREQ(capabilities->setLocale(LC_NUMERIC, "C"), "C");
}

// The address passed is valid and only the pointer behind it is null. No session is set up either,
// so destroying nothing must not depend on one.
TEST(UrbanformExports, DestroyingANullReaderOrWriterSucceeds) {
   PluginLibrary plugin;
   IReader* reader = nullptr;
   IWriter* writer = nullptr;
   EXPECT_EQ(plugin.function<HostStatus(IReader**)>("QLX_destroyReader")(&reader), statusSuccess);
   EXPECT_EQ(plugin.function<HostStatus(IWriter**)>("QLX_destroyWriter")(&writer), statusSuccess);
}

TEST(UrbanformExports, DestroyClearsTheCallersPointer) {
   Host host;
   TestLog log;
   TestKeywords keywords;
   IReader* reader = host.createReader(log, keywords);
   IWriter* writer = host.createWriter(log, keywords);
   ASSERT_NE(reader, nullptr);
   ASSERT_NE(writer, nullptr);
   host.destroy(reader);
   host.destroy(writer);
   EXPECT_EQ(reader, nullptr);
   EXPECT_EQ(writer, nullptr);
}

// Uses the bare library instead of Host, so that no session has been handed over when the reader
// is requested.
TEST(UrbanformExports, AReaderNeedsTheSessionFirst) {
   PluginLibrary plugin;
   TestLog log;
   TestKeywords keywords;
   IReader* reader = nullptr;
   // The signature is spelled out by hand and must match the export exactly, because a symbol
   // lookup by name checks no types.
   auto create = plugin.function<HostStatus(HostLog*, HostKeywordSource*, void*, IReader**, const char*, const char*)>(
      "QLX_createReader");
   EXPECT_EQ(create(&log, &keywords, nullptr, &reader, "CITYJSON", "CITYJSON_1"), statusFailure);
   EXPECT_EQ(reader, nullptr);
   EXPECT_TRUE(log.contains("The host has not handed over its session"));
}

// The log belongs to the plug-in as a whole and not to one reader: creating the second reader
// redirects the messages of the first one too.
TEST(UrbanformExports, ASecondReaderTakesOverTheLogOfTheFirst) {
   Host host;
   TestLog firstLog, secondLog;
   TestKeywords keywords;
   IReader* first = host.createReader(firstLog, keywords);
   IReader* second = host.createReader(secondLog, keywords);
   // Drops what was logged during creation, so that the emptiness check below covers the close
   // alone.
   firstLog.messages.clear();
   EXPECT_EQ(first->close(), statusSuccess);
   EXPECT_TRUE(firstLog.messages.empty());
   EXPECT_TRUE(secondLog.contains("Closing reader on dataset "));
   host.destroy(first);
   host.destroy(second);
}

// Calls the member functions through their mangled names as plain functions, with the object's
// address as the first argument. Storage must have the layout of the exported type, a single
// 32-bit number.
TEST(UrbanformExports, MessageNumbersAreExportedValueTypes) {
   PluginLibrary plugin;
   struct Storage {
      // Starts at a value no check expects, so a constructor or assignment that writes nothing is
      // noticed.
      std::uint32_t number = 99;
   };
   auto fromNumber = plugin.function<void(Storage*, std::uint32_t)>("_ZN3qlx4v1_16MsgNumC1Ej");
   auto byDefault = plugin.function<void(Storage*)>("_ZN3qlx4v1_16MsgNumC1Ev");
   auto assign = plugin.function<Storage*(Storage*, const Storage*)>("_ZN3qlx4v1_16MsgNumaSERKS1_");
   auto good = plugin.function<bool(const Storage*)>("_ZNK3qlx4v1_16MsgNum4goodEv");
   auto bad = plugin.function<bool(const Storage*)>("_ZNK3qlx4v1_16MsgNum3badEv");
   auto value = plugin.function<std::uint32_t(const Storage*)>("_ZNK3qlx4v1_16MsgNum5valueEv");
   auto hash = plugin.function<std::uint64_t(const Storage*)>("_ZNK3qlx4v1_16MsgNum4hashEv");
   // Only looks the move assignment up; it is not called here.
   plugin.symbol("_ZN3qlx4v1_16MsgNumaSEOS1_");
   Storage seven, zero, copy;
   fromNumber(&seven, 7);
   byDefault(&zero);
   // Zero is the good value and 7 a bad one, and both queries are asked about 7 to show that they
   // are opposites.
   EXPECT_TRUE(bad(&seven));
   EXPECT_FALSE(good(&seven));
   EXPECT_EQ(value(&seven), 7u);
   EXPECT_EQ(hash(&seven), 7u);
   EXPECT_TRUE(good(&zero));
   EXPECT_EQ(assign(&copy, &seven), &copy);
   EXPECT_EQ(value(&copy), 7u);
}

}  // namespace
}  // namespace urbanform::test
