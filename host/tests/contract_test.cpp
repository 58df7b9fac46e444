#include "acquiring_contract.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>

namespace {

TEST(Contract, NineteenMethodsWithTheirCounts) {
  const int counts[] = {0, 7, 1, 1, 2, 1, 1, 2, 1, 1, 7, 7, 7, 7, 7, 7, 1, 2, 0};
  ASSERT_EQ(host::kContractMethodCount, 19);
  std::set<std::u16string> names;
  for (int i = 0; i < host::kContractMethodCount; ++i) {
    const host::ContractMethod& m = host::kContractMethods[i];
    EXPECT_EQ(m.paramCount, counts[i]) << i;
    names.insert(m.englishName);
    names.insert(m.russianName);
    EXPECT_EQ(host::FindContractMethod(m.englishName), i);
    EXPECT_EQ(host::FindContractMethod(m.russianName), i);
  }
  EXPECT_EQ(names.size(), 38u) << "every name is distinct";
  EXPECT_EQ(host::FindContractMethod(u"ПолучитьНомерВерсии"), host::kGetVersion);
  EXPECT_EQ(host::FindContractMethod(u"getversion"), -1);
}

TEST(Contract, CardParametersAndDirections) {
  const host::ContractMethod& pay = host::kContractMethods[host::kPayByPaymentCard];
  EXPECT_EQ(std::u16string(pay.params[host::kCardAmount].name), u"amount");
  EXPECT_EQ(pay.params[host::kCardAmount].kind, host::ValueKind::Number);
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
  EXPECT_EQ(host::CutMarker(), u"[cut]");
  EXPECT_EQ(host::CutMarker(u"отрезка"), u"[отрезка]");
}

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
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(host::AmountToKopecks(r.amount, r.min, r.max), r.expected);
  }
}

}  // namespace
