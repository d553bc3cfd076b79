// Tests of the source of an external stream's files: one reader per file in index order, each file
// released once read to its end or when the next one is asked for, the end of the stream, and the
// unclaim on destruction, over a stream access that records what it is asked.
#include "rts/external/ExternalFormatSource.hpp"

#include "ExternalInputTestSupport.hpp"
#include "infra/osdep/File.hpp"
#include "rts/external/ExternalStreamAccess.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norda {
namespace {

// The files of the given contents, in order; every call is recorded in calls.
class RecordingAccess final : public ExternalStreamAccess {
   public:
   RecordingAccess(const std::vector<std::string>& contents, std::vector<std::string>& calls) : calls(calls) {
      for (const std::string& bytes : contents) {
         temporaries.push_back(std::make_unique<test::TemporaryFile>(bytes));
         files.emplace_back();
         files.back().open(temporaries.back()->path, false);
      }
   }

   const char* getName() const override { return "s"; }
   File* requestFile(uint64_t index) override {
      calls.push_back("request " + std::to_string(index));
      return index < files.size() ? &files[index] : nullptr;
   }
   void releaseFile(uint64_t index) override { calls.push_back("release " + std::to_string(index)); }
   void unclaim() override { calls.push_back("unclaim"); }

   private:
   std::vector<std::string>& calls;
   std::vector<std::unique_ptr<test::TemporaryFile>> temporaries;
   std::vector<File> files;
};

class ExternalFormatStreamSourceTest : public ::testing::Test {
   protected:
   // A created source over files of the contents, as generated code makes it in its state.
   void create(const std::vector<std::string>& contents) {
      new (&storage) ExternalFormatStreamSource(std::make_unique<RecordingAccess>(contents, calls));
   }
   ExternalFormatStreamSource& source() { return *std::launder(reinterpret_cast<ExternalFormatStreamSource*>(&storage)); }

   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
   std::vector<std::string> calls;
   alignas(ExternalFormatStreamSource) unsigned char storage[sizeof(ExternalFormatStreamSource)] = {};
};

TEST_F(ExternalFormatStreamSourceTest, EveryFileIsOneReaderReleasedOnceReadToItsEnd) {
   create({"abc", "de"});
   std::string read;
   for (std::string expected : {"abc", "de"}) {
      std::unique_ptr<ExternalSourceReader> reader = source().createReader(resources);
      ASSERT_NE(reader, nullptr);
      EXPECT_EQ(reader->getSize(), expected.size());
      char buffer[8];
      uint64_t n = reader->read(buffer, sizeof(buffer));
      EXPECT_EQ(std::string(buffer, n), expected);
      EXPECT_EQ(reader->read(buffer, sizeof(buffer)), 0u);
      EXPECT_EQ(reader->read(buffer, sizeof(buffer)), 0u) << "a released file is not read again";
   }
   EXPECT_EQ(source().createReader(resources), nullptr);
   ExternalFormatStreamSource::destroy(source());
   EXPECT_EQ(calls, (std::vector<std::string>{"request 0", "release 0", "request 1", "release 1", "request 2", "unclaim"}));
}

TEST_F(ExternalFormatStreamSourceTest, AFileLeftUnreadIsReleasedWhenTheNextIsAskedFor) {
   create({"abc", "de"});
   std::unique_ptr<ExternalSourceReader> first = source().createReader(resources);
   char byte;
   EXPECT_EQ(first->read(&byte, 1), 1u);
   first.reset();
   std::unique_ptr<ExternalSourceReader> second = source().createReader(resources);
   second.reset();
   ExternalFormatStreamSource::destroy(source());
   EXPECT_EQ(calls, (std::vector<std::string>{"request 0", "release 0", "request 1", "unclaim"}));
}

TEST_F(ExternalFormatStreamSourceTest, ASourceThatWasNeverCreatedIsLeftAlone) {
   // Generated code tears down a state whose creation failed before the source was made.
   ExternalFormatStreamSource::destroy(source());
   EXPECT_TRUE(calls.empty());
}

}
}
