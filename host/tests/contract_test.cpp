/*
 * Checks the contract table and helpers of acquiring_contract.h. This covers the nineteen methods
 * with their parameter counts, English and Russian names and name lookup, and the kinds and
 * directions of the card and description parameters. It also covers the bracketed cut marker and
 * AmountToKopecks. That function turns a rouble amount into kopecks, or into an empty optional
 * when the amount is not finite or the kopecks fall outside the given bounds. The amount tests are
 * table-driven, and SCOPED_TRACE names the failing row.
 */
#include "acquiring_contract.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>

namespace {

TEST(Contract, NineteenMethodsWithTheirCounts) {
  // Expected parameter counts in table order: entry i belongs to kContractMethods[i].
  const int counts[] = {0, 7, 1, 1, 2, 1, 1, 2, 1, 1, 7, 7, 7, 7, 7, 7, 1, 2, 0};
  ASSERT_EQ(host::kContractMethodCount, 19);
  std::set<std::u16string> names;
  for (int i = 0; i < host::kContractMethodCount; ++i) {
    const host::ContractMethod& m = host::kContractMethods[i];
    EXPECT_EQ(m.paramCount, counts[i]) << i;
    // Both names of every method go into one set. 38 entries at the end shows that no name
    // repeats, either between methods or between the two languages.
    names.insert(m.englishName);
    names.insert(m.russianName);
    EXPECT_EQ(host::FindContractMethod(m.englishName), i);
    EXPECT_EQ(host::FindContractMethod(m.russianName), i);
  }
  EXPECT_EQ(names.size(), 38u) << "every name is distinct";
  EXPECT_EQ(host::FindContractMethod(u"ПолучитьНомерВерсии"), host::kGetVersion);
  // Lookup is case-sensitive, so the lower-case English name finds nothing and gives -1.
  EXPECT_EQ(host::FindContractMethod(u"getversion"), -1);
}

TEST(Contract, CardParametersAndDirections) {
  const host::ContractMethod& pay = host::kContractMethods[host::kPayByPaymentCard];
  EXPECT_EQ(std::u16string(pay.params[host::kCardAmount].name), u"amount");
  EXPECT_EQ(pay.params[host::kCardAmount].kind, host::ValueKind::Number);
  // The same index kCardRrn is InOut for payment but only In for the authorisation confirmation.
  EXPECT_EQ(pay.params[host::kCardRrn].direction, host::Direction::InOut);
  const host::ContractMethod& confirm = host::kContractMethods[host::kAuthConfirmationByPaymentCard];
  EXPECT_EQ(confirm.params[host::kCardRrn].direction, host::Direction::In);
  EXPECT_EQ(confirm.params[host::kCardAuthorizationCode].direction, host::Direction::In);
  EXPECT_EQ(confirm.params[host::kCardSlip].direction, host::Direction::Out);
  const host::ContractMethod& desc = host::kContractMethods[host::kGetDescription];
  EXPECT_EQ(desc.params[host::kDescInterfaceRevision].kind, host::ValueKind::Integer);
  EXPECT_EQ(std::u16string(desc.params[host::kDescDownloadUrl].name), u"getDownloadURL");
}

TEST(Contract, CutMarker) {
  // Without an argument the marker is "[cut]"; an argument replaces the word inside the brackets.
  EXPECT_EQ(host::CutMarker(), u"[cut]");
  EXPECT_EQ(host::CutMarker(u"отрезка"), u"[отрезка]");
}

// The bounds apply to the kopeck result, both ends inclusive. For example, 21474836.47 roubles is
// exactly INT32_MAX kopecks and passes, while one kopeck more is refused. Half a kopeck rounds
// toward plus infinity, so 0.005 gives 1 while 1.005, stored just below, gives 100.
TEST(Contract, AmountToKopecksWithinBounds) {
  constexpr long long kInt32Min = std::numeric_limits<int32_t>::min();
  constexpr long long kInt32Max = std::numeric_limits<int32_t>::max();
  constexpr long long kUInt32Max = std::numeric_limits<uint32_t>::max();
  constexpr long long kLLMin = std::numeric_limits<long long>::min();
  constexpr long long kLLMax = std::numeric_limits<long long>::max();
  const double inf = std::numeric_limits<double>::infinity();
  const std::optional<long long> none;
  struct Row {
    const char* name;
    double amount;
    long long min, max;
    std::optional<long long> expected;
  } rows[] = {
      {"zero", 0.0, 0, kUInt32Max, 0},
      {"one rouble", 1.0, 0, kUInt32Max, 100},
      {"half a rouble", 10.5, 0, kUInt32Max, 1050},
      {"0.29", 0.29, 0, kUInt32Max, 29},
      {"12.34", 12.34, 0, kUInt32Max, 1234},
      {"large", 123456.78, 0, kUInt32Max, 12345678},
      {"99.99", 99.99, 0, kUInt32Max, 9999},
      {"half a kopeck rounds up", 0.005, 0, kUInt32Max, 1},
      {"1.005 is 100.4999... in binary", 1.005, 0, kUInt32Max, 100},
      {"NaN", std::nan(""), kInt32Min, kInt32Max, none},
      {"plus infinity", inf, kLLMin, kLLMax, none},
      {"minus infinity", -inf, kLLMin, kLLMax, none},
      {"upper bound exactly", 21474836.47, kInt32Min, kInt32Max, kInt32Max},
      {"just past the upper bound", 21474836.48, kInt32Min, kInt32Max, none},
      {"lower bound exactly", -21474836.48, kInt32Min, kInt32Max, kInt32Min},
      {"just past the lower bound", -21474836.49, kInt32Min, kInt32Max, none},
      {"unsigned upper bound", 42949672.95, 0, kUInt32Max, kUInt32Max},
      {"just past the unsigned bound", 42949672.96, 0, kUInt32Max, none},
      {"negative refused by a zero floor", -1.0, 0, kUInt32Max, none},
      {"negative allowed", -12.34, kInt32Min, kInt32Max, -1234},
      {"1e20 past int32", 1e20, kInt32Min, kInt32Max, none},
      {"1e20 past long long", 1e20, kLLMin, kLLMax, none},
      {"-1e20 past long long", -1e20, kLLMin, kLLMax, none},
      {"2^63 kopecks is past long long", 0x1p63 / 100.0, kLLMin, kLLMax, none},
  };
  // Every row runs under its own trace name, so a failure points at the case.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(host::AmountToKopecks(r.amount, r.min, r.max), r.expected);
  }
}

// Every amount of a whole number of kopecks and a half, as a host passes it
// (the double nearest to its decimal text), gives the kopecks that 64-bit
// floating point gives: the product and the half added are each rounded to
// a double. Extended precision rounds about four in ten of them the other
// way (1.115 gives 111, 2.675 gives 267, -0.005 gives -1).
TEST(Contract, AmountToKopecksOfHalfKopecksAsIn64BitDoubles) {
  struct Row {
    long long units;
    // For the amounts units.005 to units.995: '1' where the kopecks round
    // up to units*100 + k + 1, '0' where they stay units*100 + k.
    const char* roundsUp;
  } rows[] = {
      {0, "1111111111111101111111111111011111111111111111111111111100111111111111111111111111111111111111111111"},
      {1, "0000111111111111111111111000111111111111111111111111111111111111111111111111111111111111111111111111"},
      {2, "1111111111111010101011111111111111111101010101111111111111111111111111111111111111111111111111111111"},
      {10, "1111111011111110011111111111111111111111111111111111111111111111111111111111111111111111111111111111"},
      {1234, "1111111111111111111110000111111111111111111111000011111111111111111111100001111111111111111111110000"},
      {21474836, "1101111111101111110101111110111111110111111010111111111111111111111111111111111111111111111111111111"},
      {42949672, "1110111111011111101111110111011111101111110111111011101111110111111011111101110111111011111101111111"},
  };
  constexpr long long kLLMax = std::numeric_limits<long long>::max();
  for (const Row& r : rows) {
    for (int k = 0; k < 100; ++k) {
      char text[40];
      // With units 1234 and k 7 this writes "1234.075". strtod then gives the double nearest that
      // text, as a host would pass it.
      std::snprintf(text, sizeof text, "%lld.%02d5", r.units, k);
      SCOPED_TRACE(text);
      const double amount = std::strtod(text, nullptr);
      // Adds one where roundsUp has '1' at position k. For example, units 1 and k 0 give "1.005",
      // whose flag is '0', so the result is 100, matching the earlier table.
      const long long expected = r.units * 100 + k + (r.roundsUp[k] == '1' ? 1 : 0);
      EXPECT_EQ(host::AmountToKopecks(amount, 0, kLLMax), expected);
    }
  }
  // A negative half kopeck: 0 kopecks, not -1.
  EXPECT_EQ(host::AmountToKopecks(-0.005, -kLLMax, kLLMax), 0);
}

}  // namespace
