// The growable text buffer.
#include "postgres/libpq/PQExpBuffer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda::pq {

// Drives the buffer through formatting, growth, termination and reuse, checking length as well as
// text because the contents may hold zero bytes.
TEST(ExpBufferTest, FormatsAppendsAndGrowsPastItsFirstCapacity) {
   ScopedPQExpBuffer buffer;
   printfPQExpBuffer(buffer.get(), "%s=%d", "a", 1);
   appendPQExpBufferChar(buffer.get(), ' ');
   std::string big(1000, 'x');
   appendPQExpBuffer(buffer.get(), "%s", big.c_str());
   appendBinaryPQExpBuffer(buffer.get(), "y\0z", 3);
   EXPECT_EQ(std::string(buffer.text(), buffer.get()->len), "a=1 " + big + std::string("y\0z", 3));
   // The text is 4 + 1000 + 3 = 1007 bytes, and one more must fit for the closing zero.
   EXPECT_GE(buffer.get()->maxlen, buffer.get()->len + 1);
   printfPQExpBuffer(buffer.get(), "%s", "new");
   EXPECT_STREQ(buffer.text(), "new");
}

TEST(ExpBufferTest, ATerminatedBufferIsBrokenAndIgnoresAppends) {
   PQExpBufferData buffer;
   initPQExpBuffer(&buffer);
   termPQExpBuffer(&buffer);
   EXPECT_TRUE(PQExpBufferBroken(&buffer));
   appendPQExpBufferStr(&buffer, "lost");
   EXPECT_STREQ(buffer.data, "");
   EXPECT_FALSE(enlargePQExpBuffer(&buffer, 1));
   // Reset takes a broken buffer back into use, so it has to be terminated a second time.
   resetPQExpBuffer(&buffer);
   EXPECT_FALSE(PQExpBufferBroken(&buffer));
   termPQExpBuffer(&buffer);
}

}
