// The further operations of the host's reader and writer interfaces, which the plug-in answers as the
// interface does, whatever state the reader or writer is in.
#include "ReaderSession.h"
#include "WriterSession.h"

#include <gtest/gtest.h>

namespace urbanform::test {
namespace {

/// Counts the calls of the one operation the reader interface makes of it.
class CountingReaderObject : public HostReaderObject {
   public:
   void hostOperation6() override { ++calls; }
   int calls = 0;
};

void expectReaderDefaults(IReader& reader) {
   EXPECT_FALSE(reader.hostQuery7());
   EXPECT_EQ(reader.hostOperation8(), statusSuccess);
   CountingReaderObject object;
   int hostValue = 0;
   EXPECT_FALSE(reader.hostOperation9(&hostValue, object));
   EXPECT_EQ(object.calls, 1);
   EXPECT_FALSE(reader.hostQuery10());
}

void expectWriterDefaults(IWriter& writer) {
   EXPECT_FALSE(writer.hostQuery5());
   EXPECT_EQ(writer.hostOperation6(), statusSuccess);
   EXPECT_FALSE(writer.hostQuery7());
   EXPECT_EQ(writer.hostOperation8(), statusFailure);
}

}  // namespace

TEST(UrbanformInterfaceDefaults, TheReaderAnswersAsTheInterfaceInEveryState) {
   ReaderSession session;
   {
      SCOPED_TRACE("created");
      expectReaderDefaults(*session.reader);
   }
   ASSERT_EQ(session.open(cityDocument(nlohmann::json::object())), statusSuccess);
   {
      SCOPED_TRACE("open");
      expectReaderDefaults(*session.reader);
   }
   ASSERT_EQ(session.reader->close(), statusSuccess);
   SCOPED_TRACE("closed");
   expectReaderDefaults(*session.reader);
}

TEST(UrbanformInterfaceDefaults, TheWriterAnswersAsTheInterfaceInEveryState) {
   WriterSession session;
   {
      SCOPED_TRACE("created");
      expectWriterDefaults(*session.writer);
   }
   ASSERT_EQ(session.open(), statusSuccess);
   {
      SCOPED_TRACE("open");
      expectWriterDefaults(*session.writer);
   }
   session.closeAndRead();
   SCOPED_TRACE("closed");
   expectWriterDefaults(*session.writer);
}

}  // namespace urbanform::test
