// The table of TPC-H query variants and how one is made from its query file.
#include "TpchQueryVariants.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

#include <cctype>

namespace norda::tpch {

namespace {

// Names this module in the LocalizedString of the error that variantQuery throws.
constexpr const char* modulePath = "test/bench/tpch/TpchQueryVariants";

// The statements joined by "; " with every run of white space made one space.
std::string compactText(const std::vector<std::string>& statements) {
   // White space is noted in `space` rather than copied, and written as one blank just before the
   // next visible character. Line breaks and indentation of the query files therefore disappear,
   // and an edit can be written on one line without knowing the layout. The statements "select a
   // from t" and " drop view v " give "select a from t; drop view v". Letters keep their case, and
   // quoted literals are treated like the rest.
   std::string text;
   for (const std::string& statement : statements) {
      // The separator goes in front of a statement once there is text before it, so a single
      // statement gets none. Edits that span two statements rely on this exact form:
      // Q15_common_table_expression looks for "group by l_suppkey; select", with one semicolon and
      // one blank.
      if (!text.empty()) text += "; ";
      // Starts again for each statement, so white space at the end of one is forgotten instead of
      // showing up in front of the next separator. Blanks at a statement's end are dropped that
      // way, as no visible character follows to write them.
      bool space = false;
      for (char c : statement) {
         // std::isspace needs a value that fits unsigned char, or EOF. A plain char may be
         // negative for bytes above 127, and the call would then be undefined.
         if (std::isspace(static_cast<unsigned char>(c))) {
            space = true;
            continue;
         }
         // The blank is written late, and left out in two cases: at the very start, where `text`
         // is empty, and after the "; " between statements, which already ends in a blank. A
         // statement that begins with a line break thus follows its predecessor with one blank,
         // not two. With two, an edit such as "; drop view revenue0" could miss its place.
         if (space && !text.empty() && text.back() != ' ') text += ' ';
         space = false;
         text += c;
      }
   }
   return text;
}

}

// Hands out the fixed table of variants, each made of a name, the query number and a list of edits
// (text to find, text to put in its place). The table holds no finished SQL: variantQuery applies
// the edits to the query's text when a variant is wanted, and an edit that does not fit is noticed
// there, not here. A change to a query file can thus call for changes to this table. Some variants
// rewrite the form of a query, like Q03_joins, others its values or limits, like Q02_limit_0.
const std::vector<QueryVariant>& queryVariants() {
   // Built once, on the first call, even if several threads arrive together. Each search text has
   // to occur exactly once in the compacted query as the edits before it in the same list leave
   // it. Text that occurs twice is therefore given with what follows it: Q04's date is sought as
   // "date '1993-07-01' and" and as "date '1993-07-01' +". Long texts are split into adjacent
   // string literals, which are joined without adding anything, so the blank at the end of a piece
   // belongs to the text.
   static const std::vector<QueryVariant> variants = {
      {"Q01_delta_60", 1, {{"interval '90' day", "interval '60' day"}}},
      {"Q01_delta_120", 1, {{"interval '90' day", "interval '120' day"}}},
      {"Q01_interval_literal", 1, {{"interval '90' day", "interval '90 days'"}}},
      {"Q01_descending_limit_1", 1, {{"order by l_returnflag, l_linestatus;", "order by l_returnflag desc, l_linestatus desc limit 1;"}}},
      {"Q01_positional_keys", 1, {{"group by l_returnflag, l_linestatus order by l_returnflag, l_linestatus", "group by 1, 2 order by 1, 2"}}},
      {"Q02_size_40_steel_asia", 2,
         {{"p_size = 15", "p_size = 40"},
          {"'%BRASS'", "'%STEEL'"},
          {"r_name = 'EUROPE' and ps_supplycost", "r_name = 'ASIA' and ps_supplycost"},
          {"r_name = 'EUROPE' )", "r_name = 'ASIA' )"}}},
      {"Q02_size_1_tin_africa_limit_10", 2,
         {{"p_size = 15", "p_size = 1"},
          {"'%BRASS'", "'%TIN'"},
          {"r_name = 'EUROPE' and ps_supplycost", "r_name = 'AFRICA' and ps_supplycost"},
          {"r_name = 'EUROPE' )", "r_name = 'AFRICA' )"},
          {"limit 100", "limit 10"}}},
      {"Q02_joins", 2,
         {{"from part, supplier, partsupp, nation, region where p_partkey = ps_partkey and s_suppkey = "
           "ps_suppkey and p_size",
           "from part join partsupp on p_partkey = ps_partkey join supplier on s_suppkey = ps_suppkey join "
           "nation on s_nationkey = n_nationkey join region on n_regionkey = r_regionkey where p_size"},
          {"and s_nationkey = n_nationkey and n_regionkey = r_regionkey and r_name = 'EUROPE' and ps_supplycost",
           "and r_name = 'EUROPE' and ps_supplycost"}}},
      {"Q02_limit_0", 2, {{"limit 100", "limit 0"}}},
      {"Q02_offset", 2, {{"limit 100", "limit 20 offset 3"}}},
      {"Q03_prepared", 3,
         {{"select l_orderkey,", "prepare q3(text, date) as select l_orderkey,"},
          {"c_mktsegment = 'BUILDING'", "c_mktsegment = $1"},
          {"o_orderdate < date '1995-03-15'", "o_orderdate < $2"},
          {"l_shipdate > date '1995-03-15'", "l_shipdate > $2"},
          {"limit 10;", "limit 10; execute q3('FURNITURE', '1995-03-20'); deallocate q3;"}}},
      {"Q03_machinery_0330", 3,
         {{"'BUILDING'", "'MACHINERY'"},
          {"o_orderdate < date '1995-03-15'", "o_orderdate < date '1995-03-30'"},
          {"l_shipdate > date '1995-03-15'", "l_shipdate > date '1995-03-30'"}}},
      {"Q03_household_0301_no_limit", 3,
         {{"'BUILDING'", "'HOUSEHOLD'"},
          {"o_orderdate < date '1995-03-15'", "o_orderdate < date '1995-03-01'"},
          {"l_shipdate > date '1995-03-15'", "l_shipdate > date '1995-03-01'"},
          {" limit 10", ""}}},
      {"Q03_joins", 3,
         {{"from customer, orders, lineitem where c_mktsegment = 'BUILDING' and c_custkey = o_custkey and "
           "l_orderkey = o_orderkey and",
           "from customer join orders on c_custkey = o_custkey join lineitem on l_orderkey = o_orderkey "
           "where c_mktsegment = 'BUILDING' and"}}},
      {"Q03_offset", 3, {{"limit 10", "limit 10 offset 5"}}},
      {"Q03_limit_all", 3, {{"limit 10", "limit all"}}},
      {"Q03_text_dates", 3,
         {{"o_orderdate < date '1995-03-15'", "o_orderdate < '1995-03-15'"},
          {"l_shipdate > date '1995-03-15'", "l_shipdate > '1995-03-15'"}}},
      {"Q04_1997_10", 4, {{"date '1993-07-01' and", "date '1997-10-01' and"}, {"date '1993-07-01' +", "date '1997-10-01' +"}}},
      {"Q04_1995_01", 4, {{"date '1993-07-01' and", "date '1995-01-01' and"}, {"date '1993-07-01' +", "date '1995-01-01' +"}}},
      {"Q04_in_subquery", 4,
         {{"and exists ( select * from lineitem where l_orderkey = o_orderkey and l_commitdate < l_receiptdate )",
           "and o_orderkey in ( select l_orderkey from lineitem where l_commitdate < l_receiptdate )"}}},
      {"Q05_america_1997", 5,
         {{"'ASIA'", "'AMERICA'"},
          {"date '1994-01-01' and", "date '1997-01-01' and"},
          {"date '1994-01-01' +", "date '1997-01-01' +"}}},
      {"Q05_joins", 5,
         {{"from customer, orders, lineitem, supplier, nation, region where c_custkey = o_custkey and "
           "l_orderkey = o_orderkey and l_suppkey = s_suppkey and c_nationkey = s_nationkey and s_nationkey "
           "= n_nationkey and n_regionkey = r_regionkey and",
           "from customer join orders on c_custkey = o_custkey join lineitem on l_orderkey = o_orderkey "
           "join supplier on l_suppkey = s_suppkey and c_nationkey = s_nationkey join nation on s_nationkey "
           "= n_nationkey join region on n_regionkey = r_regionkey where"}}},
      {"Q06_prepared_numeric", 6,
         {{"select sum(", "prepare q6(numeric, numeric) as select sum("},
          {"0.06 - 0.01 and 0.06 + 0.01", "$1 - 0.01 and $1 + 0.01"},
          {"l_quantity < 24;", "l_quantity < $2; execute q6(0.07, 25); deallocate q6;"}}},
      {"Q06_prepared_date", 6,
         {{"where l_shipdate >= date '1994-01-01' and l_shipdate < date '1994-01-01' + interval '1' year",
           "where l_shipdate >= $1 and l_shipdate < $1 + interval '1' year"},
          {"select sum(", "prepare q6(date) as select sum("},
          {"l_quantity < 24;", "l_quantity < 24; execute q6('1995-01-01'); deallocate q6;"}}},
      {"Q06_1997_002_25", 6,
         {{"date '1994-01-01' and", "date '1997-01-01' and"},
          {"date '1994-01-01' +", "date '1997-01-01' +"},
          {"0.06 - 0.01 and 0.06 + 0.01", "0.02 - 0.01 and 0.02 + 0.01"},
          {"l_quantity < 24", "l_quantity < 25"}}},
      {"Q06_1993_009", 6,
         {{"date '1994-01-01' and", "date '1993-01-01' and"},
          {"date '1994-01-01' +", "date '1993-01-01' +"},
          {"0.06 - 0.01 and 0.06 + 0.01", "0.09 - 0.01 and 0.09 + 0.01"}}},
      {"Q06_between_text_dates", 6,
         {{"l_shipdate >= date '1994-01-01' and l_shipdate < date '1994-01-01' + interval '1' year",
           "l_shipdate between '1994-01-01' and '1994-12-31'"}}},
      {"Q07_japan_china", 7,
         {{"(n1.n_name = 'FRANCE' and n2.n_name = 'GERMANY') or (n1.n_name = 'GERMANY' and n2.n_name = 'FRANCE')",
           "(n1.n_name = 'JAPAN' and n2.n_name = 'CHINA') or (n1.n_name = 'CHINA' and n2.n_name = 'JAPAN')"}}},
      {"Q07_joins", 7,
         {{"from supplier, lineitem, orders, customer, nation n1, nation n2 where s_suppkey = l_suppkey and "
           "o_orderkey = l_orderkey and c_custkey = o_custkey and s_nationkey = n1.n_nationkey and "
           "c_nationkey = n2.n_nationkey and",
           "from supplier join lineitem on s_suppkey = l_suppkey join orders on o_orderkey = l_orderkey "
           "join customer on c_custkey = o_custkey join nation n1 on s_nationkey = n1.n_nationkey join "
           "nation n2 on c_nationkey = n2.n_nationkey where"}}},
      {"Q07_date_part", 7, {{"extract(year from l_shipdate)", "date_part('year', l_shipdate)"}}},
      {"Q08_india_asia_tin", 8,
         {{"nation = 'BRAZIL'", "nation = 'INDIA'"},
          {"r_name = 'AMERICA'", "r_name = 'ASIA'"},
          {"'ECONOMY ANODIZED STEEL'", "'STANDARD BRUSHED TIN'"}}},
      {"Q08_joins", 8,
         {{"from part, supplier, lineitem, orders, customer, nation n1, nation n2, region where p_partkey = "
           "l_partkey and s_suppkey = l_suppkey and l_orderkey = o_orderkey and o_custkey = c_custkey and "
           "c_nationkey = n1.n_nationkey and n1.n_regionkey = r_regionkey and r_name = 'AMERICA' and "
           "s_nationkey = n2.n_nationkey and",
           "from lineitem join part on p_partkey = l_partkey join supplier on s_suppkey = l_suppkey join "
           "orders on l_orderkey = o_orderkey join customer on o_custkey = c_custkey join nation n1 on "
           "c_nationkey = n1.n_nationkey join region on n1.n_regionkey = r_regionkey join nation n2 on "
           "s_nationkey = n2.n_nationkey where r_name = 'AMERICA' and"}}},
      {"Q09_blue", 9, {{"'%green%'", "'%blue%'"}}},
      {"Q09_joins", 9,
         {{"from part, supplier, lineitem, partsupp, orders, nation where s_suppkey = l_suppkey and "
           "ps_suppkey = l_suppkey and ps_partkey = l_partkey and p_partkey = l_partkey and o_orderkey = "
           "l_orderkey and s_nationkey = n_nationkey and",
           "from lineitem join part on p_partkey = l_partkey join supplier on s_suppkey = l_suppkey join "
           "partsupp on ps_suppkey = l_suppkey and ps_partkey = l_partkey join orders on o_orderkey = "
           "l_orderkey join nation on s_nationkey = n_nationkey where"}}},
      {"Q09_ilike", 9, {{"like '%green%'", "ilike '%GREEN%'"}}},
      {"Q10_1995_01_limit_5", 10,
         {{"date '1993-10-01' and", "date '1995-01-01' and"},
          {"date '1993-10-01' +", "date '1995-01-01' +"},
          {"limit 20", "limit 5"}}},
      {"Q10_1993_02_no_limit", 10,
         {{"date '1993-10-01' and", "date '1993-02-01' and"},
          {"date '1993-10-01' +", "date '1993-02-01' +"},
          {" limit 20", ""}}},
      {"Q10_joins", 10,
         {{"from customer, orders, lineitem, nation where c_custkey = o_custkey and l_orderkey = o_orderkey and",
           "from customer join orders on c_custkey = o_custkey join lineitem on l_orderkey = o_orderkey "
           "join nation on c_nationkey = n_nationkey where"},
          {"and c_nationkey = n_nationkey group by", "group by"}}},
      {"Q11_japan_fraction_of_scale", 11,
         {{"n_name = 'GERMANY' group", "n_name = 'JAPAN' group"},
          {"n_name = 'GERMANY' )", "n_name = 'JAPAN' )"},
          {"0.0001000000", "0.0100000000"}}},
      {"Q11_common_table_expression", 11,
         {{"select ps_partkey,",
           "with total as (select sum(ps_supplycost * ps_availqty) * 0.0001 as threshold from partsupp, "
           "supplier, nation where ps_suppkey = s_suppkey and s_nationkey = n_nationkey and n_name = "
           "'GERMANY') select ps_partkey,"},
          {"> ( select sum(ps_supplycost * ps_availqty) * 0.0001000000 from partsupp, supplier, nation "
           "where ps_suppkey = s_suppkey and s_nationkey = n_nationkey and n_name = 'GERMANY' )",
           "> (select threshold from total)"}}},
      {"Q12_truck_reg_air_1997", 12,
         {{"('MAIL', 'SHIP')", "('TRUCK', 'REG AIR')"},
          {"date '1994-01-01' and", "date '1997-01-01' and"},
          {"date '1994-01-01' +", "date '1997-01-01' +"}}},
      {"Q12_joins", 12, {{"from orders, lineitem where o_orderkey = l_orderkey and", "from orders join lineitem on o_orderkey = l_orderkey where"}}},
      {"Q13_unusual_deposits", 13, {{"'%special%requests%'", "'%unusual%deposits%'"}}},
      {"Q13_express_packages", 13, {{"'%special%requests%'", "'%express%packages%'"}}},
      {"Q13_count_star", 13, {{"count(o_orderkey)", "count(*)"}}},
      {"Q14_1997_12", 14, {{"date '1995-09-01' and", "date '1997-12-01' and"}, {"date '1995-09-01' +", "date '1997-12-01' +"}}},
      {"Q14_joins", 14, {{"from lineitem, part where l_partkey = p_partkey and", "from lineitem join part on l_partkey = p_partkey where"}}},
      {"Q15_1997_10", 15, {{"date '1996-01-01' and", "date '1997-10-01' and"}, {"date '1996-01-01' +", "date '1997-10-01' +"}}},
      {"Q15_common_table_expression", 15,
         {{"create view revenue0 (supplier_no, total_revenue) as select", "with revenue0 (supplier_no, total_revenue) as (select"},
          {"group by l_suppkey; select", "group by l_suppkey) select"},
          {"; drop view revenue0", ""}}},
      {"Q15_view_without_column_list", 15,
         {{"create view revenue0 (supplier_no, total_revenue) as select l_suppkey, sum(l_extendedprice * (1 "
           "- l_discount))",
           "create view revenue0 as select l_suppkey as supplier_no, sum(l_extendedprice * (1 - "
           "l_discount)) as total_revenue"}}},
      {"Q15_common_table_expression_limit_1", 15,
         {{"create view revenue0 (supplier_no, total_revenue) as select", "with revenue0 (supplier_no, total_revenue) as (select"},
          {"group by l_suppkey; select", "group by l_suppkey) select"},
          {"; drop view revenue0", ""},
          {"order by s_suppkey", "order by s_suppkey limit 1"}}},
      {"Q15_order_by_limit_1", 15,
         {{"and total_revenue = ( select max(total_revenue) from revenue0 ) order by s_suppkey", "order by total_revenue desc, s_suppkey limit 1"}}},
      {"Q16_brand11_small_anodized", 16,
         {{"'Brand#45'", "'Brand#11'"},
          {"'MEDIUM POLISHED%'", "'SMALL ANODIZED%'"},
          {"(49, 14, 23, 45, 19, 3, 36, 9)", "(1, 2, 50, 10, 22, 33, 41, 7)"}}},
      {"Q16_joins", 16, {{"from partsupp, part where p_partkey = ps_partkey and", "from partsupp join part on p_partkey = ps_partkey where"}}},
      {"Q16_not_exists", 16,
         {{"and ps_suppkey not in ( select s_suppkey from supplier where s_comment like '%Customer%Complaints%' )",
           "and not exists ( select * from supplier where s_suppkey = ps_suppkey and s_comment like "
           "'%Customer%Complaints%' )"}}},
      {"Q16_distinct_derived_table", 16,
         {{"count(distinct ps_suppkey) as supplier_cnt from partsupp, part",
           "count(ps_suppkey) as supplier_cnt from (select distinct ps_suppkey, ps_partkey from partsupp) ps, part"}}},
      {"Q17_brand55_jumbo_pkg", 17, {{"'Brand#23'", "'Brand#55'"}, {"'MED BOX'", "'JUMBO PKG'"}}},
      {"Q17_brand11_sm_case", 17, {{"'Brand#23'", "'Brand#11'"}, {"'MED BOX'", "'SM CASE'"}}},
      {"Q17_joins", 17, {{"from lineitem, part where p_partkey = l_partkey and", "from lineitem join part on p_partkey = l_partkey where"}}},
      {"Q17_derived_table", 17,
         {{"from lineitem, part where p_partkey = l_partkey and p_brand = 'Brand#23' and p_container = 'MED "
           "BOX' and l_quantity < ( select 0.2 * avg(l_quantity) from lineitem where l_partkey = p_partkey "
           ")",
           "from lineitem join part on p_partkey = l_partkey join (select l_partkey as agg_partkey, 0.2 * "
           "avg(l_quantity) as avg_quantity from lineitem group by l_partkey) part_agg on agg_partkey = "
           "l_partkey where p_brand = 'Brand#23' and p_container = 'MED BOX' and l_quantity < avg_quantity"}}},
      {"Q17_common_table_expression", 17,
         {{"select sum(l_extendedprice) / 7.0 as avg_yearly from lineitem, part where p_partkey = l_partkey "
           "and p_brand = 'Brand#23' and p_container = 'MED BOX' and l_quantity < ( select 0.2 * "
           "avg(l_quantity) from lineitem where l_partkey = p_partkey )",
           "with part_avg as (select l_partkey as pa_partkey, 0.2 * avg(l_quantity) as small from lineitem "
           "group by l_partkey) select sum(l_extendedprice) / 7.0 as avg_yearly from lineitem, part, "
           "part_avg where p_partkey = l_partkey and pa_partkey = p_partkey and p_brand = 'Brand#23' and "
           "p_container = 'MED BOX' and l_quantity < small"}}},
      {"Q18_quantity_312", 18, {{"> 300", "> 312"}}},
      {"Q18_quantity_250_limit_5", 18, {{"> 300", "> 250"}, {"limit 100", "limit 5"}}},
      {"Q18_joins_quantity_250_no_limit", 18,
         {{"from customer, orders, lineitem where",
           "from customer join orders on c_custkey = o_custkey join lineitem on o_orderkey = l_orderkey where"},
          {"and c_custkey = o_custkey and o_orderkey = l_orderkey group by", "group by"},
          {"> 300", "> 250"},
          {" limit 100", ""}}},
      {"Q18_join_derived_table", 18,
         {{"where o_orderkey in ( select l_orderkey from lineitem group by l_orderkey having "
           "sum(l_quantity) > 300 ) and",
           "join (select l_orderkey as big_orderkey from lineitem group by l_orderkey having "
           "sum(l_quantity) > 300) big on big_orderkey = l_orderkey where"}}},
      {"Q18_common_table_expression", 18,
         {{"o_orderkey in ( select l_orderkey from lineitem group by l_orderkey having sum(l_quantity) > 300 )",
           "o_orderkey in (select l_orderkey from big)"},
          {"select c_name,",
           "with big as (select l_orderkey from lineitem group by l_orderkey having sum(l_quantity) > 200) "
           "select c_name,"}}},
      {"Q19_other_brands_quantities", 19,
         {{"'Brand#12'", "'Brand#51'"},
          {"'Brand#23'", "'Brand#42'"},
          {"'Brand#34'", "'Brand#33'"},
          {"l_quantity >= 1 and l_quantity <= 1 + 10", "l_quantity >= 9 and l_quantity <= 9 + 10"},
          {"l_quantity >= 10 and l_quantity <= 10 + 10", "l_quantity >= 18 and l_quantity <= 18 + 10"},
          {"l_quantity >= 20 and l_quantity <= 20 + 10", "l_quantity >= 29 and l_quantity <= 29 + 10"}}},
      {"Q19_reg_air", 19,
         {{"('AIR', 'AIR REG') and l_shipinstruct = 'DELIVER IN PERSON' ) or ( p_partkey = l_partkey and "
           "p_brand = 'Brand#23'",
           "('AIR', 'REG AIR') and l_shipinstruct = 'DELIVER IN PERSON' ) or ( p_partkey = l_partkey and "
           "p_brand = 'Brand#23'"},
          {"('AIR', 'AIR REG') and l_shipinstruct = 'DELIVER IN PERSON' ) or ( p_partkey = l_partkey and "
           "p_brand = 'Brand#34'",
           "('AIR', 'REG AIR') and l_shipinstruct = 'DELIVER IN PERSON' ) or ( p_partkey = l_partkey and "
           "p_brand = 'Brand#34'"},
          {"('AIR', 'AIR REG') and l_shipinstruct = 'DELIVER IN PERSON' );", "('AIR', 'REG AIR') and l_shipinstruct = 'DELIVER IN PERSON' );"}}},
      {"Q19_join_on_key", 19, {{"from lineitem, part where", "from lineitem join part on p_partkey = l_partkey where"}}},
      {"Q20_azure_1997_japan", 20,
         {{"'forest%'", "'azure%'"},
          {"date '1994-01-01' and", "date '1997-01-01' and"},
          {"date '1994-01-01' +", "date '1997-01-01' +"},
          {"'CANADA'", "'JAPAN'"}}},
      {"Q20_joins", 20,
         {{"from supplier, nation where", "from supplier join nation on s_nationkey = n_nationkey where"},
          {"and s_nationkey = n_nationkey and n_name", "and n_name"}}},
      {"Q20_exists", 20,
         {{"ps_partkey in ( select p_partkey from part where p_name like 'forest%' )",
           "exists ( select * from part where p_partkey = ps_partkey and p_name like 'forest%' )"}}},
      {"Q21_brazil_no_limit", 21, {{"'SAUDI ARABIA'", "'BRAZIL'"}, {" limit 100", ""}}},
      {"Q21_joins", 21,
         {{"from supplier, lineitem l1, orders, nation where s_suppkey = l1.l_suppkey and o_orderkey = "
           "l1.l_orderkey and",
           "from supplier join lineitem l1 on s_suppkey = l1.l_suppkey join orders on o_orderkey = "
           "l1.l_orderkey join nation on s_nationkey = n_nationkey where"},
          {"and s_nationkey = n_nationkey and n_name", "and n_name"}}},
      {"Q21_limit_3", 21, {{"limit 100", "limit 3"}}},
      {"Q22_other_codes", 22,
         {{"in ('13', '31', '23', '29', '30', '18', '17') and c_acctbal", "in ('10', '11', '12', '14', '15', '16', '34') and c_acctbal"},
          {"in ('13', '31', '23', '29', '30', '18', '17') )", "in ('10', '11', '12', '14', '15', '16', '34') )"}}},
      {"Q22_substr", 22, {{"substring(c_phone from 1 for 2) as cntrycode", "substr(c_phone, 1, 2) as cntrycode"}}},
      {"Q22_left", 22,
         {{"substring(c_phone from 1 for 2) in ('13', '31', '23', '29', '30', '18', '17') and c_acctbal",
           "left(c_phone, 2) in ('13', '31', '23', '29', '30', '18', '17') and c_acctbal"}}},
      {"Q22_not_in", 22,
         {{"and not exists ( select * from orders where o_custkey = c_custkey )", "and c_custkey not in (select o_custkey from orders)"}}},
   };
   // The vector lives in static storage, so the reference and the variants in it stay valid after
   // the return, and later calls hand out the same object. It is const, so callers share it
   // without changing it.
   return variants;
}

// Makes a query from a variant in four steps: look up the base query, compact its statements into
// one line, apply the edits in order, and split the result into statements again. Variants from
// queryVariants and from drawnParameters take the same path. `queries` is left untouched, as the
// work is done on a copy of the text. For Q02_limit_0 the result is query 2 with "limit 100"
// replaced by "limit 0". An edit that does not fit throws a RuntimeException, so no half-edited
// query is returned.
TpchQuery variantQuery(const QueryVariant& variant, const std::vector<TpchQuery>& queries) {
   // The query is found by position, not by its number, so `queries` has to hold the queries in
   // ascending order from 1 without gaps: query 15 is read from index 14. at() checks the index
   // and throws std::out_of_range when the vector is too short. A query number of 0 fails as well,
   // since -1 turns into the largest size_t.
   const TpchQuery& base = queries.at(static_cast<size_t>(variant.query - 1));
   // compactText puts semicolons between statements, so the last one is added here. Edits use it
   // to anchor at the end of the text: Q06_prepared_numeric replaces "l_quantity < 24;" and
   // appends its execute and deallocate there, and the last edit of Q19_reg_air needs the
   // semicolon after the bracket to tell the third branch from the first two.
   std::string text = compactText(base.statements) + ";";
   // Each edit works on the text the earlier ones left, so the order in the list counts, and a
   // replacement can create a second copy of a later search text. Q19_other_brands_quantities
   // avoids this by its choice of values: it turns 'Brand#12' into 'Brand#51', and none of its new
   // brands equals one still to be replaced. Had the first become 'Brand#23', the second edit
   // would find that text twice and throw.
   for (const auto& [from, to] : variant.edits) {
      size_t at = text.find(from);
      // The second search starts one character after the first hit, so overlapping copies count
      // too. Neither case may pass quietly: with no hit the edit would be lost, and with two it
      // would be unclear which place is meant. In query 2, "r_name = 'EUROPE'" alone would be
      // refused, as it occurs in the outer query and in the subquery. An empty search text is
      // refused too, as it matches at 0 and at 1. The message carries the variant's name, the
      // search text and the whole text as edited so far.
      if (at == std::string::npos || text.find(from, at + 1) != std::string::npos)
         throw RuntimeException(makeSqlstate("22023"),
            LocalizedString(modulePath, "{0}: the text {1} is not found exactly once in {2}", variant.name, from, text));
      // `to` may be longer, shorter or empty. Q03_household_0301_no_limit replaces " limit 10"
      // with nothing, and takes the blank before it along so that the semicolon follows the last
      // word directly. `to` may also equal the text found, as when a draw hits the value already
      // in the query file; the text then stays as it was.
      text.replace(at, from.size(), to);
   }
   // The statements are split afresh from the edited text, as edits can change their number.
   // Q03_prepared turns its query into three statements: prepare, execute and deallocate.
   // Q15_common_table_expression goes the other way and joins create view, select and drop view
   // into one. The result keeps the base query's number but carries the variant's name, so
   // variants of one query can be told apart and still lead back to it.
   return TpchQuery{base.number, variant.name, text, splitStatements(text)};
}

}
