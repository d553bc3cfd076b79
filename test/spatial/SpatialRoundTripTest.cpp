// Every stored shape through both serialized forms and back to text, and the readers of both forms (values and
// bounds) fed every truncation and every single-bit change of the stored bytes; `make test SANITIZE=ON` runs
// them under AddressSanitizer, which turns any read past a buffer into a failure.
#include "SpatialTestSupport.hpp"

#include "spatial/SpatialSerializer.hpp"
#include "spatial/WKTSpatialConverter.hpp"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const char* const shapes[] = {
   "point(2.5 48.5)",
   "point(nan nan)",
   "point(180 0)",
   "point(-180 -0.5)",
   "point(0 90)",
   "point(45 -90)",
   "linestring(0 0,1.5 2.25,-3 4)",
   "linestring(179.5 10,-179.5 10)",
   "linestring(0 89.9,180 89.9,-90 90)",
   "polygon((0 0,10 0,10 10,0 10,0 0))",
   "polygon((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1),(5 5,6 5,6 6,5 5),(7 7,8 7,8 8,7 7))",
   "polygon((170 -10,-170 -10,-170 10,170 10,170 -10))",
   "polygon((0 80,120 80,-120 80,0 80))",
   "multipoint((1 2),(3 4),(-170 -80))",
   "multipoint((0 90),(0 -90),(180 0))",
   "multipoint()",
   "multilinestring((0 0,1 1),(2 2,3 3,4 5))",
   "multilinestring()",
   "multipolygon(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5),(5.1 5.1,5.2 5.1,5.2 5.2,5.1 5.1),(5.5 5.5,5.6 5.5,5.6 5.6,5.5 5.5)))",
   "multipolygon()",
   "geometrycollection(point(1 2),linestring(0 0,1 1),polygon((0 0,1 0,1 1,0 0),(0.1 0.1,0.2 0.1,0.2 0.2,0.1 0.1)))",
   "geometrycollection(point(179.9 -89.9),geometrycollection(multipoint((3 4),(5 6))))",
   "geometrycollection()",
};

std::shared_ptr<const Spatial> fromText(const std::string& text) { return WKTSpatialConverter::FromWKT(text.data(), text.size(), nullptr); }
std::string toText(const Spatial& value) {
   SpatialString s = WKTSpatialConverter::ToWKT(value, nullptr);
   return std::string(s.data(), s.size());
}
Bytes bytesOf(const std::shared_ptr<const SpatialByteVector>& v) { return Bytes(v->begin(), v->end()); }
std::shared_ptr<const Spatial> fromBytes(const Bytes& b, korvane::pmr::memory_resource* r = nullptr) {
   return SpatialSerializer::Deserialize(b.data(), b.size(), r);
}
// Values are equal when they are equal, or both are empty points (whose NaN coordinates are equal to nothing).
bool sameValue(const Spatial& a, const Spatial& b) {
   if (a.GetType() == SpatialTypePoint && b.GetType() == SpatialTypePoint && a.IsGeography() && b.IsGeography())
      if (a.AsGeography().AsPoint().GetPrimitive().IsEmpty()) return b.AsGeography().AsPoint().GetPrimitive().IsEmpty();
   return a == b;
}

// The header for a body with the body's CRC-32, so that a changed body reaches the readers.
Bytes withChecksum(const Bytes& header, const Bytes& body) {
   Bytes out(header.begin(), header.begin() + 9);
   uint32_t crc = SpatialSerializer::Crc32(0, body.data(), body.size());
   for (int i = 0; i < 4; ++i) out[3 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
   out.insert(out.end(), body.begin(), body.end());
   return out;
}

// Refuses any single request beyond a bound: a reader that reserved what a damaged count claims would ask for
// more than the whole stream could describe.
class BoundedResource final : public korvane::pmr::memory_resource {
   void* do_allocate(std::size_t bytes, std::size_t alignment) override {
      if (bytes > (std::size_t{1} << 20)) throw std::length_error("allocation sized by an unchecked count");
      return korvane::pmr::new_delete_resource()->allocate(bytes, alignment);
   }
   void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
      korvane::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
   }
   bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }
};

}

TEST(SpatialRoundTrip, TextThroughBothFormsAndBack) {
   for (const char* shape : shapes) {
      auto value = fromText(shape);
      ASSERT_TRUE(value->IsGeography()) << shape;
      const std::string text = toText(*value);
      // The text of a value reads back to an equal value.
      EXPECT_TRUE(sameValue(*fromText(text), *value)) << shape;

      // The simple form keeps every double.
      auto simple = fromBytes(bytesOf(SpatialSerializer::SimpleSerializationOf(value, nullptr)));
      EXPECT_TRUE(sameValue(*simple, *value)) << shape;
      EXPECT_EQ(toText(*simple), text) << shape;

      // The compressed form quantises; its text reads back to the same stored bytes, and so do its own bytes.
      Bytes compressed = bytesOf(SpatialSerializer::SerializationOf(value, nullptr));
      auto back = fromBytes(compressed);
      EXPECT_EQ(back->GetType(), value->GetType()) << shape;
      EXPECT_EQ(bytesOf(SpatialSerializer::SerializationOf(back, nullptr)), compressed) << shape;
      EXPECT_EQ(bytesOf(SpatialSerializer::SerializationOf(fromText(toText(*back)), nullptr)), compressed) << shape;
      // Equal values hash alike.
      EXPECT_EQ(fromBytes(compressed)->Hash(), back->Hash()) << shape;
   }
}

TEST(SpatialRoundTrip, TruncatedAndChangedStreamsAreReadOrRefused) {
   BoundedResource bounded;
   const auto tryRead = [&](const Bytes& stream) {
      // Reading, then iterating every coordinate (line runs are decoded only then).
      try {
         toText(*fromBytes(stream, &bounded));
      } catch (const SpatialException&) {
      }
      try {
         GeographyCoordinate min, max;
         SpatialSerializer::DeserializeBounds(stream.data(), stream.size(), min, max, &bounded);
      } catch (const SpatialException&) {
      }
   };
   for (const char* shape : shapes) {
      auto value = fromText(shape);
      for (bool simple : {false, true}) {
         Bytes good = bytesOf(simple ? SpatialSerializer::SimpleSerializationOf(value, nullptr) : SpatialSerializer::SerializationOf(value, nullptr));
         Bytes body(good.begin() + 9, good.end());
         // Every proper prefix: with the stored checksum it is refused; with its own it reaches the readers.
         for (size_t length = 0; length < good.size(); ++length) {
            Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_THROW(fromBytes(prefix, &bounded), SpatialDeserializationException) << shape << " " << length;
            if (length >= 9) tryRead(withChecksum(good, Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(length - 9))));
         }
         // Every single-bit change of the body, and every byte set to all ones.
         for (size_t position = 0; position < body.size(); ++position) {
            for (int bit = 0; bit <= 8; ++bit) {
               Bytes changed = body;
               changed[position] = bit == 8 ? 0xFF : static_cast<uint8_t>(changed[position] ^ (1u << bit));
               tryRead(withChecksum(good, changed));
            }
         }
         // A change the checksum does not cover is refused.
         Bytes flipped = good;
         flipped.back() ^= 1;
         EXPECT_THROW(fromBytes(flipped, &bounded), SpatialDeserializationException) << shape;
      }
   }
}
