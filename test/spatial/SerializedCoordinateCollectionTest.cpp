// Coordinates kept as compressed run bytes: count and first coordinate without decoding, one decoding shared by
// live iterators, decoding again after them, late failures, and the byte copy when written again.
#include "SpatialTestSupport.hpp"

#include "spatial/SerializedCoordinateCollection.hpp"
#include "spatial/SpatialSerializer.hpp"
#include "spatial/WKTSpatialConverter.hpp"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;
korvane::pmr::polymorphic_allocator<char> heap() { return korvane::pmr::new_delete_resource(); }

// Run bodies with 8 digits: values are zigzag varints, 0x02 is 1e-8, 0x04 is 2e-8.
const Bytes threeStored = {0x03, 0x02, 0x04, 0x02, 0x00, 0x02, 0x00};

std::vector<std::pair<double, double>> planar(const SpatialCollection<GeometryCoordinate>& c) {
   std::vector<std::pair<double, double>> out;
   for (const auto& p : c) out.emplace_back(std::round(p.GetX() * 1e8), std::round(p.GetY() * 1e8));
   return out;
}

}

TEST(SerializedCoordinates, CountAndFirstCoordinateWithoutDecoding) {
   CopyingSerializedCoordinateCollection<GeometryCoordinate> line(threeStored.data(), threeStored.size(), 8, false, heap());
   EXPECT_EQ(line.size(), 3u);
   EXPECT_DOUBLE_EQ(line.front().GetX(), 1e-8);
   EXPECT_DOUBLE_EQ(line.front().GetY(), 2e-8);
   EXPECT_EQ(planar(line), (std::vector<std::pair<double, double>>{{1, 2}, {2, 2}, {3, 2}}));
   // A ring presents its closing copy of the first coordinate.
   CopyingSerializedCoordinateCollection<GeometryCoordinate> ring(threeStored.data(), threeStored.size(), 8, true, heap());
   EXPECT_EQ(ring.size(), 4u);
   EXPECT_EQ(planar(ring), (std::vector<std::pair<double, double>>{{1, 2}, {2, 2}, {3, 2}, {1, 2}}));
   EXPECT_EQ(ring.ToVector(korvane::pmr::new_delete_resource()).size(), 4u);
   // Equal to a vector-backed collection of the same coordinates, though their iterators never compare equal.
   auto vector = MakeVectorCollection<GeometryCoordinate>(line.ToVector(korvane::pmr::new_delete_resource()), korvane::pmr::new_delete_resource());
   EXPECT_TRUE(line == *vector);
   EXPECT_FALSE(line.begin() == vector->begin());

   for (bool isRing : {false, true}) {
      const Bytes zero = {0x00};
      CopyingSerializedCoordinateCollection<GeometryCoordinate> none(nullptr, 0, 8, isRing, heap());
      CopyingSerializedCoordinateCollection<GeometryCoordinate> stored(zero.data(), zero.size(), 8, isRing, heap());
      for (const auto* empty : {&none, &stored}) {
         EXPECT_EQ(empty->size(), 0u);
         EXPECT_TRUE(empty->empty());
         EXPECT_TRUE(empty->begin() == empty->end());
         EXPECT_EQ(messageOf<std::out_of_range>([&] { empty->front(); }), "front() called on empty coordinate collection");
      }
   }
}

TEST(SerializedCoordinates, LiveIteratorsShareOneDecoding) {
   CountingResource resource;
   {
      CopyingSerializedCoordinateCollection<GeometryCoordinate> line(threeStored.data(), threeStored.size(), 8, false, &resource);
      const uint64_t before = resource.allocations();
      auto first = line.begin();
      const uint64_t afterOne = resource.allocations();
      auto second = line.begin();
      EXPECT_TRUE(first == second);
      EXPECT_EQ(&*first, &*second);
      // The second iterator only allocates itself.
      EXPECT_EQ(resource.allocations() - afterOne, 1u);
      EXPECT_GT(afterOne - before, 1u);
   }
   EXPECT_EQ(resource.outstandingBlocks(), 0u);
   // With every iterator gone the decoded coordinates are given back, and the next loop decodes again.
   CopyingSerializedCoordinateCollection<GeometryCoordinate> line(threeStored.data(), threeStored.size(), 8, false, &resource);
   uint64_t whileAlive = 0;
   {
      auto it = line.begin();
      whileAlive = resource.outstandingBlocks();
   }
   EXPECT_LT(resource.outstandingBlocks(), whileAlive);
   const uint64_t before = resource.allocations();
   auto again = line.begin();
   EXPECT_GT(resource.allocations() - before, 1u);
}

TEST(SerializedCoordinates, DamageIsFoundAtConstructionOrFirstDecoding) {
   // Ends inside the first coordinate: refused at once.
   const Bytes shortHead = {0x03, 0x02};
   EXPECT_EQ(messageOf<SpatialDeserializationException>(
                [&] { CopyingSerializedCoordinateCollection<GeometryCoordinate>(shortHead.data(), shortHead.size(), 8, false, heap()); }),
             "Unexpected end of Spatial serialized stream");
   // A count the bytes cannot hold is refused before anything is sized by it.
   const Bytes hugeCount = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x02, 0x04};
   EXPECT_THROW(CopyingSerializedCoordinateCollection<GeometryCoordinate>(hugeCount.data(), hugeCount.size(), 8, false, heap()),
                SpatialDeserializationException);
   // Truncated after the first coordinate: constructed with its count, refused when decoded.
   const Bytes truncated = {0x03, 0x02, 0x04, 0x02, 0x00, 0x80, 0x80};
   CopyingSerializedCoordinateCollection<GeometryCoordinate> line(truncated.data(), truncated.size(), 8, false, heap());
   EXPECT_EQ(line.size(), 3u);
   EXPECT_EQ(messageOf<SpatialDeserializationException>([&] { line.begin(); }), "Unexpected end of Spatial serialized stream");
   EXPECT_THROW(line.ToVector(korvane::pmr::new_delete_resource()), SpatialDeserializationException);
   // A geography latitude just past the pole by less than two units comes back as the pole; further is refused.
   const Bytes nearPole = {0x01, 0xA4, 0xE1, 0xE6, 0x95, 0x01, 0x00};  // 157079634e-8
   CopyingSerializedCoordinateCollection<GeographyCoordinate> pole(nearPole.data(), nearPole.size(), 8, false, heap());
   EXPECT_EQ(pole.front().GetLatitude().Get(), 1.5707963267948966);
   const Bytes pastPole = {0x01, 0xB0, 0xE1, 0xE6, 0x95, 0x01, 0x00};  // 157079640e-8
   EXPECT_EQ(messageOf<SpatialDeserializationException>(
                [&] { CopyingSerializedCoordinateCollection<GeographyCoordinate>(pastPole.data(), pastPole.size(), 8, false, heap()); }),
             "Latitude must not exceed +/- pi/2");
}

TEST(SerializedCoordinates, WritingAgainCopiesTheRunOrEncodesAgain) {
   auto value = WKTSpatialConverter::FromWKT(std::string("linestring(0 0,1.5 2.25,-3 4)").data(), 29, nullptr);
   auto stored = SpatialSerializer::SerializationOf(value, nullptr);
   auto back = SpatialSerializer::Deserialize(stored->data(), stored->size(), nullptr);
   const auto& coordinates = back->AsGeography().AsLineString().GetPrimitive().GetCoordinates();
   ASSERT_NE(dynamic_cast<const SerializedCoordinateCollection<GeographyCoordinate>*>(&coordinates), nullptr);
   EXPECT_TRUE(*SpatialSerializer::SerializationOf(back, nullptr) == *stored);
   // Other digits: decoded and encoded again, the same as writing the original with them.
   EXPECT_TRUE(*SpatialSerializer::CompressedSerializationOf(back, 6, true, nullptr) ==
               *SpatialSerializer::CompressedSerializationOf(SpatialSerializer::Deserialize(stored->data(), stored->size(), nullptr), 6, true, nullptr));
   auto sixDigits = SpatialSerializer::CompressedSerializationOf(back, 6, true, nullptr);
   EXPECT_LT(sixDigits->size(), stored->size());
}
