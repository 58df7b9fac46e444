#include "acquiring_contract.h"

#include <gtest/gtest.h>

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

TEST(Contract, CutMarkerAndKopecks) {
  EXPECT_EQ(host::CutMarker(), u"[cut]");
  EXPECT_EQ(host::CutMarker(u"отрезка"), u"[отрезка]");
  struct Row {
    double amount;
    long long kopecks;
  } rows[] = {{0.0, 0}, {1.0, 100}, {10.5, 1050}, {0.29, 29}, {123456.78, 12345678}, {99.99, 9999}};
  for (const Row& r : rows) EXPECT_EQ(host::AmountToKopecks(r.amount), r.kopecks) << r.amount;
}

}  // namespace
