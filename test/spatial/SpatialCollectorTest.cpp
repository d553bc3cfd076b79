// The collector: which kind it makes from what it was fed, the order of the parts, the family conflict, copies
// and the memory resource everything comes from.
#include "SpatialTestSupport.hpp"

#include "spatial/SpatialCollector.hpp"
#include "spatial/SpatialSerializer.hpp"
#include "spatial/WKTSpatialConverter.hpp"

#include <gtest/gtest.h>

namespace {

// The values made here belong to the geography family, which the conflict test below relies on.
std::shared_ptr<const Spatial> wkt(const std::string& text) { return WKTSpatialConverter::FromWKT(text.data(), text.size(), nullptr); }
std::string text(const std::shared_ptr<const Spatial>& v) {
   // A collector with nothing to return gives a null pointer, written as "null" so the case table
   // can hold that outcome as text.
   if (!v) return "null";
   auto s = WKTSpatialConverter::ToWKT(*v, nullptr);
   return std::string(s.data(), s.size());
}
korvane::pmr::polymorphic_allocator<char> heap() { return korvane::pmr::new_delete_resource(); }

}

// Each case feeds a fresh collector. Containers are broken up into points, lines and polygons, and
// the parts decide the kind: none gives null, one gives the part itself, several of one kind give
// the multi form, and different kinds give a collection. So a collection holding only point(1 2)
// comes back as point(1.0 2.0).
TEST(SpatialCollector, KindAndOrderOfTheResult) {
   struct Case {
      std::vector<const char*> inputs;
      const char* result;
   };
   std::vector<Case> cases = {
      {{}, "null"},
      {{"multipoint()", "geometrycollection()"}, "null"},
      {{"point(1 2)"}, "point(1.0 2.0)"},
      {{"point(1 2)", "point(3 4)"}, "multipoint((1.0 2.0),(3.0 4.0))"},
      {{"multipoint((1 2),(3 4),(5 6))"}, "multipoint((1.0 2.0),(3.0 4.0),(5.0 6.0))"},
      {{"geometrycollection(point(1 2))"}, "point(1.0 2.0)"},
      {{"geometrycollection(point(1 2),point(3 4))"}, "multipoint((1.0 2.0),(3.0 4.0))"},
      {{"linestring(0 0,1 1)", "multilinestring((2 2,3 3))"}, "multilinestring((0.0 0.0,1.0 1.0),(2.0 2.0,3.0 3.0))"},
      {{"polygon((0 0,1 0,1 1,0 0))"}, "polygon((0.0 0.0,1.0 0.0,1.0 1.0,0.0 0.0))"},
      // Points first, then lines, then polygons, each in arrival order.
      {{"point(1 1)", "linestring(0 0,1 1)", "point(2 2)"}, "geometrycollection(point(1.0 1.0),point(2.0 2.0),linestring(0.0 0.0,1.0 1.0))"},
      {{"geometrycollection(polygon((0 0,1 0,1 1,0 0)),point(5 5))"}, "geometrycollection(point(5.0 5.0),polygon((0.0 0.0,1.0 0.0,1.0 1.0,0.0 0.0)))"},
      {{"polygon((0 0,1 0,1 1,0 0))", "multipoint(1 2, 3 4)", "linestring(0 0,1 1)", "point(9 9)"},
       "geometrycollection(point(1.0 2.0),point(3.0 4.0),point(9.0 9.0),linestring(0.0 0.0,1.0 1.0),polygon((0.0 0.0,1.0 0.0,1.0 1.0,0.0 0.0)))"},
   };
   for (auto& c : cases) {
      SpatialCollector collector(heap());
      for (const char* input : c.inputs) collector(wkt(input));
      // A null pointer and a value of unknown kind must leave the result as it is. In the first
      // case they are the only input, and the result is still null.
      collector(nullptr);
      collector(std::make_shared<UnknownSpatial>());
      EXPECT_EQ(text(collector.GetResult()), c.result);
   }
}

TEST(SpatialCollector, ResultsAreNewValuesAndCollectingGoesOn) {
   SpatialCollector collector(heap());
   collector(wkt("point(1 2)"));
   auto first = collector.GetResult();
   auto again = collector.GetResult();
   // Both results are still held here, so different addresses prove two separate objects.
   EXPECT_NE(first.get(), again.get());
   EXPECT_TRUE(*first == *again);
   collector(wkt("point(3 4)"));
   EXPECT_EQ(text(first), "point(1.0 2.0)");
   EXPECT_EQ(text(collector.GetResult()), "multipoint((1.0 2.0),(3.0 4.0))");

   // The copy starts with the two points gathered so far and then grows on its own: the line
   // reaches the copy only, and the original stays a multipoint.
   SpatialCollector copy(collector);
   copy(wkt("linestring(0 0,1 1)"));
   EXPECT_EQ(text(collector.GetResult()), "multipoint((1.0 2.0),(3.0 4.0))");
   EXPECT_EQ(text(copy.GetResult()), "geometrycollection(point(1.0 2.0),point(3.0 4.0),linestring(0.0 0.0,1.0 1.0))");
}

TEST(SpatialCollector, GeographyAndGeometryDoNotMix) {
   auto planar = std::make_shared<PointGeometry>(GeometryCoordinate(1, 2));
   for (const char* before : {"point(1 2)", "geometrycollection(point(1 2),linestring(0 0,1 1))"}) {
      SpatialCollector collector(heap());
      collector(wkt(before));
      std::string expected = text(collector.GetResult());
      // The second attempt shows that the first failure neither let the planar value in nor
      // changed the reason for refusing. The gathered parts stay readable after both.
      for (int attempt = 0; attempt < 2; ++attempt) {
         try {
            collector(planar);
            FAIL() << "no exception";
         } catch (const SpatialException& e) {
            EXPECT_EQ(e.GetErrorMessage(), "Cannot collect Geography and Geometry");
         }
         EXPECT_EQ(text(collector.GetResult()), expected);
      }
      // The conflict is final: a later geography fails too.
      EXPECT_THROW(collector(wkt("point(5 5)")), SpatialException);
   }
   // The family is set by the input: a collector that sees only planar values gives a planar
   // multipoint.
   SpatialCollector planarOnly(heap());
   planarOnly(planar);
   planarOnly(std::make_shared<PointGeometry>(GeometryCoordinate(3, 4)));
   auto result = planarOnly.GetResult();
   ASSERT_EQ(result->GetType(), SpatialTypeMultiPoint);
   EXPECT_TRUE(result->IsGeometry());
   EXPECT_EQ(result->AsGeometry().AsMultiPoint().GetCount(), 2u);
}

TEST(SpatialCollector, EverythingComesFromTheCollectorsResource) {
   CountingResource resource;
   // Declared after the resource, so it is destroyed before it on every way out of the test.
   std::shared_ptr<const Spatial> result;
   {
      SpatialCollector collector(&resource);
      collector(wkt("point(1 2)"));
      collector(wkt("polygon((0 0,1 0,1 1,0 0))"));
      result = collector.GetResult();
   }
   // The result outlives the collector, not its resource.
   EXPECT_EQ(text(result), "geometrycollection(point(1.0 2.0),polygon((0.0 0.0,1.0 0.0,1.0 1.0,0.0 0.0)))");
   EXPECT_GT(resource.outstandingBlocks(), 0u);
   result.reset();
   EXPECT_EQ(resource.outstandingBlocks(), 0u);
}

// The run time installs the refusing resource as the default: no operation may take memory it was not given.
TEST(SpatialCollector, NothingComesFromTheDefaultResource) {
   // The member initialiser swaps the default and keeps the previous one. The destructor puts it
   // back even when an exception leaves the test early, so later tests are not affected.
   struct RestoreDefault {
      korvane::pmr::memory_resource* before = korvane::pmr::set_default_resource(korvane::pmr::null_memory_resource());
      ~RestoreDefault() { korvane::pmr::set_default_resource(before); }
   } restore;
   CountingResource resource;
   {
      // These strings use the standard allocator, so the refusing default does not affect them.
      const std::string texts[] = {"multipolygon(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5),(5.1 5.1,5.2 5.1,5.2 5.2,5.1 5.1)))",
                                   "geometrycollection(point(1 2),linestring(0 0,1 1))", "point(3 4)"};
      SpatialCollector collector(&resource);
      SpatialByteVector joined(&resource);
      for (const auto& t : texts) {
         auto value = WKTSpatialConverter::FromWKT(t.data(), t.size(), &resource);
         auto stored = SpatialSerializer::SerializationOf(value, &resource);
         auto simple = SpatialSerializer::SimpleSerializationOf(value, &resource);
         auto back = SpatialSerializer::Deserialize(stored->data(), stored->size(), &resource);
         SpatialSerializer::Deserialize(simple->data(), simple->size(), &resource);
         collector(back);
         if (SpatialSerializer::CanConcat(joined.data(), joined.size(), stored->data(), stored->size()))
            SpatialSerializer::Concat(joined, stored->data(), stored->size(), &resource);
         GeographyCoordinate min, max;
         SpatialSerializer::DeserializeBounds(stored->data(), stored->size(), min, max, &resource);
         back->AsGeography().GetCentroid(&resource);
         // The list takes its resource at construction, because GetBounds below has no parameter
         // for one.
         Geography::BoundsList bounds(&resource);
         back->AsGeography().GetBounds(bounds);
         WKTSpatialConverter::ToWKT(*back, &resource);
         // Hash takes no resource either, so it has to manage without asking the default for
         // memory.
         back->Hash();
      }
      auto result = collector.GetResult();
      SpatialCollector copy(collector);
      // The first 19 characters are exactly the word and its opening bracket, enough to show that
      // different kinds were gathered.
      EXPECT_EQ(text(result).substr(0, 19), "geometrycollection(");
   }
   EXPECT_EQ(resource.outstandingBlocks(), 0u);
}
