// The serialized forms: the header, the checksum, the compressed form byte for byte, round trips of every kind,
// the readers' refusals, bounds and the concatenation of stored values.
#include "SpatialTestSupport.hpp"

#include "spatial/SpatialSerializer.hpp"
#include "spatial/WKTSpatialConverter.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Bytes = std::vector<uint8_t>;

// Parses text that lists longitude before latitude, so "point(10 20)" has latitude 20; the bounds
// test relies on this order.
std::shared_ptr<const Spatial> wkt(const std::string& text) { return WKTSpatialConverter::FromWKT(text.data(), text.size(), nullptr); }
std::string text(const Spatial& v) {
   auto s = WKTSpatialConverter::ToWKT(v, nullptr);
   return std::string(s.data(), s.size());
}
// Copies into a std::vector so that stored bytes can be compared with literals and with the output
// of stream().
Bytes bytes(const std::shared_ptr<const SpatialByteVector>& v) { return Bytes(v->begin(), v->end()); }
std::shared_ptr<const Spatial> read(const Bytes& b) { return SpatialSerializer::Deserialize(b.data(), b.size(), nullptr); }
// Gives the message of the SpatialException that the call throws. A call that returns normally
// yields "no exception", which the refusal table uses to assert success.
std::string failure(const std::function<void()>& f) { return messageOf<SpatialException>(f); }
// The header for a body, with the body's CRC-32.
Bytes stream(uint8_t implementation, uint8_t family, uint8_t type, const Bytes& body) {
   // Nine header bytes: two fixed marker bytes, the implementation (0 simple, 2 compressed), four
   // bytes for the checksum, the family (0 geometry, 1 geography, 2 unknown) and the shape type.
   // The checksum slots start as zero and are filled below, and the body starts at offset 9.
   Bytes out = {0x07, 0xAA, implementation, 0, 0, 0, 0, family, type};
   uint32_t crc = SpatialSerializer::Crc32(0, body.data(), body.size());
   // The checksum is stored most significant byte first: the shifts are 24, 16, 8 and 0 for
   // offsets 3 to 6. It covers the body and not the header, so a test can vary header fields
   // without upsetting it.
   for (int i = 0; i < 4; ++i) out[3 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
   out.insert(out.end(), body.begin(), body.end());
   return out;
}
korvane::pmr::polymorphic_allocator<char> heap() { return korvane::pmr::new_delete_resource(); }

// Two texts alike but for numbers within tolerance: the compressed form keeps 8 decimal digits of radians, so
// a coordinate in degrees comes back within 3e-7 of what was written.
::testing::AssertionResult alike(const std::string& a, const std::string& b, double tolerance = 3e-7) {
   // Two separate positions are needed because the same number may be written with different
   // lengths in the two texts.
   size_t i = 0, j = 0;
   while (i < a.size() && j < b.size()) {
      // A number starts at a digit or a minus sign. The letters of "nan" match neither, so empty
      // points are compared character by character and never reach the subtraction, where a NaN
      // difference would pass any tolerance.
      bool numberA = (a[i] >= '0' && a[i] <= '9') || a[i] == '-', numberB = (b[j] >= '0' && b[j] <= '9') || b[j] == '-';
      if (numberA && numberB) {
         size_t usedA, usedB;
         double x = std::stod(a.substr(i), &usedA), y = std::stod(b.substr(j), &usedB);
         // Rounding to 1e-8 radian is off by at most 5e-9 radian, about 2.87e-7 degree, which is
         // just inside the default tolerance. A tolerance of 0 demands that both numbers parse to
         // the same double.
         if (std::fabs(x - y) > tolerance) return ::testing::AssertionFailure() << a << " and " << b << " differ at " << x << " and " << y;
         // Each side advances by the characters its own number used, so "1" against "1.0" moves
         // one position by 1 and the other by 3 and both land on the next separator.
         i += usedA;
         j += usedB;
      } else if (a[i++] != b[j++]) {
         return ::testing::AssertionFailure() << a << " and " << b << " differ in shape";
      }
   }
   // The loop stops when either text ends, so leftover characters on one side would go unnoticed
   // without this check.
   if (i != a.size() || j != b.size()) return ::testing::AssertionFailure() << a << " and " << b << " differ in length";
   return ::testing::AssertionSuccess();
}

}

TEST(SpatialSerializer, Crc32OfTheCheckDigits) {
   const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
   EXPECT_EQ(SpatialSerializer::Crc32(0, digits, 9), 0xCBF43926u);
   // Passing an earlier result as the first argument continues that checksum, so "1234" followed
   // by "56789" must equal the checksum of all nine digits.
   EXPECT_EQ(SpatialSerializer::Crc32(SpatialSerializer::Crc32(0, digits, 4), digits + 4, 5), 0xCBF43926u);
   EXPECT_EQ(SpatialSerializer::Crc32(0, digits, 0), 0u);
   // A null pointer yields 0 whatever the seed and length, so the given length of 3 must not cause
   // a read.
   EXPECT_EQ(SpatialSerializer::Crc32(0x1234, nullptr, 3), 0u);
   // Against the bit-at-a-time definition, over lengths around the eight-byte steps and split anywhere.
   auto bitwise = [](const std::vector<uint8_t>& data) {
      uint32_t crc = 0xFFFFFFFF;
      for (uint8_t b : data) {
         crc ^= b;
         // One step per bit, lowest bit first: subtracting the low bit from 0 gives an all-ones
         // mask when it is set and zero otherwise, so the polynomial is applied without a branch.
         for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
      }
      return ~crc;
   };
   // The vector grows by one byte at the end of each pass, so its size equals length when the
   // checks run. The first pass has no bytes, and both sides give 0 there.
   std::vector<uint8_t> data;
   for (size_t length = 0; length < 40; ++length) {
      EXPECT_EQ(SpatialSerializer::Crc32(0, data.data(), data.size()), bitwise(data)) << length;
      // The split moves with the length, for example 13 and 26 bytes at length 39, so the second
      // call often starts at an offset that is not a multiple of eight.
      size_t split = length / 3;
      EXPECT_EQ(SpatialSerializer::Crc32(SpatialSerializer::Crc32(0, data.data(), split), data.data() + split, length - split), bitwise(data));
      // The cast keeps the low eight bits, so the pattern wraps: length 7 gives 270, stored as 14.
      data.push_back(static_cast<uint8_t>(length * 37 + 11));
   }
}

TEST(SpatialSerializer, CompressedPointByteForByte) {
   auto point = std::make_shared<PointGeometry>(GeometryCoordinate(1.5, -1.5));
   Bytes withBounds = {0x07, 0xAA, 0x02, 0x8B, 0xE3, 0xC9, 0x8F, 0x00, 0x01, 0x08, 0x0E, 0x0D, 0x03, 0x80, 0xC6, 0x86, 0x8F, 0x01,
                       0xFF, 0xC5, 0x86, 0x8F, 0x01, 0x00, 0x00, 0x80, 0xC6, 0x86, 0x8F, 0x01, 0xFF, 0xC5, 0x86, 0x8F, 0x01};
   Bytes withoutBounds = {0x07, 0xAA, 0x02, 0xD5, 0x04, 0x0C, 0x29, 0x00, 0x01, 0x08, 0x00, 0x80, 0xC6, 0x86, 0x8F, 0x01, 0xFF, 0xC5, 0x86, 0x8F, 0x01};
   // The plain call must produce the same bytes as an explicit request for 8 digits with bounds,
   // which pins those two defaults. These bytes are a stored format, so a change here means that
   // existing data would no longer match.
   EXPECT_EQ(bytes(SpatialSerializer::SerializationOf(point, nullptr)), withBounds);
   EXPECT_EQ(bytes(SpatialSerializer::CompressedSerializationOf(point, 8, true, nullptr)), withBounds);
   EXPECT_EQ(bytes(SpatialSerializer::CompressedSerializationOf(point, 8, false, nullptr)), withoutBounds);
   auto back = read(withBounds);
   ASSERT_EQ(back->GetType(), SpatialTypePoint);
   ASSERT_TRUE(back->IsGeometry());
   // Exact equality is justified because 1.5 and -1.5 are whole multiples of 1e-8, so quantising
   // loses nothing.
   EXPECT_TRUE(back->AsGeometry().AsPoint().GetPrimitive() == GeometryCoordinate(1.5, -1.5));
   EXPECT_EQ(back->GetDigitsOfPrecision(), 8);
   SpatialMetadata m = SpatialMetadata::Deserialize(withBounds.data(), withBounds.size());
   // The expected value is header bytes 3 to 6 read most significant first: 8B, E3, C9, 8F.
   EXPECT_EQ(m.GetChecksum(), 0x8BE3C98Fu);
}

TEST(SpatialSerializer, HeaderBytes) {
   SpatialByteVector out(heap());
   SpatialMetadata(CompressedSpatialSerializerKind, 0, SpatialTypePoint, true, false, 0x01020304).Serialize(out);
   // A checksum with four different bytes exposes a wrong byte order, which a symmetric value
   // would hide.
   EXPECT_EQ(Bytes(out.begin(), out.end()), (Bytes{0x07, 0xAA, 0x02, 0x01, 0x02, 0x03, 0x04, 0x00, 0x01}));
   out.clear();
   SpatialMetadata(SimpleSpatialSerializerKind, 0, SpatialTypePoint, true, false, 0x01020304).Serialize(out);
   EXPECT_EQ(Bytes(out.begin(), out.end()), (Bytes{0x07, 0xAA, 0x00, 0x01, 0x02, 0x03, 0x04, 0x00, 0x01}));
   // The type 200 is no known shape. Reading the header does not throw for it but reports the
   // unknown type, and then neither family applies even though the family byte is 1.
   Bytes odd = {0x07, 0xAA, 0x02, 0, 0, 0, 0, 1, 200};
   SpatialMetadata m = SpatialMetadata::Deserialize(odd.data(), odd.size());
   EXPECT_EQ(m.GetSpatialType(), SpatialTypeUnknown);
   EXPECT_FALSE(m.IsGeography());
   EXPECT_FALSE(m.IsGeometry());
}

TEST(SpatialSerializer, HeaderAndChecksumRefusals) {
   // One byte short of the nine-byte header.
   Bytes eight = {0x07, 0xAA, 0x02, 0, 0, 0, 0, 1};
   // The family byte 9 is out of range too, so the expected message shows that the marker bytes
   // are judged before the family.
   Bytes swapped = {0xAA, 0x07, 0x02, 0, 0, 0, 0, 9, 1};
   // The body is empty and the stored checksum is 0, which is the right checksum for no bytes, so
   // the family value 3 is what causes the refusal.
   Bytes kind3 = {0x07, 0xAA, 0x02, 0, 0, 0, 0, 3, 1};
   Bytes emptyBody = {0x07, 0xAA, 0x02, 0, 0, 0, 0, 1, 1};
   // Differs from the valid empty body in the last checksum byte, which makes the stored value 1
   // where 0 is calculated.
   Bytes badChecksum = {0x07, 0xAA, 0x02, 0, 0, 0, 1, 1, 1};
   struct Case {
      std::function<void()> call;
      const char* message;
   };
   std::vector<Case> cases = {
      {[&] { read(eight); }, "Spatial stream not large enough to hold metadata"},
      {[&] { SpatialSerializer::Deserialize(eight.data(), 0, nullptr); }, "Spatial stream not large enough to hold metadata"},
      {[&] {
          // The iterator overload reports an empty range with its own message, while the pointer
          // overload with size 0 reports a header that is too short.
          SpatialByteVector none(heap());
          SpatialSerializer::Deserialize(none.cbegin(), none.cend(), nullptr);
       },
       "Spatial stream is empty"},
      {[&] { read(swapped); }, "Not a Spatial stream"},
      {[&] { read(kind3); }, "Corrupt Spatial serialized stream"},
      {[&] { SpatialSerializer::ValidateChecksum(emptyBody.data(), emptyBody.size()); }, "no exception"},
      {[&] { SpatialSerializer::ValidateChecksum(badChecksum.data(), badChecksum.size()); },
       "Checksum embedded in stream does not match calculated checksum"},
   };
   // Values around and beyond the two known implementations, 0 and 2. Reading, checksum
   // validation, bounds and CanConcat must each refuse them with the same message.
   for (uint8_t implementation : {1, 3, 15}) {
      Bytes s = stream(implementation, 1, 1, {});
      // The stream is captured by value because s ends with this loop pass and the calls run
      // later. The cases above may capture by reference since their buffers live as long as the
      // test.
      cases.push_back({[s] { read(s); }, "Unknown Spatial serializer implementation"});
      cases.push_back({[s] { SpatialSerializer::ValidateChecksum(s.data(), s.size()); }, "Unknown Spatial serializer implementation"});
      cases.push_back({[s] {
                          GeographyCoordinate a, b;
                          SpatialSerializer::DeserializeBounds(s.data(), s.size(), a, b, nullptr);
                       },
                       "Unknown Spatial serializer implementation"});
      cases.push_back({[s] { SpatialSerializer::CanConcat(s.data(), s.size(), s.data(), s.size()); }, "Unknown Spatial serializer implementation"});
   }
   for (auto& c : cases) EXPECT_EQ(failure(c.call), c.message) << c.message;

   // Any changed body byte is found before anything is parsed.
   Bytes good = bytes(SpatialSerializer::SerializationOf(wkt("linestring(0 0,1 1,2 0)"), nullptr));
   // Starts at 9 to leave the header alone, where a change could trigger a different refusal
   // first.
   for (size_t i = 9; i < good.size(); ++i) {
      Bytes bad = good;
      // A single flipped bit is certain to alter a CRC-32, so no position can slip through by a
      // collision.
      bad[i] ^= 0x40;
      EXPECT_EQ(failure([&] { read(bad); }), "Checksum embedded in stream does not match calculated checksum") << i;
   }
}

TEST(SpatialSerializer, EveryKindRoundTrips) {
   const char* texts[] = {"point(10 20)",
                          "linestring(0 0,1.5 2.25,-3 4)",
                          "polygon((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))",
                          "multipoint((1 2),(3 4),(-170 -80))",
                          "multipoint()",
                          "multilinestring((0 0,1 1),(2 2,3 3,4 5))",
                          "multilinestring()",
                          "multipolygon(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5),(5.1 5.1,5.2 5.1,5.2 5.2,5.1 5.1)))",
                          "multipolygon()",
                          "geometrycollection(point(1 2),linestring(0 0,1 1),polygon((0 0,1 0,1 1,0 0)))",
                          "geometrycollection()"};
   for (const char* t : texts) {
      auto value = wkt(t);
      for (bool simple : {false, true}) {
         auto serialized = simple ? SpatialSerializer::SimpleSerializationOf(value, nullptr) : SpatialSerializer::SerializationOf(value, nullptr);
         auto back = read(bytes(serialized));
         EXPECT_EQ(back->GetType(), value->GetType()) << t;
         // The simple form is held to a tolerance of 0, while the compressed form may differ by
         // its rounding.
         EXPECT_TRUE(alike(text(*back), text(*value), simple ? 0 : 3e-7)) << (simple ? " simple" : " compressed");
         if (simple) {
            // Doubles are stored as they are: the value comes back equal.
            EXPECT_TRUE(*back == *value) << t;
            EXPECT_EQ(back->Hash(), value->Hash()) << t;
         } else {
            // The quantised value is a fixed point of the compressed form.
            EXPECT_EQ(bytes(SpatialSerializer::SerializationOf(back, nullptr)), bytes(serialized)) << t;
         }
      }
   }
   // Coordinates on the 10^-8 grid come back exactly, so the value is equal and hashes alike.
   auto grid = LineStringGeography::MakeAsVector(MakeGeographyCoordinateVector({{0.5, 0.25}, {-0.75, 1.0}, {0.125, -2.5}}, heap()), heap());
   // These coordinates are radians with latitude first: -2.5 would exceed the latitude limit of
   // pi/2, so it can only be a longitude. Parsing degrees from text would convert them and
   // generally miss the grid.
   auto back = read(bytes(SpatialSerializer::SerializationOf(grid, nullptr)));
   EXPECT_TRUE(*back == *grid);
   EXPECT_EQ(back->Hash(), grid->Hash());
}

TEST(SpatialSerializer, ValuesThatCannotBeStoredCompressed) {
   // An empty point stores no coordinate; inside another value it has no compressed form.
   auto emptyPoint = std::make_shared<PointGeography>();
   // The whole body is two bytes, with nothing after them for the coordinate.
   EXPECT_EQ(bytes(SpatialSerializer::SerializationOf(emptyPoint, nullptr)), stream(2, 1, 1, {0x08, 0x00}));
   // One NaN coordinate does not make an empty point, so this value cannot use the empty encoding
   // and must be refused.
   EXPECT_THROW(SpatialSerializer::SerializationOf(std::make_shared<PointGeometry>(GeometryCoordinate(1.0, std::nan(""))), nullptr),
                SpatialSerializationException);
   // At 8 digits this scales to 1e10 * 1e8 = 1e18, which is refused. The 9999999999 below scales
   // to 9.999999999e17 and is accepted.
   auto big = std::make_shared<PointGeometry>(GeometryCoordinate(10000000000.0, 0));
   EXPECT_EQ(failure([&] { SpatialSerializer::SerializationOf(big, nullptr); }), "Unable to represent fixed-point value at the given precision");
   EXPECT_NO_THROW(SpatialSerializer::SerializationOf(std::make_shared<PointGeometry>(GeometryCoordinate(9999999999.0, 0)), nullptr));
   // With 0 digits the scale is 1, so the limit applies to the coordinate itself: 5e17 passes. The
   // 5e18 that follows is refused although a signed 64-bit integer could hold it.
   EXPECT_NO_THROW(SpatialSerializer::CompressedSerializationOf(std::make_shared<PointGeometry>(GeometryCoordinate(5e17, 0)), 0, false, nullptr));
   EXPECT_THROW(SpatialSerializer::CompressedSerializationOf(std::make_shared<PointGeometry>(GeometryCoordinate(5e18, 0)), 0, false, nullptr),
                SpatialSerializationException);
}

TEST(SpatialSerializer, PoleLatitudeComesBackExactly) {
   // Scaled by 1e8 this latitude is 157079632.679..., which rounds to 157079633. Read back plainly
   // that is 1.57079633, about 3.2e-9 above pi/2 and therefore beyond the latitude limit.
   auto pole = std::make_shared<PointGeography>(GeographyCoordinate(Latitude(1.5707963267948966), Longitude(0.0)));
   auto back = read(bytes(SpatialSerializer::SerializationOf(pole, nullptr)));
   // The comparison is exact because the reader has to return pi/2 itself; a value that is merely
   // close could fall outside the valid range.
   EXPECT_EQ(back->AsGeography().AsPoint().GetLatitude().Get(), 1.5707963267948966);
   GeographyCoordinate min, max;
   Bytes b = bytes(SpatialSerializer::SerializationOf(pole, nullptr));
   // Bounds are stored apart from the coordinate and read by another path, so the rounding past
   // the pole has to be handled there as well.
   ASSERT_TRUE(SpatialSerializer::DeserializeBounds(b.data(), b.size(), min, max, nullptr));
   EXPECT_EQ(max.GetLatitude().Get(), 1.5707963267948966);
}

TEST(SpatialSerializer, TheStoredEmptyPointIsTheEmptyPointOfTheText) {
   auto geography = wkt("point(nan nan)");
   // Declared with the base pointer type so that the braced list in the loop below has a single
   // element type.
   std::shared_ptr<const Spatial> geometry = std::make_shared<PointGeometry>(GeometryCoordinate(std::nan(""), std::nan("")));
   for (const auto& value : {geography, geometry}) {
      for (const auto& stored : {SpatialSerializer::SerializationOf(value, nullptr), SpatialSerializer::SimpleSerializationOf(value, nullptr)}) {
         auto back = read(bytes(stored));
         // NaN is unequal to itself, so this holds only if value equality treats empty points
         // apart from comparing their doubles. The hash below has to agree with that equality.
         EXPECT_TRUE(*back == *value) << value->IsGeography();
         EXPECT_EQ(back->Hash(), value->Hash()) << value->IsGeography();
      }
   }
   EXPECT_EQ(text(*read(bytes(SpatialSerializer::SerializationOf(geography, nullptr)))), "point(nan nan)");
}

TEST(SpatialSerializer, UnknownValuesAndTrailingBytes) {
   Bytes unknown = bytes(SpatialSerializer::SerializationOf(std::make_shared<UnknownSpatial>(), nullptr));
   EXPECT_EQ(unknown, stream(2, 2, 0, {0x08, 0x00}));
   auto back = read(unknown);
   EXPECT_TRUE(back->IsUnknown());
   EXPECT_EQ(back->GetDigitsOfPrecision(), 8);
   // An unknown value in the compressed form tolerates bytes after its body, here 0x55. The simple
   // form refuses a single trailing byte, as asserted below.
   EXPECT_TRUE(read(stream(2, 2, 0, {0x08, 0x00, 0x55}))->IsUnknown());
   // A point followed by another byte.
   EXPECT_EQ(failure([&] { read(stream(2, 1, 1, {0x08, 0x00, 0x00, 0x00, 0x01})); }), "Spatial stream contains extra data");
   EXPECT_EQ(failure([&] { read(stream(0, 2, 0, {0x01})); }), "Spatial stream contains extra data");
   // The family 0 is valid here, so it is the type 8 that is refused, with a longer message than a
   // bad family gets.
   EXPECT_EQ(failure([&] { read(stream(0, 0, 8, {})); }), "Corrupt Spatial serialized stream, or unknown Spatial type");
}

TEST(SpatialSerializer, ReaderRefusals) {
   // A point's two values are one byte each here: 0 is the value 0.
   struct Case {
      uint8_t implementation, family, type;
      Bytes body;
      const char* message;
   };
   // Each body is given a matching checksum by stream(), so the refusal comes from the shape
   // readers. Messages differ by form and family for the same damage: a line with one coordinate
   // names LineStringPrimitive when compressed, but LineStringGeography or LineStringGeometry when
   // simple.
   std::vector<Case> cases = {
      {2, 1, 1, {0x08, 0x00, 0x00}, "Unexpected end of Spatial serialized stream"},
      {2, 1, 1, {0x08, 0x05, 0x00}, "Spatial stream size is smaller than the expected blob size."},
      {2, 1, 2, {0x08, 0x00, 0x03, 0x01, 0x00, 0x00}, "LineStringPrimitive must have at least two coordinates"},
      {2, 1, 2, {0x08, 0x00, 0x09, 0x02, 0x00, 0x00}, "Unexpected end of Spatial serialized stream"},
      {2, 1, 3, {0x08, 0x00, 0x00}, "PolygonPrimitive must have an exterior ring"},
      {2, 1, 7, {0x08, 0x00, 0x01, 0x09}, "Unrecognized SpatialType declarator"},
      {2, 1, 7, {0x08, 0x00, 0x01, 0x00}, "Cannot have Unknown Spatial type within Geography"},
      {2, 0, 7, {0x08, 0x00, 0x01, 0x00}, "Cannot have Unknown Spatial type within Geometry"},
      {2, 1, 7, {0x08, 0x00, 0x01, 0x04}, "Cannot have nested Mixed geography types or Multi within Mixed"},
      {2, 0, 7, {0x08, 0x00, 0x01, 0x06}, "Cannot have nested Mixed Geometry types or Multi types within Mixed"},
      {2, 1, 7, {0x08, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00}, "Spatial stream contains extra data"},
      {0, 1, 2, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "LineStringGeography must have at least two coordinates"},
      {0, 0, 2, {0, 0, 0, 1}, "LineStringGeometry must have at least two coordinates"},
      {0, 1, 7, {0, 0, 0, 1, 0}, "Cannot have Unknown Spatial type within Geography or Geometry"},
      {0, 1, 7, {0, 0, 0, 1, 5}, "Cannot have nested Mixed geography types or Multi within Mixed"},
      {0, 1, 7, {0, 0, 0, 1, 9}, "Unrecognized SpatialType declarator"},
      {0, 1, 3, {0, 0, 0, 0}, "PolygonPrimitive must have an exterior ring"},
      {0, 1, 4, {0, 0, 0, 2, 0}, "Unexpected end of Spatial serialized stream"},
   };
   for (auto& c : cases) EXPECT_EQ(failure([&] { read(stream(c.implementation, c.family, c.type, c.body)); }), c.message) << c.message;
   // A latitude of 1.6 radians in the simple form, and one summed from differences in the compressed form, are
   // damage of the stream.
   Bytes latitude = {0x3F, 0xF9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A, 0, 0, 0, 0, 0, 0, 0, 0};
   // The limit is about 1.5708, so 1.6 is just over it. The simple reader checks a point at once,
   // so reading alone fails.
   EXPECT_EQ(failure([&] { read(stream(0, 1, 1, latitude)); }), "Latitude must not exceed +/- pi/2");
   // Line of two: first latitude 0, then a difference of +2 radians (zigzag 4e8 = 0x80 0x88 0xDE 0xBE 0x01).
   Bytes line = {0x08, 0x00, 0x09, 0x02, 0x00, 0x00, 0x80, 0x88, 0xDE, 0xBE, 0x01, 0x00};
   // A line's run is decoded when it is first iterated.
   auto lazy = read(stream(2, 1, 2, line));
   // The read above stands outside this call because it has to succeed. The five bytes carry seven
   // bits each, lowest first: 0 + 1024 + 1540096 + 130023424 + 268435456 = 400000000. Zigzag
   // halves an even value to 200000000, which is 2 radians at 8 digits.
   EXPECT_EQ(failure([&] { text(*lazy); }), "Latitude must not exceed +/- pi/2");
   // A varint of eleven bytes, and one whose tenth byte reaches past 64 bits.
   EXPECT_EQ(failure([&] { read(stream(2, 1, 1, {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02})); }),
             "Corrupt varint in Spatial serialized stream");
}

TEST(SpatialSerializer, ReadValuesComeFromTheGivenResource) {
   // Declared outside the inner block so that the values and buffers made from it are gone before
   // its outstanding blocks are counted, and so that it outlives them.
   CountingResource resource;
   {
      auto value = wkt("geometrycollection(point(1 2),linestring(0 0,1 1),polygon((0 0,1 0,1 1,0 0)))");
      auto serialized = SpatialSerializer::SerializationOf(value, &resource);
      auto back = SpatialSerializer::Deserialize(serialized->data(), serialized->size(), &resource);
      EXPECT_EQ(serialized->get_allocator().resource(), &resource);
      EXPECT_GT(resource.allocations(), 3u);
      // A failing read releases what it built.
      Bytes cut = bytes(serialized);
      // Drops the last body byte and recomputes the checksum. With the old checksum the stream
      // would be refused before anything was built, and the release of partly built values would
      // go untested.
      cut = stream(2, 1, 7, Bytes(cut.begin() + 9, cut.end() - 1));
      EXPECT_THROW(SpatialSerializer::Deserialize(cut.data(), cut.size(), &resource), SpatialException);
   }
   EXPECT_EQ(resource.outstandingBlocks(), 0u);
}

TEST(SpatialSerializer, Bounds) {
   GeographyCoordinate min, max;
   Bytes point = bytes(SpatialSerializer::SerializationOf(wkt("point(10 20)"), nullptr));
   ASSERT_TRUE(SpatialSerializer::DeserializeBounds(point.data(), point.size(), min, max, nullptr));
   // Latitude is the second number of the text, 20 degrees or about 0.349066 radian. The margin of
   // 1e-8 covers the rounding error of at most 5e-9.
   EXPECT_NEAR(min.GetLatitude().Get(), 20 * 3.141592653589793 / 180, 1e-8);
   EXPECT_NEAR(max.GetLongitude().Get(), 10 * 3.141592653589793 / 180, 1e-8);
   GeometryCoordinate gmin, gmax;
   // Asking a geography stream for planar bounds is answered with false and not with an exception.
   // Streams that carry no bounds, simple or compressed without them, are answered the same way
   // below.
   EXPECT_FALSE(SpatialSerializer::DeserializeBounds(point.data(), point.size(), gmin, gmax, nullptr));
   Bytes simple = bytes(SpatialSerializer::SimpleSerializationOf(wkt("point(10 20)"), nullptr));
   EXPECT_FALSE(SpatialSerializer::DeserializeBounds(simple.data(), simple.size(), min, max, nullptr));
   Bytes noBounds = bytes(SpatialSerializer::CompressedSerializationOf(wkt("point(10 20)"), 8, false, nullptr));
   EXPECT_FALSE(SpatialSerializer::DeserializeBounds(noBounds.data(), noBounds.size(), min, max, nullptr));
}

TEST(SpatialSerializer, CanConcat) {
   // Always compressed with bounds; the digits can vary so that streams of different precision can
   // be paired.
   auto s = [](const char* t, int8_t digits = 8) { return bytes(SpatialSerializer::CompressedSerializationOf(wkt(t), digits, true, nullptr)); };
   Bytes point = s("point(1 2)"), point6 = s("point(1 2)", 6), multipoint = s("multipoint((1 2),(3 4))"), line = s("linestring(0 0,1 1)"),
         mixed = s("geometrycollection(point(1 2))"), simple = bytes(SpatialSerializer::SimpleSerializationOf(wkt("point(1 2)"), nullptr)),
         planar = bytes(SpatialSerializer::SerializationOf(std::make_shared<PointGeometry>(GeometryCoordinate(1, 2)), nullptr)), junk = {1, 2, 3};
   struct Case {
      const Bytes *a, *b;
      bool expected;
   };
   Bytes none;
   // Joining needs two compressed streams of the same family, precision and basic shape, where a
   // single shape and its multi form count as alike. A collection cannot be joined even to itself.
   // An empty side is accepted whatever the other holds, so the three junk bytes must not be
   // parsed as a header.
   for (auto& c : std::vector<Case>{{&point, &point, true}, {&point, &multipoint, true}, {&multipoint, &point, true}, {&point, &point6, false},
                                    {&point, &line, false}, {&mixed, &mixed, false}, {&point, &planar, false}, {&simple, &simple, false},
                                    {&simple, &point, false}, {&none, &junk, true}, {&junk, &none, true}}) {
      EXPECT_EQ(SpatialSerializer::CanConcat(c.a->data(), c.a->size(), c.b->data(), c.b->size()), c.expected);
   }
}

TEST(SpatialSerializer, ConcatJoinsStoredValues) {
   auto stored = [](const char* t) { return SpatialSerializer::SerializationOf(wkt(t), nullptr); };
   // Starts from an empty target, which takes over the first stream as it is; the later ones are
   // merged into it in order.
   auto join = [](std::initializer_list<std::shared_ptr<const SpatialByteVector>> parts) {
      SpatialByteVector target(heap());
      for (auto& p : parts) SpatialSerializer::Concat(target, p->data(), p->size(), nullptr);
      return target;
   };
   SpatialByteVector points = join({stored("point(1 2)"), stored("point(3 4)")});
   auto back = SpatialSerializer::Deserialize(points.data(), points.size(), nullptr);
   EXPECT_TRUE(alike(text(*back), "multipoint((1.0 2.0),(3.0 4.0))"));
   // The body has grown, so the checksum in the header must have been rewritten to match it.
   EXPECT_NO_THROW(SpatialSerializer::ValidateChecksum(points.data(), points.size()));
   // An empty point adds no point, on either side.
   for (auto parts : {std::vector{stored("point(nan nan)"), stored("point(1 2)")}, std::vector{stored("point(1 2)"), stored("point(nan nan)")}}) {
      SpatialByteVector joined = join({parts[0], parts[1]});
      // The result is a multipoint even when a single point remains, so the type does not depend
      // on how many parts were empty.
      EXPECT_TRUE(alike(text(*SpatialSerializer::Deserialize(joined.data(), joined.size(), nullptr)), "multipoint((1.0 2.0))"));
   }
   GeographyCoordinate min, max;
   // Both sources were stored with bounds, but the joined stream reports none, so callers have to
   // handle false after a join.
   EXPECT_FALSE(SpatialSerializer::DeserializeBounds(points.data(), points.size(), min, max, nullptr));

   // Single and multi forms are mixed here, and the four lines must come out in the order in which
   // they were joined.
   SpatialByteVector lines = join({stored("multilinestring((0 0,1 1),(2 2,3 3))"), stored("linestring(5 5,6 6)"), stored("multilinestring((7 7,8 8))")});
   EXPECT_TRUE(alike(text(*SpatialSerializer::Deserialize(lines.data(), lines.size(), nullptr)),
                     "multilinestring((0.0 0.0,1.0 1.0),(2.0 2.0,3.0 3.0),(5.0 5.0,6.0 6.0),(7.0 7.0,8.0 8.0))"));
   SpatialByteVector polygons = join({stored("polygon((0 0,1 0,1 1,0 0))"), stored("multipolygon(((5 5,6 5,6 6,5 5)))")});
   EXPECT_TRUE(alike(text(*SpatialSerializer::Deserialize(polygons.data(), polygons.size(), nullptr)),
                     "multipolygon(((0.0 0.0,1.0 0.0,1.0 1.0,0.0 0.0)),((5.0 5.0,6.0 5.0,6.0 6.0,5.0 5.0)))"));

   // Once joined, later streams are appended in place.
   const uint8_t* storage = points.data();
   // Leaves 64 spare bytes so that appending one point need not reallocate. Reserving may itself
   // move the buffer, so its address is taken again afterwards.
   points.reserve(points.size() + 64);
   storage = points.data();
   auto third = stored("point(5 6)");
   SpatialSerializer::Concat(points, third->data(), third->size(), nullptr);
   // An unchanged address shows that the existing elements were extended where they lie and not
   // rebuilt in a new buffer.
   EXPECT_EQ(points.data(), storage);
   EXPECT_TRUE(alike(text(*SpatialSerializer::Deserialize(points.data(), points.size(), nullptr)), "multipoint((1.0 2.0),(3.0 4.0),(5.0 6.0))"));

   // An empty source does nothing, even to a target that is no stream.
   SpatialByteVector junk(heap());
   junk.assign({1, 2, 3});
   SpatialSerializer::Concat(junk, nullptr, 0, nullptr);
   EXPECT_EQ(junk.size(), 3u);
   // A simple target refuses after the source was verified; a bad source is refused first.
   auto simple = SpatialSerializer::SimpleSerializationOf(wkt("point(1 2)"), nullptr);
   SpatialByteVector simpleTarget = join({simple});
   // A simple stream can be the first one joined, because an empty target merely takes its bytes.
   // The refusal comes with the next stream.
   EXPECT_EQ(Bytes(simpleTarget.begin(), simpleTarget.end()), bytes(simple));
   auto point = stored("point(1 2)");
   EXPECT_EQ(failure([&] { SpatialSerializer::Concat(simpleTarget, point->data(), point->size(), nullptr); }),
             "Concat not implemented for simple serializer");
   Bytes corrupt = bytes(point);
   // Changes one body bit and leaves the stored checksum alone, so the source fails verification.
   corrupt.back() ^= 1;
   SpatialByteVector before = points;
   EXPECT_EQ(failure([&] { SpatialSerializer::Concat(points, corrupt.data(), corrupt.size(), nullptr); }),
             "Checksum embedded in stream does not match calculated checksum");
   // The target must be byte for byte what it was, which requires the source to be verified before
   // the target is touched.
   EXPECT_TRUE(points == before);
}

// Stored bytes come from outside: a body with a matching checksum but changed bytes is read or refused with a
// spatial or latitude error, never read past its end nor answered by reserving what its counts claim.
TEST(SpatialSerializer, ChangedBodiesAreReadOrRefused) {
   const char* texts[] = {"point(1 2)", "linestring(0 0,1 1,2 0)", "polygon((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))",
                          "multipoint((1 2),(3 4))", "multilinestring((0 0,1 1),(2 2,3 3))",
                          "multipolygon(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))",
                          "geometrycollection(point(1 2),linestring(0 0,1 1),polygon((0 0,1 0,1 1,0 0)))"};
   // A fixed seed makes a failing round repeatable. It must not be zero, because the shifts and
   // exclusive-ors below would then return zero forever.
   uint64_t state = 0x9E3779B97F4A7C15ULL;
   // A xorshift generator. It keeps its state by reference, so the sequence runs on across shapes
   // and forms and each gets different edits.
   auto next = [&] {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return state;
   };
   for (const char* t : texts) {
      for (bool simple : {false, true}) {
         auto value = wkt(t);
         Bytes good = bytes(simple ? SpatialSerializer::SimpleSerializationOf(value, nullptr) : SpatialSerializer::SerializationOf(value, nullptr));
         Bytes body(good.begin() + 9, good.end());
         // Seven shapes in two forms with 300 rounds each make 4200 streams.
         for (int round = 0; round < 300; ++round) {
            Bytes changed = body;
            int edits = 1 + static_cast<int>(next() % 3);
            // Edits may hit the same position twice or write the byte already there, so a round
            // can leave the body unchanged; reading it successfully is then the right outcome.
            for (int e = 0; e < edits; ++e) changed[next() % changed.size()] = static_cast<uint8_t>(next());
            // About a quarter of the rounds also shorten the body. The remainder lies between 0
            // and size - 1, so the result is strictly shorter and may be empty.
            if (next() % 4 == 0) changed.resize(next() % changed.size());
            // Keeps the implementation, family and type of the good stream and recomputes the
            // checksum, so the edited body gets as far as the reader for its shape.
            Bytes s = stream(good[2], good[7], good[8], changed);
            // There is nothing to assert on success. An exception of another kind, such as a
            // failed allocation, is not caught here and fails the test.
            try {
               read(s);
            } catch (const SpatialException&) {
            } catch (const std::out_of_range&) {
            }
         }
      }
   }
}
