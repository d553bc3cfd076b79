// Tests of the storage provider registry and canonical storage paths: targets, identifiers, defaults, unknown providers and the path's own forms.
#include "rts/database/StorageProviders.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/StructuredSetting.hpp"
#include "rts/database/SingleFileStorageProvider.hpp"
#include "rts/database/TransientFileStorageProvider.hpp"
#include "rts/database/storage/StorageResource.hpp"
#include "test/rts/database/StorageProviderTestSupport.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

namespace norda {
namespace {

namespace fs = boost::filesystem;
using test::expectRuntimeError;

class StorageProvidersTest : public ::testing::Test {
   protected:
   StorageProvidersConfig config(std::string defaultProvider = "file") {
      StorageProvidersConfig result;
      result.providers.emplace("file", test::singleFileConfig(env.directory.path));
      auto transient = test::transientConfig();
      transient.tempDirectory = env.directory.path;
      result.providers.emplace("transient", transient);
      result.defaultProvider = std::move(defaultProvider);
      result.defaultTransient = "transient";
      return result;
   }

   test::ProviderEnvironment env;
};

TEST_F(StorageProvidersTest, TargetsResolveThroughTheirProviders) {
   StorageProviders registry(config(), env.manager, env.multiplexer);
   using Kind = StorageTarget::Kind;
   CanonicalStoragePath byDefault = registry.getCanonicalPath(StorageTarget{Kind::Default, {"a.db", "ignored"}});
   EXPECT_EQ(byDefault.provider, registry.getDefaultProvider());
   EXPECT_EQ(byDefault.path, (fs::canonical(env.directory.path) / "a.db").string());
   CanonicalStoragePath transient =
      registry.getCanonicalPath(StorageTarget{Kind::DefaultTransient, {"session_7", "file"}});
   EXPECT_EQ(transient.provider, registry.getDefaultTransientProvider());
   EXPECT_EQ(transient.path, "session_7");
   CanonicalStoragePath named = registry.getCanonicalPath(StorageTarget{Kind::Explicit, {"session_8", "transient"}});
   EXPECT_EQ(named.provider->getName(), "transient");
   EXPECT_EQ(registry.getTransientCanonicalPath("x").provider, registry.getDefaultTransientProvider());
}

TEST_F(StorageProvidersTest, UnknownProvidersAreUndefined) {
   StorageProviders registry(config(), env.manager, env.multiplexer);
   struct Case {
      StorageTarget target;
      const char* message;
   };
   using Kind = StorageTarget::Kind;
   std::vector<Case> cases = {
      {{Kind::Explicit, {"a.db", "File"}}, "The storage provider 'File' in the storage identifier 'a.db' is undefined."},
      {{Kind::Explicit, {"", ""}}, "The storage provider '' in the storage identifier '' is undefined."},
      {{Kind::Unresolved, {}}, "The storage provider '' in the storage identifier '' is undefined."},
   };
   for (const Case& c : cases)
      expectRuntimeError([&] { registry.getCanonicalPath(c.target); }, "58S01", c.message);
}

TEST_F(StorageProvidersTest, WithoutADefaultOnlyNamedAndTransientTargetsWork) {
   StorageProviders registry(config(""), env.manager, env.multiplexer);
   EXPECT_EQ(registry.getDefaultProvider(), nullptr);
   using Kind = StorageTarget::Kind;
   expectRuntimeError([&] { registry.getCanonicalPath(StorageTarget{Kind::Default, {"a.db", ""}}); }, "58S01",
      "There is no default storage provider defined");
   EXPECT_EQ(registry.getCanonicalPath(StorageTarget{Kind::Explicit, {"a.db", "file"}}).provider->getName(), "file");
   EXPECT_EQ(registry.getCanonicalPath(StorageTarget{Kind::DefaultTransient, {"t", ""}}).path, "t");
}

TEST_F(StorageProvidersTest, AnS3EntryBuildsAnS3ProviderUnderItsName) {
   StorageProvidersConfig withS3 = config();
   S3SingleFileStorageProviderConfig s3;
   s3.name = "bucket";
   withS3.providers.emplace("bucket", s3);
   StorageProviders registry(withS3, env.manager, env.multiplexer);
   CanonicalStoragePath path = registry.getCanonicalPath(StorageIdentifier{"/db/x.db", "bucket"});
   EXPECT_EQ(path.provider->getName(), "bucket");
   EXPECT_EQ(path.provider->getType(), StorageProviderType::S3SingleFile);
   EXPECT_EQ(path.path, "/db/x.db");
}

TEST_F(StorageProvidersTest, TemporaryResourcesComeFromTheTransientProvider) {
   StorageProviders registry(config(), env.manager, env.multiplexer);
   TemporaryDatabaseStorage& storage = registry;
   auto resource = storage.createTemporaryResource("sessionDB_3", 1);
   EXPECT_TRUE(resource->isTemporary());
   EXPECT_EQ(resource->getStorageIdentifier(), (StorageIdentifier{"sessionDB_3", "transient"}));
}

TEST_F(StorageProvidersTest, TheDefaultSettingBuildsFileAndTransient) {
   StorageProviders registry = StorageProviders::fromSettings(env.manager, env.multiplexer);
   EXPECT_EQ(registry.getDefaultProvider()->getName(), "file");
   EXPECT_EQ(registry.getDefaultProvider()->getType(), StorageProviderType::SingleFile);
   EXPECT_EQ(registry.getDefaultTransientProvider()->getName(), "transient");
   EXPECT_EQ(registry.getDefaultTransientProvider()->getType(), StorageProviderType::TransientFile);
}

TEST_F(StorageProvidersTest, TheSettingReadsItsJSONAndDefaultsToFileAndTransient) {
   auto read = storageProvidersSetting.interpret(SettingValue(std::string(R"({"providers": [
         {"type": "transient-file", "name": "scratch"}], "default": "", "default-transient": "scratch"})"),
      SettingProvenance::Cli, ""));
   ASSERT_TRUE(read.isSuccess());
   EXPECT_EQ(read.value.defaultTransient, "scratch");
   EXPECT_FALSE(storageProvidersSetting.interpret(SettingValue(std::string("{"), SettingProvenance::Cli, "")).isSuccess());
   auto empty = storageProvidersSetting.interpret(SettingValue(std::string(""), SettingProvenance::Cli, ""));
   ASSERT_TRUE(empty.isSuccess());
   EXPECT_EQ(empty.value.defaultProvider, "file");
   EXPECT_EQ(empty.value.defaultTransient, "transient");
}

TEST_F(StorageProvidersTest, ACanonicalPathNamesItsFileAndRedoLog) {
   StorageProviders registry(config(), env.manager, env.multiplexer);
   CanonicalStoragePath path(registry.getCanonicalPath(StorageIdentifier{"sales", "file"}));
   EXPECT_EQ(path.getStorageIdentifier().toString(), "file:" + path.path);
   EXPECT_EQ(path.getRedoLogPath(), fs::path(path.path + ".dblog"));
   EXPECT_FALSE(path.isTransientOrRemote());

   test::LogCapture capture;
   {
      logging::Log log(logging::Level::info, "test-storage-path");
      log.writer().objectEntry("path");
      writeCanonicalStoragePath(log, path);
   }
   EXPECT_EQ(capture.only("test-storage-path")->findChild("v").findChild("path").firstChild->key, "provider");

   CanonicalStoragePath none;
   EXPECT_EQ(none.provider, nullptr);
   EXPECT_EQ(none.existence, CanonicalStoragePath::Existence::Unknown);
}

}
}
