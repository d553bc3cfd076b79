// The implementation objects behind the serialized forms and their byte codec: what each implementation
// reports, that it builds its stream once, where its memory comes from, and the codec's reads and writes.
#include "SpatialTestSupport.hpp"

#include "spatial/SerializationImplementation.hpp"
#include "spatial/SpatialSerializer.hpp"
#include "spatial/WKTSpatialConverter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using Bytes = std::vector<uint8_t>;

std::shared_ptr<const Spatial> wkt(const std::string& text) { return WKTSpatialConverter::FromWKT(text.data(), text.size(), nullptr); }
// Copies into a plain vector, so that streams from different resources compare by content.
Bytes bytes(const SpatialByteVector& v) { return Bytes(v.begin(), v.end()); }

// One way to serialize, reachable by two routes: make builds the implementation object on a given
// resource, and entryPoint returns the stream directly. The tests require equal bytes from both.
struct ImplementationCase {
   const char* name;
   WhichSpatialSerializerEnum kind;
   std::function<SerializationImplementationHandle(std::shared_ptr<const Spatial>, korvane::pmr::memory_resource*)> make;
   std::function<std::shared_ptr<const SpatialByteVector>(std::shared_ptr<const Spatial>)> entryPoint;
};

// The second case pairs 8 digits and bounds with SerializationOf, which takes neither argument, so
// it also pins the defaults of that entry point.
std::vector<ImplementationCase> implementationCases() {
   return {
      {"simple", SimpleSpatialSerializerKind, [](auto v, auto r) { return SpatialSerializer::MakeSimpleSerializer(v, r); },
       [](auto v) { return SpatialSerializer::SimpleSerializationOf(v, nullptr); }},
      {"compressed, 8 digits, bounds", CompressedSpatialSerializerKind,
       [](auto v, auto r) { return SpatialSerializer::MakeCompressedSerializer(v, 8, true, r); },
       [](auto v) { return SpatialSerializer::SerializationOf(v, nullptr); }},
      {"compressed, -2 digits, no bounds", CompressedSpatialSerializerKind,
       [](auto v, auto r) { return SpatialSerializer::MakeCompressedSerializer(v, -2, false, r); },
       [](auto v) { return SpatialSerializer::CompressedSerializationOf(v, -2, false, nullptr); }},
   };
}

// Later tests pick the point and the polygon by index, so reordering these changes what they
// cover.
const char* const shapes[] = {"point(1 2)", "polygon((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))",
                              "geometrycollection(point(1 2),linestring(0 0,1 1),polygon((0 0,1 0,1 1,0 0)))"};

}

TEST(SerializationImplementation, EachBuildsTheEntryPointsStreamOnce) {
   for (const auto& c : implementationCases())
      for (const char* shape : shapes) {
         SCOPED_TRACE(std::string(c.name) + ": " + shape);
         // Parsed anew for each pair, because a value caches its hash: one reused after the simple
         // form would already fail the HasHash check below.
         auto value = wkt(shape);
         auto implementation = c.make(value, korvane::pmr::new_delete_resource());
         EXPECT_FALSE(value->HasHash());
         EXPECT_EQ(implementation->GetSerializerKind(), c.kind);
         EXPECT_EQ(implementation->GetFormatVersion(), 0u);
         auto first = implementation->GetSerialization();
         // Compares the pointers, not the bytes: a second call must return the same vector instead
         // of building an equal one.
         EXPECT_EQ(implementation->GetSerialization(), first);
         EXPECT_EQ(implementation->GetSerializedSize(), first->size());
         EXPECT_EQ(bytes(*first), bytes(*c.entryPoint(value)));
         SpatialMetadata header = SpatialMetadata::Deserialize(first->data(), first->size());
         EXPECT_EQ(header.GetWhichSpatialSerializer(), c.kind);
         EXPECT_EQ(header.GetSpatialType(), value->GetType());
         EXPECT_TRUE(header.IsGeography());
         EXPECT_NO_THROW(SpatialSerializer::ValidateChecksum(first->data(), first->size()));
         // The simple form's header starts from the value's hash, which is thereby cached.
         EXPECT_EQ(value->HasHash(), c.kind == SimpleSpatialSerializerKind);
      }
}

TEST(SerializationImplementation, TheStreamOutlivesTheImplementationAndBothComeFromTheResource) {
   for (const auto& c : implementationCases()) {
      SCOPED_TRACE(c.name);
      auto value = wkt(shapes[1]);
      CountingResource resource;
      // Declared after the resource and so destroyed before it, since the stream gives its blocks
      // back to that resource.
      std::shared_ptr<const SpatialByteVector> stream;
      {
         auto implementation = c.make(value, &resource);
         stream = implementation->GetSerialization();
         EXPECT_GT(resource.outstandingBlocks(), 1u);
      }
      // The implementation and its visitor went back; the stream (its vector, bytes and control block) stays.
      EXPECT_EQ(resource.outstandingBlocks(), 3u);
      // The entry point runs on a null resource, so this comparison leaves the counted blocks
      // unchanged.
      EXPECT_EQ(bytes(*stream), bytes(*c.entryPoint(value)));
      stream.reset();
      EXPECT_EQ(resource.outstandingBlocks(), 0u);
   }
}

TEST(SerializationImplementation, ANullResourceIsTheHeapNotTheDefault) {
   // The default resource refuses everything while the test runs.
   struct RefusingDefault {
      // Installing the refusing resource returns the previous one, which the destructor puts back
      // even when the test leaves early or by an exception. Until then an allocation from the
      // default throws std::bad_alloc, so both parsing and serializing must turn null into the
      // heap directly.
      korvane::pmr::memory_resource* previous = korvane::pmr::set_default_resource(korvane::pmr::null_memory_resource());
      ~RefusingDefault() { korvane::pmr::set_default_resource(previous); }
   } refusing;
   for (const auto& c : implementationCases()) {
      SCOPED_TRACE(c.name);
      auto value = wkt(shapes[0]);
      EXPECT_EQ(bytes(*c.make(value, nullptr)->GetSerialization()), bytes(*c.entryPoint(value)));
   }
}

TEST(SerializationImplementation, AFailedSerializationReturnsEverything) {
   CountingResource resource;
   auto tooWide = std::make_shared<PointGeometry>(GeometryCoordinate(5e18, 0));
   EXPECT_EQ(messageOf<SpatialSerializationException>([&] { SpatialSerializer::CompressedSerializationOf(tooWide, 0, true, &resource); }),
             "Unable to represent fixed-point value at the given precision");
   // Shows that the failure came after memory had been taken; otherwise the check for outstanding
   // blocks would prove nothing.
   EXPECT_GT(resource.allocations(), 0u);
   EXPECT_EQ(resource.outstandingBlocks(), 0u);
}

TEST(SpatialByteCodec, BigEndianWritesReadBack) {
   using namespace SpatialByteCodec;
   SpatialByteVector out(korvane::pmr::new_delete_resource());
   WriteUInt8(out, 0x01);
   WriteUInt16(out, 0x0203);
   WriteUInt32(out, 0x04050607);
   WriteUInt64(out, 0x08090A0B0C0D0E0Full);
   // -2.5 is -1.25 * 2^1: the sign bit, the biased exponent 0x400 and the fraction 0.25 give
   // 0xC004 followed by six zero bytes.
   WriteFloat64(out, -2.5);
   EXPECT_EQ(bytes(out), (Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xC0, 0x04, 0, 0, 0, 0,
                               0, 0}));
   ReadPosition in{out.data(), out.size()};
   EXPECT_EQ(in.ReadUInt8(), 0x01);
   EXPECT_EQ(in.ReadUInt16(), 0x0203);
   EXPECT_EQ(in.ReadUInt32(), 0x04050607u);
   // Steps over the eight bytes of the 64-bit integer, leaving the position at the double.
   in.Skip(8);
   EXPECT_EQ(in.ReadFloat64(), -2.5);
   EXPECT_EQ(in.remaining, 0u);
   const uint8_t* end = in.data;
   EXPECT_EQ(messageOf<SpatialDeserializationException>([&] { in.ReadUInt8(); }), "Unexpected end of Spatial serialized stream");
   // A refused read must not move the position, so the caller still knows where the stream ended.
   EXPECT_EQ(in.data, end);
   EXPECT_THROW(in.Skip(1), SpatialDeserializationException);

   SpatialByteVector shortVector(korvane::pmr::new_delete_resource());
   WriteUInt8(shortVector, 0xFF);
   // Writing at offset 3 of a one-byte vector grows it to 7 bytes and fills the gap at offsets 1
   // and 2 with zeros.
   WriteUInt32At(shortVector, 3, 0xA1B2C3D4);
   EXPECT_EQ(bytes(shortVector), (Bytes{0xFF, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4}));
   AppendStream(shortVector, out);
   EXPECT_EQ(shortVector.size(), 7 + out.size());
}

TEST(SpatialByteCodec, VarintsAndChecksums) {
   using namespace SpatialByteCodec;
   struct Case {
      uint64_t value;
      Bytes encoded;
   };
   // Seven bits go into each byte, lowest first, and the high bit says that more follow. 300 is 2
   // * 128 + 44, so it becomes 0x2C with the high bit set, 0xAC, then 0x02. The largest value
   // fills nine bytes with 63 bits and leaves a single bit for the tenth.
   const Case cases[] = {{0, {0x00}}, {127, {0x7F}}, {128, {0x80, 0x01}}, {300, {0xAC, 0x02}},
                         {~0ull, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}}};
   for (const auto& c : cases) {
      SpatialByteVector out(korvane::pmr::new_delete_resource());
      EXPECT_EQ(WriteVarint(out, c.value), c.encoded.size());
      EXPECT_EQ(bytes(out), c.encoded);
      ReadPosition in{out.data(), out.size()};
      uint64_t used = 0;
      EXPECT_EQ(in.ReadVarint(&used), c.value);
      EXPECT_EQ(used, c.encoded.size());
   }
   // The tenth byte has room for bit 63 only; 0x02 there would be bit 64, which must be refused
   // and not silently dropped.
   const Bytes tooWide = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02};
   ReadPosition wide{tooWide.data(), tooWide.size()};
   EXPECT_EQ(messageOf<SpatialDeserializationException>([&] { wide.ReadVarint(); }), "Corrupt varint in Spatial serialized stream");

   const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
   // 0xCBF43926 is the well-known CRC-32 check value for the digits 1 to 9. An empty input has
   // checksum 0, and a difference in the last bit alone is enough to be refused below.
   EXPECT_NO_THROW(VerifyChecksum(digits, 9, 0xCBF43926u));
   EXPECT_NO_THROW(VerifyChecksum(digits, 0, 0));
   EXPECT_EQ(messageOf<SpatialDeserializationException>([&] { VerifyChecksum(digits, 9, 0xCBF43927u); }),
             "Checksum embedded in stream does not match calculated checksum");
}
