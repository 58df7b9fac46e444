// TDriver natively, with its journals in a folder of this test: numbering,
// cancellation, reversal and settlement through the handlers the add-in
// object calls. (Approval always answers yes outside Windows.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "class_registry.h"
#include "driver.h"
#include "ole_args.h"
#include "slip_layout.h"
#include "sqlite_db.h"
#include "text_journal.h"

namespace emulator {
namespace {

using testing::CardArgs;
using testing::ParamArray;
using testing::TextOf;

class NativeDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("emulator_driver_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    setenv("EMULATOR_DATA_ROOT", root_.c_str(), 1);
    driver_ = MakeDriver<TDriver>();
  }
  void TearDown() override {
    driver_.reset();
    std::filesystem::remove_all(root_);
  }

  OleValue Call(const std::u16string& name, ParamArray& p) {
    OleValue result;
    const int32_t i = driver_->GetMethodNum(name);
    EXPECT_GE(i, 0);
    EXPECT_EQ(driver_->GetMethod(i).DriverMethod(result.put(), p.get()), 0);
    return result;
  }
  std::string Pay(double amount) {
    ParamArray p(CardArgs(u"4276123456789012", amount));
    EXPECT_TRUE(VariantToBool(Call(u"PayByPaymentCard", p).get()));
    return TextOf(p.at(4));
  }
  void Open() {
    ParamArray p({OleValue()});
    ASSERT_TRUE(VariantToBool(Call(u"Open", p).get()));
  }

  std::filesystem::path root_;
  std::unique_ptr<TBaseDriver> driver_;
};

TEST_F(NativeDriver, NumbersReversesAndSettles) {
  ParamArray closed(CardArgs(u"4276123456789012", 1));
  EXPECT_THROW(Call(u"PayByPaymentCard", closed), DriverError);
  Open();
  EXPECT_EQ(Pay(100), "000000000001");
  EXPECT_EQ(Pay(200), "000000000002");
  ParamArray reversal({OleValue::Text(u"0")});
  EXPECT_TRUE(VariantToBool(Call(u"АварийнаяОтменаОперации", reversal).get()));
  EXPECT_EQ(Pay(50), "000000000002");
  ParamArray cancel(CardArgs(u"", 50, u"", u"000000000002", u""));
  EXPECT_TRUE(VariantToBool(Call(u"CancelPaymentByPaymentCard", cancel).get()));
  ParamArray settle({OleValue::Text(u"0"), OleValue()});
  EXPECT_TRUE(VariantToBool(Call(u"ИтогиДняПоКартам", settle).get()));
  const std::string report = TextOf(settle.at(1));
  EXPECT_NE(report.find("ИТОГ:            100 Руб"), std::string::npos) << report;
  EXPECT_EQ(Pay(1), "000000000001");
  EXPECT_TRUE(std::filesystem::exists(root_ / "a_emulpos83" / "OperJournal" / "journal.db3"));
  EXPECT_TRUE(std::filesystem::exists(root_ / "a_emulpos83" / "OperationsJournal"));
}

// A refused amount makes no operation: no number is written back. The
// payment's receipt number, RRN and code start empty; the refund's receipt
// number and RRN are the host's own and come back as it passed them.
TEST_F(NativeDriver, AnAmountBeyondTheJournalIsRefused) {
  Open();
  struct Row {
    const char* name;
    const char16_t* method;
    const char* recNum;
    const char* rrn;
  } rows[] = {
      {"payment", u"PayByPaymentCard", "", ""},
      {"refund", u"ReturnPaymantByPaymantCard", "000007", "000000000007"},
      {"pre-authorisation", u"AuthorizePreSales", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ParamArray p(CardArgs(u"4276123456789012", 30000000.0, u"000007", u"000000000007", u"000007"));
    EXPECT_FALSE(VariantToBool(Call(r.method, p).get()));
    EXPECT_EQ(driver_->LastResultCode(), 1004);
    EXPECT_EQ(TextOf(p.at(3)), r.recNum);
    EXPECT_EQ(TextOf(p.at(4)), r.rrn);
    EXPECT_EQ(TextOf(p.at(5)), "");
    const std::string slip = TextOf(p.at(6));
    EXPECT_NE(slip.find("ОТКЛОНЕНО"), std::string::npos) << slip;
    EXPECT_EQ(slip.find("RRN:"), std::string::npos) << slip;
  }
  EXPECT_EQ(Pay(1), "000000000001");
}

// The text journal's file of today taken by a folder: a storing operation
// fails and stores nothing; a cancellation, an emergency reversal and a
// settlement fail and delete nothing.
TEST_F(NativeDriver, WhatTheTextJournalCannotRecordDoesNotHappen) {
  Open();
  EXPECT_EQ(Pay(100), "000000000001");
  const std::filesystem::path journal(host::ToUtf8(TextJournalFileName(
      host::FromUtf8((root_ / "a_emulpos83").string()), LocalNow())));
  std::filesystem::remove(journal);
  std::filesystem::create_directory(journal);
  for (const char16_t* method : {u"PayByPaymentCard", u"ReturnPaymantByPaymantCard", u"AuthorizePreSales"}) {
    SCOPED_TRACE(host::ToUtf8(method));
    ParamArray p(CardArgs(u"4276123456789012", 50));
    EXPECT_ANY_THROW(Call(method, p));
  }
  ParamArray cancel(CardArgs(u"", 100, u"", u"000000000001", u""));
  EXPECT_ANY_THROW(Call(u"CancelPaymentByPaymentCard", cancel));
  ParamArray reversal({OleValue::Text(u"0")});
  EXPECT_ANY_THROW(Call(u"АварийнаяОтменаОперации", reversal));
  ParamArray settle({OleValue::Text(u"0"), OleValue()});
  EXPECT_ANY_THROW(Call(u"ИтогиДняПоКартам", settle));
  std::filesystem::remove(journal);
  EXPECT_EQ(Pay(7), "000000000002");
  ParamArray again({OleValue::Text(u"0"), OleValue()});
  EXPECT_TRUE(VariantToBool(Call(u"ИтогиДняПоКартам", again).get()));
  EXPECT_NE(TextOf(again.at(1)).find("ИТОГ:            107 Руб"), std::string::npos) << TextOf(again.at(1));
}

// A journal longer than one report can print at the widest line: the
// settlement reports and deletes the leading rows, the next one the rest.
TEST_F(NativeDriver, ASettlementDeletesOnlyTheRowsItsReportPrinted) {
  ParamArray lineLen({OleValue::Text(u"LineLen"), OleValue::Int(200000000)});
  Call(u"SetParameter", lineLen);
  Open();
  constexpr int kRows = 1500;
  {
    sqlite::Database db((root_ / "a_emulpos83" / "OperJournal" / "journal.db3").string());
    db.Exec("BEGIN");
    for (int i = 0; i < kRows; ++i)
      db.Prepare("Insert into journal(OPER,EDATE,CARD,AMOUNT) values (0,'20260101120000','',100)").Step();
    db.Exec("COMMIT");
  }
  auto reported = [](const std::string& report) {
    size_t rows = 0;
    for (size_t at = 0; (at = report.find("ОПЛАТА", at)) != std::string::npos; at += 1) ++rows;
    return rows;
  };
  ParamArray first({OleValue::Text(u"0"), OleValue()});
  EXPECT_TRUE(VariantToBool(Call(u"ИтогиДняПоКартам", first).get()));
  const std::string report = TextOf(first.at(1));
  EXPECT_LE(host::FromUtf8(report).size(), kMaxSlipUnits);
  const size_t printed = reported(report);
  ASSERT_GT(printed, 0u);
  ASSERT_LT(printed, static_cast<size_t>(kRows));
  // The rows left out are still there, numbered after the printed ones.
  EXPECT_EQ(Pay(1), "00000000" + std::to_string(kRows + 1));
  ParamArray second({OleValue::Text(u"0"), OleValue()});
  EXPECT_TRUE(VariantToBool(Call(u"ИтогиДняПоКартам", second).get()));
  EXPECT_EQ(reported(TextOf(second.at(1))), kRows + 1 - printed);
  EXPECT_EQ(Pay(1), "000000000001");
}

}  // namespace
}  // namespace emulator
