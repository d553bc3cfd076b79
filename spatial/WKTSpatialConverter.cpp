// Reading and writing the Well-Known Text of geography values. The reader is a backtracking recursive descent
// over ordered alternatives: a failed alternative gives back the text it consumed but keeps the effects of the
// actions it ran, which the bare multi-point form relies on (its keyword's kind was recorded by the failed
// parenthesised form).
#include "spatial/WKTSpatialConverter.hpp"

#include "spatial/WKTPointGrammar.hpp"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cmath>
#include <string>

using WKTSpatialConverter::PointGrammar;

namespace {

template <class T>
using Vec = std::vector<T, korvane::pmr::polymorphic_allocator<T>>;

// The range 9 to 13 runs from tab to carriage return. Spelled out, like lower below, so that the
// process's locale has no say in what counts as a space or a letter.
bool isSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Parses in one pass and collects as it goes: numbers enter coordinates, a finished body moves
// them to points or lineStrings, and a finished polygon turns its rings into one entry of
// polygons. Result then assembles the value from these lists and types. It may be called only
// after Parse has returned true, and only once, because it moves the lists out.
class WKTGrammarIn {
   public:
   // The text is borrowed and must outlive the parser. It needs no terminating zero, since each
   // read is bounded by end.
   WKTGrammarIn(const char* text, uint64_t length, korvane::pmr::memory_resource* r, uint64_t maximumCoordinates)
      : pos(text), end(text + length), r(r), maximumCoordinates(maximumCoordinates), types(r), coordinates(r), points(r), lineStrings(r),
        polygons(r) {}

   // True when the whole text (but surrounding whitespace) is one value.
   bool Parse() {
      // A complete value followed by more text is refused: "point(1 2) x" stops at the x and gives
      // false.
      if (!start()) return false;
      skip();
      return pos == end;
   }

   std::shared_ptr<const Spatial> Result() {
      korvane::pmr::polymorphic_allocator<char> a(r);
      if (inCollection) {
         // Reached for "geometrycollection()", which records no member.
         if (types.empty()) return MakeSpatial<MixedGeography>(a, a);
         Vec<std::shared_ptr<const SingularGeography>> members(r);
         members.reserve(types.size());
         size_t p = 0, l = 0, g = 0;
         // types holds the members in text order, while their contents lie in one list per kind,
         // so each list has its own cursor. For point, polygon, point the cursor p takes points 0
         // and 1 and g takes polygon 0. at() would throw if a list were shorter than types claims.
         for (SpatialType t : types) {
            if (t == SpatialTypePoint)
               members.push_back(MakeSpatial<PointGeography>(a, points.at(p++)));
            else if (t == SpatialTypeLineString)
               members.push_back(MakeSpatial<LineStringGeography>(a, lineStrings.at(l++)));
            else
               members.push_back(MakeSpatial<PolygonGeography>(a, polygons.at(g++)));
         }
         return MakeSpatial<MixedGeography>(a, std::move(members), a);
      }
      // Outside a collection types holds exactly one entry, the kind of the keyword. A single
      // value is the last entry of its list; the multi kinds take over the whole list.
      switch (types.front()) {
         case SpatialTypePoint: return MakeSpatial<PointGeography>(a, points.back());
         case SpatialTypeLineString: return MakeSpatial<LineStringGeography>(a, lineStrings.back());
         case SpatialTypePolygon: return MakeSpatial<PolygonGeography>(a, polygons.back());
         case SpatialTypeMultiPoint:
            // A multi value with no element is built without a vector; the same goes for the two
            // kinds below.
            if (points.empty()) return MakeSpatial<MultiPointGeography>(a, a);
            return MakeSpatial<MultiPointGeography>(a, std::move(points), a);
         case SpatialTypeMultiLineString:
            if (lineStrings.empty()) return MakeSpatial<MultiLineStringGeography>(a, a);
            return MakeSpatial<MultiLineStringGeography>(a, std::move(lineStrings), a);
         default:
            if (polygons.empty()) return MakeSpatial<MultiPolygonGeography>(a, a);
            return MakeSpatial<MultiPolygonGeography>(a, std::move(polygons), a);
      }
   }

   private:
   // Lexical level: whitespace is skipped before every token.
   void skip() {
      while (pos != end && isSpace(*pos)) ++pos;
   }
   // Whitespace stays consumed even when the character does not match. That does no harm, as each
   // token skips it anyway and a failing rule restores the position.
   bool literal(char c) {
      skip();
      if (pos == end || *pos != c) return false;
      ++pos;
      return true;
   }
   // Case is ignored on both sides, and the position moves only on a full match. No word boundary
   // is checked: "pointx" matches "point" and then fails at the missing parenthesis.
   bool keyword(const char* word) {
      skip();
      const char* p = pos;
      for (; *word; ++word, ++p)
         if (p == end || lower(*p) != lower(*word)) return false;
      pos = p;
      return true;
   }
   // Lowers only the text, so the word must be given in lower case. p stays put on a mismatch,
   // which lets number try several words from the same place.
   static bool matchWord(const char*& p, const char* e, const char* word) {
      const char* q = p;
      for (; *word; ++word, ++q)
         if (q == e || lower(*q) != *word) return false;
      p = q;
      return true;
   }
   // A real number: optional sign, then digits with an optional fraction and exponent, or nan, inf, infinity.
   bool number(double& out) {
      // Works on a local p and sets pos only on success, so a failed number gives back everything
      // but the leading whitespace.
      skip();
      const char* p = pos;
      bool negative = false;
      // The sign is kept apart because from_chars does not accept a leading "+". Applying it at
      // the end also keeps the sign of "-0".
      if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
      std::string digits;
      const char* intStart = p;
      while (p != end && *p >= '0' && *p <= '9') digits += *p++;
      bool anyDigit = p != intStart;
      if (p != end && *p == '.') {
         const char* fracStart = p + 1;
         const char* q = fracStart;
         while (q != end && *q >= '0' && *q <= '9') ++q;
         // A point needs a digit on at least one side: "5." and ".5" are numbers, while a lone "."
         // is not.
         if (anyDigit || q != fracStart) {
            digits += '.';
            digits.append(fracStart, q);
            anyDigit = true;
            p = q;
         }
      }
      if (anyDigit) {
         if (p != end && (*p == 'e' || *p == 'E')) {
            const char* q = p + 1;
            if (q != end && (*q == '+' || *q == '-')) ++q;
            const char* expStart = q;
            while (q != end && *q >= '0' && *q <= '9') ++q;
            // The exponent is taken only when digits follow it. "2e" reads as 2 and leaves the "e"
            // in the text, where the next token will fail on it.
            if (q != expStart) {
               digits += 'e';
               digits.append(p + 1, q);
               p = q;
            }
         }
         double value = 0;
         // from_chars ignores the locale, so the decimal separator is a point everywhere. It
         // leaves value unchanged when the number is out of range, hence the second conversion
         // below.
         auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
         // Beyond the range of a double (or into its subnormals) the value is what the C conversion rounds it
         // to, read in the "C" locale whatever the process's locale is.
         if (ec == std::errc::result_out_of_range) {
            // Created once, on first need, and kept for the life of the process. With it "1e400"
            // becomes infinity, which AddCoordinate then refuses, and "1e-400" becomes 0.
            static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
            value = strtod_l(digits.c_str(), nullptr, cLocale);
         }
         (void)ptr;
         out = negative ? -value : value;
         pos = p;
         return true;
      }
      if (matchWord(p, end, "nan")) {
         // A payload such as "nan(12)" is skipped without being read; without its closing
         // parenthesis the number fails.
         if (p != end && *p == '(') {
            const char* q = p;
            while (q != end && *q != ')') ++q;
            if (q == end) return false;
            p = q + 1;
         }
         out = negative ? -std::nan("") : std::nan("");
         pos = p;
         return true;
      }
      // The longer word is tried first: "inf" would also match the start of "infinity" and leave
      // "inity" behind.
      if (matchWord(p, end, "infinity") || matchWord(p, end, "inf")) {
         out = negative ? -HUGE_VAL : HUGE_VAL;
         pos = p;
         return true;
      }
      return false;
   }

   // Rules: each gives back the text it consumed when it fails.
   template <class F>
   bool attempt(F&& rule) {
      // Only the position is restored. Entries already pushed to the lists stay, and an exception
      // passes straight through.
      const char* saved = pos;
      if (rule()) return true;
      pos = saved;
      return false;
   }

   // The coordinate is added only once both numbers have been read. No space is needed where a
   // sign parts them: "1-2" reads as 1 and -2.
   bool coordinate() {
      return attempt([&] {
         double x, y;
         if (!number(x) || !number(y)) return false;
         AddCoordinate(x, y);
         return true;
      });
   }
   bool pointBody() {
      return attempt([&] {
         if (!literal('(') || !coordinate() || !literal(')')) return false;
         EndPoint();
         return true;
      });
   }
   // A comma with no coordinate after it is given back, so for "(1 2,)" the list ends before the
   // comma and the caller's test for ")" fails.
   bool coordinateList() {
      if (!coordinate()) return false;
      while (attempt([&] { return literal(',') && coordinate(); })) {
      }
      return true;
   }
   bool lineStringBody() {
      return attempt([&] {
         if (!literal('(') || !coordinateList() || !literal(')')) return false;
         EndLineString();
         return true;
      });
   }
   bool polygonBody() {
      return attempt([&] {
         if (!literal('(')) return false;
         // Has to run before the first ring is read: it marks where this polygon's rings begin in
         // lineStrings. The first ring is the exterior, any others are holes.
         BeginPolygon();
         if (!lineStringBody()) return false;
         while (attempt([&] { return literal(',') && lineStringBody(); })) {
         }
         if (!literal(')')) return false;
         EndPolygon();
         return true;
      });
   }
   // "(", groups separated by ",", ")"; a group is zero or more bodies.
   template <class Body>
   bool groupList(Body&& body) {
      // Since a group may be empty or hold several bodies, "()", "(,)" and bodies without a comma
      // between them are all accepted. The inner loop ends because each successful body consumes
      // at least its parentheses.
      return attempt([&] {
         if (!literal('(')) return false;
         do {
            while (body()) {
            }
         } while (literal(','));
         return literal(')');
      });
   }
   bool multiPolygonBody() {
      return groupList([&] {
         if (!polygonBody()) return false;
         CollectPolygon();
         return true;
      });
   }
   bool point() {
      return attempt([&] {
         if (!keyword("point")) return false;
         SetType(SpatialTypePoint);
         if (!pointBody()) return false;
         CollectPoint();
         return true;
      });
   }
   // For "multipoint(1 2)" the group list sees no "(" at the 1, reads zero bodies and fails at the
   // missing ")". No point has been collected by then, so multiPointBare can start over cleanly.
   bool multiPoint() {
      return attempt([&] {
         if (!keyword("multipoint")) return false;
         SetType(SpatialTypeMultiPoint);
         return groupList([&] {
            if (!pointBody()) return false;
            CollectPoint();
            return true;
         });
      });
   }
   // Must be tried after multiPoint, which has already recorded the type for this keyword. Setting
   // it here again would raise ConflictingTypeException outside a collection.
   bool multiPointBare() {
      return attempt([&] {
         if (!keyword("multipoint") || !literal('(')) return false;
         auto one = [&] {
            if (!coordinate()) return false;
            EndPoint();
            CollectPoint();
            return true;
         };
         if (!one()) return false;
         while (attempt([&] { return literal(',') && one(); })) {
         }
         return literal(')');
      });
   }
   bool lineString() {
      return attempt([&] {
         if (!keyword("lineString")) return false;
         SetType(SpatialTypeLineString);
         if (!lineStringBody()) return false;
         CollectLineString();
         return true;
      });
   }
   bool multiLineString() {
      return attempt([&] {
         if (!keyword("multilineString")) return false;
         SetType(SpatialTypeMultiLineString);
         return groupList([&] {
            if (!lineStringBody()) return false;
            CollectLineString();
            return true;
         });
      });
   }
   bool polygon() {
      return attempt([&] {
         if (!keyword("polygon")) return false;
         SetType(SpatialTypePolygon);
         if (!polygonBody()) return false;
         CollectPolygon();
         return true;
      });
   }
   bool multiPolygon() {
      return attempt([&] {
         if (!keyword("multipolygon")) return false;
         SetType(SpatialTypeMultiPolygon);
         return multiPolygonBody();
      });
   }
   bool geometryCollection() {
      return attempt([&] {
         if (!keyword("geometrycollection")) return false;
         // The flag is set for good and all members go to the same lists, so nesting is flattened:
         // a collection holding a point and a collection of one point gives one mixed value of two
         // points. Multi kinds inside a collection are split into their elements likewise.
         BeginCollection();
         // Each level of nesting is a level of recursion here: deep text must not exhaust the stack.
         if (++collectionDepth > MaximumCollectionDepth)
            throw SpatialNestingException("geometry collections nest more than " + std::to_string(MaximumCollectionDepth) + " levels deep");
         // Takes the level back on every way out of the rule, failure and exception included, so
         // collections side by side do not add up; only true nesting counts towards the limit.
         struct Leave {
            int& depth;
            ~Leave() { --depth; }
         } leave{collectionDepth};
         return groupList([&] {
            return geometryCollection() || multiPoint() || multiPointBare() || multiLineString() || multiPolygon() || polygon() ||
                   lineString() || point();
         });
      });
   }
   // Each alternative opens with its own keyword, so a wrong one fails at once. The order matters
   // for multiPoint, which must precede multiPointBare.
   bool start() {
      return geometryCollection() || multiPolygon() || polygon() || multiLineString() || lineString() || multiPoint() || multiPointBare() ||
             point();
   }

   // Actions.
   // Only a point may be empty (both numbers "nan"); infinities and a single "nan" are no coordinate at all.
   void AddCoordinate(double x, double y) {
      if (std::isinf(x) || std::isinf(y)) throw SpatialException("Coordinates must be finite numbers");
      if (std::isnan(x) != std::isnan(y)) throw SpatialException("An empty coordinate needs \"nan\" for both numbers");
      // Finished bodies and the one being read count together, and the test comes before the
      // coordinate is stored: with a limit of 3 the fourth coordinate throws.
      if (coordinateCount + coordinates.size() >= maximumCoordinates)
         throw SpatialException("A value may hold at most " + std::to_string(maximumCoordinates) + " coordinates");
      // The text gives the longitude first, whereas the coordinate is constructed from the
      // latitude first.
      Latitude latitude = DegreesLatitude(y);
      Longitude longitude = DegreesLongitude(x);
      coordinates.emplace_back(latitude, longitude);
   }
   // The buffer holds just the one coordinate here; it is emptied so that the next body starts
   // afresh.
   void EndPoint() {
      ++coordinateCount;
      points.push_back(coordinates.back());
      coordinates.clear();
   }
   void EndLineString() {
      // An all-"nan" coordinate gets past AddCoordinate because a point may be empty, so it has to
      // be refused here.
      for (const auto& c : coordinates)
         if (!c.IsValid()) throw SpatialException("Line strings and rings need finite coordinates");
      coordinateCount += coordinates.size();
      lineStrings.push_back(GeographyLineString::MakeAsVector(std::move(coordinates), r));
      // A moved-from vector has no defined content, so a fresh one on the same resource replaces
      // it.
      coordinates = GeographyCoordinateVector(r);
   }
   void BeginPolygon() { ringStart = lineStrings.size(); }
   // The interior rings come out in the reverse of their text order.
   void EndPolygon() {
      GeographyPolygonRingList rings(r);
      GeographyLineString exterior = lineStrings[ringStart];
      // With rings E, A, B from ringStart on, E is copied as the exterior, then B and A are taken
      // off the end in turn, and the last pop_back removes E. lineStrings is then as long as
      // before the polygon, which Result needs: in a collection it counts through that list for
      // the real line strings.
      while (lineStrings.size() > ringStart + 1) {
         rings.AddInterior(std::move(lineStrings.back()));
         lineStrings.pop_back();
      }
      lineStrings.pop_back();
      rings.SetExterior(std::move(exterior));
      polygons.push_back(rings.ToPolygon());
   }
   // Inside a collection the keyword's kind is ignored, because the Collect methods record one
   // type per member instead. Outside, a second type is a conflict, which FromWKT turns into an
   // unknown value.
   void SetType(SpatialType t) {
      if (inCollection) return;
      if (!types.empty()) throw WKTSpatialConverter::ConflictingTypeException();
      types.push_back(t);
   }
   void CollectPoint() {
      if (inCollection) types.push_back(SpatialTypePoint);
      // The stored forms hold an empty point only as a value of its own.
      if ((inCollection || types.front() == SpatialTypeMultiPoint) && !points.back().IsValid())
         throw SpatialException("An empty point can only stand alone");
   }
   // Outside a collection the keyword has already recorded the kind, and another entry would break
   // the rule that types then holds just one.
   void CollectLineString() {
      if (inCollection) types.push_back(SpatialTypeLineString);
   }
   void CollectPolygon() {
      if (inCollection) types.push_back(SpatialTypePolygon);
   }
   void BeginCollection() { inCollection = true; }

   const char* pos;
   const char* end;
   korvane::pmr::memory_resource* r;
   static constexpr int MaximumCollectionDepth = 64;
   const uint64_t maximumCoordinates;

   bool inCollection = false;
   int collectionDepth = 0;
   // Coordinates of the bodies read so far, and the limit on them with those being read.
   uint64_t coordinateCount = 0;
   // Index in lineStrings of the exterior ring of the polygon being read.
   uint64_t ringStart = 0;
   // One entry outside a collection; inside, one per member in text order.
   Vec<SpatialType> types;
   // The coordinates of the body being read, emptied when that body ends.
   GeographyCoordinateVector coordinates;
   GeographyCoordinateVector points;
   // Finished line strings and, until EndPolygon takes them out, the rings of the current polygon.
   Vec<GeographyLineString> lineStrings;
   Vec<GeographyPolygon> polygons;
};

void appendPointBody(SpatialString& out, const PointGrammar& grammar, const GeographyCoordinate& c) {
   out += '(';
   grammar.Generate(out, c);
   out += ')';
}

// Serves line strings and rings alike: two coordinates give "(1.0 2.0,3.0 4.0)".
void appendCoordinateList(SpatialString& out, const PointGrammar& grammar, const SpatialCollection<GeographyCoordinate>& coordinates) {
   out += '(';
   bool first = true;
   for (const auto& c : coordinates) {
      if (!first) out += ',';
      first = false;
      grammar.Generate(out, c);
   }
   out += ')';
}

void appendPolygonBody(SpatialString& out, const PointGrammar& grammar, const GeographyPolygon& p) {
   out += '(';
   appendCoordinateList(out, grammar, p.GetExteriorRing().GetCoordinates());
   // Reading stores the holes in the reverse of their text order, so they are written from the last: the text
   // then reads back to the same value.
   Vec<const GeographyLineString*> interiors(out.get_allocator());
   interiors.reserve(p.GetInteriorRings().size());
   for (const auto& ring : p.GetInteriorRings()) interiors.push_back(&ring);
   for (auto ring = interiors.rbegin(); ring != interiors.rend(); ++ring) {
      out += ',';
      appendCoordinateList(out, grammar, (*ring)->GetCoordinates());
   }
   out += ')';
}

// Writes keyword and body of one simple value, both for a value of its own and for a member of a
// collection, where the keyword is what tells the members apart.
void appendSingular(SpatialString& out, const PointGrammar& grammar, const Geography& g) {
   switch (g.GetType()) {
      case SpatialTypePoint:
         out += "point";
         appendPointBody(out, grammar, g.AsPoint().GetPrimitive());
         break;
      case SpatialTypeLineString:
         out += "linestring";
         appendCoordinateList(out, grammar, g.AsLineString().GetCoordinates());
         break;
      case SpatialTypePolygon:
         out += "polygon";
         appendPolygonBody(out, grammar, g.AsPolygon().GetPrimitive());
         break;
      default: break;
   }
}

// The callback writes one element and the commas are set here. An empty value gives
// "multipoint()", which the reader accepts as a group of zero bodies.
template <class V, class F>
void appendMulti(SpatialString& out, const char* keyword, const V& v, F&& element) {
   out += keyword;
   out += '(';
   bool first = true;
   for (const auto& e : v) {
      if (!first) out += ',';
      first = false;
      element(e);
   }
   out += ')';
}

}

namespace WKTSpatialConverter {

std::shared_ptr<const Spatial> FromWKT(const char* text, uint64_t length, korvane::pmr::memory_resource* resource) {
   return FromWKT(text, length, resource, MaximumCoordinates);
}

std::shared_ptr<const Spatial> FromWKT(const char* text, uint64_t length, korvane::pmr::memory_resource* resource, uint64_t maximumCoordinates) {
   auto* r = resource ? resource : korvane::pmr::new_delete_resource();
   korvane::pmr::polymorphic_allocator<char> a(r);
   // The text pointer is not used when the length is zero.
   if (length == 0) return MakeSpatial<UnknownSpatial>(a);
   WKTGrammarIn grammar(text, length, r, maximumCoordinates);
   // Text that does not fit the grammar gives an UnknownSpatial, not an exception.
   // ConflictingTypeException alone is caught here, so a coordinate refused by AddCoordinate, such
   // as an infinite one, still raises to the caller.
   try {
      if (!grammar.Parse()) return MakeSpatial<UnknownSpatial>(a);
   } catch (const ConflictingTypeException&) {
      return MakeSpatial<UnknownSpatial>(a);
   }
   return grammar.Result();
}

std::shared_ptr<const Spatial> FromWKT(const SpatialString& text, korvane::pmr::memory_resource* resource) {
   return FromWKT(text.data(), text.size(), resource);
}

// A value that is not a geography gives an empty string, as does a geography of a kind not listed
// in the switch. The numbers are rounded by RealPolicy, so reading the text back may differ from
// the value in the last digits.
SpatialString ToWKT(const Spatial& value, korvane::pmr::memory_resource* resource) {
   auto* r = resource ? resource : korvane::pmr::new_delete_resource();
   SpatialString out{korvane::pmr::polymorphic_allocator<char>(r)};
   if (!value.IsGeography()) return out;
   const Geography& g = value.AsGeography();
   const PointGrammar grammar;
   switch (g.GetType()) {
      case SpatialTypePoint:
      case SpatialTypeLineString:
      case SpatialTypePolygon: appendSingular(out, grammar, g); break;
      case SpatialTypeMultiPoint:
         appendMulti(out, "multipoint", g.AsMultiPoint(), [&](const GeographyCoordinate& c) { appendPointBody(out, grammar, c); });
         break;
      case SpatialTypeMultiLineString:
         appendMulti(out, "multilinestring", g.AsMultiLineString(),
                     [&](const GeographyLineString& l) { appendCoordinateList(out, grammar, l.GetCoordinates()); });
         break;
      case SpatialTypeMultiPolygon:
         appendMulti(out, "multipolygon", g.AsMultiPolygon(), [&](const GeographyPolygon& p) { appendPolygonBody(out, grammar, p); });
         break;
      case SpatialTypeMixed:
         // Members are written by appendSingular with their own keywords, giving for example
         // "geometrycollection(point(1.0 2.0),point(3.0 4.0))".
         appendMulti(out, "geometrycollection", g.AsMixed(), [&](const std::shared_ptr<const SingularGeography>& e) { appendSingular(out, grammar, *e); });
         break;
      default: break;
   }
   return out;
}

}
