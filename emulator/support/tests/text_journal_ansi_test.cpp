// The text journal file in the ANSI code page of a Russian system
// (Windows-1251): run with the Russian locale (thread locale 0x419).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform.h"
#include "slip_lines.h"
#include "test_folder.h"
#include "text_journal.h"

namespace emulator {
namespace {

namespace fs = std::filesystem;

// Converts UTF-16 text to Windows-1251 bytes in two calls: the first, with no buffer, returns the
// byte count, and the second fills a string of that size. Passing text.size() means no terminating
// null is counted.
std::string Cp1251(const std::u16string& text) {
  const int size = WideCharToMultiByte(1251, 0, platform::AsWide(text), static_cast<int>(text.size()), nullptr,
                                       0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(1251, 0, platform::AsWide(text), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

TEST(TextJournalAnsi, RussianSystemWritesWindows1251At43Columns) {
  // The expected bytes below assume code page 1251, so the test stops here rather than failing
  // byte by byte on another system.
  ASSERT_EQ(GetACP(), 1251u) << "run this test with LC_ALL=ru_RU.UTF-8";
  const LocaleFormat format = SystemLocaleFormat();
  EXPECT_EQ(format.decimalSeparator, u',');

  testing::TestFolder folder;
  TextJournalEntry entry;
  entry.operationName = u"ОПЛАТА";
  entry.resultCode = 4003;
  entry.amount = 105000;  // 10,5 roubles
  entry.errorText = u"Операция не была одобрена";
  DateTimeParts when{2024, 5, 17, 14, 30, 5};
  WriteTextJournal(folder.wide(), true, entry, when, format);

  std::ifstream in(folder.path() / "OperationsJournal" / "Journal_2024.05.17.txt", std::ios::binary);
  std::ostringstream read;
  read << in.rdbuf();
  const std::string bytes = read.str();

  // The date goes through Cp1251 too, because its text depends on the format; its length sets the
  // padding, 43 - 5 for "Дата:" - date.size().
  const std::string date = Cp1251(FormatSlipDateTime(when, format));
  // Each labelled line pads label and value to 43 bytes. For example, "Сумма:" is 6 bytes and
  // "10,5 Руб" is 8, so it gets 29 blanks.
  const std::string expected =
      std::string(43, '-') + "\r\n" +
      std::string(18, ' ') + "\xCE\xCF\xCB\xC0\xD2\xC0" + std::string(19, ' ') + "\r\n" +  // ОПЛАТА
      "\xC4\xE0\xF2\xE0:" + std::string(43 - 5 - date.size(), ' ') + date + "\r\n" +      // Дата:
      "\xD1\xF3\xEC\xEC\xE0:" + std::string(43 - 6 - 8, ' ') + "10,5 \xD0\xF3\xE1\r\n" +  // Сумма: 10,5 Руб
      "\xCA\xE0\xF0\xF2\xE0:" + std::string(37, ' ') + "\r\n" +                          // Карта:
      "RRN:" + std::string(39, ' ') + "\r\n" +
      Cp1251(u"Номер чека:") + std::string(32, ' ') + "\r\n" +
      Cp1251(u"Код авторизации:") + std::string(27, ' ') + "\r\n" +
      Cp1251(u"Код ошибки:") + std::string(28, ' ') + "4003\r\n" +
      Cp1251(u"Операция не была одобрена") + "\r\n";
  EXPECT_EQ(bytes, expected);
  // One byte per character: every line but the error text is 43 bytes.
  std::size_t start = 0;
  // Nine lines are checked: the rule, the title and seven labelled lines. The tenth line, the
  // error text, is not held to 43.
  for (int line = 0; line < 9; ++line) {
    const std::size_t end = bytes.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(end - start, 43u) << "line " << line;
    // Moves past the CR LF to the next line.
    start = end + 2;
  }
}

}  // namespace
}  // namespace emulator
