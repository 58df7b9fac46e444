// Helper program of the journal tests; several of these run at once against
// one journal file.
//   journal_writer <device folder> <count> <output file> [<first amount>]
//     stores <count> payments of <first amount> (100 when not given), one
//     kopeck more each time, and writes the numbers
//     it got, one a line, to <output file>; then creates <output file>.done.
//   journal_writer <device folder> settle <output file> <stop file>
//     settles as the emulator does (report and deletion in one transaction)
//     until <stop file> exists (at least once), and writes the amount of every reported row,
//     one a line, to <output file>.
//   journal_writer <device folder> blocks <writer> <count> [<go file>]
//     writes blocks 0 to <count> - 1 of writer <writer> (text_journal_blocks.h)
//     to the text journal, one after another; with a go file, once that
//     file exists.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "oper_journal.h"
#include "platform.h"
#include "text_journal_blocks.h"

namespace {

int Pay(emulator::TOperJournal& journal, int count, const std::string& output, int firstAmount) {
  {
    std::ofstream out(output);
    for (int i = 0; i < count; ++i) {
      std::int32_t id = 0;
      journal.AddOperation(firstAmount + i, emulator::kOperPayment, u"4111111111111111", id);
      out << id << "\n";
    }
  }
  std::ofstream(output + ".done") << "done\n";
  return 0;
}

int Settle(emulator::TOperJournal& journal, const std::string& output, const std::string& stop) {
  std::ofstream out(output);
  // At least one settlement, also when the payments were all stored first.
  do {
    if (journal.BeginReport(true)) {
      std::int32_t id = 0, amount = 0, type = 0;
      std::u16string card;
      emulator::DateTimeParts date;
      std::string reported;
      while (journal.GetRecord(id, amount, type, card, date)) reported += std::to_string(amount) + "\n";
      journal.ClearReported();
      journal.EndReport();
      out << reported << std::flush;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (!std::filesystem::exists(std::filesystem::u8path(stop)));
  return 0;
}

int WriteBlocks(const std::u16string& folder, int writer, int count, const char* go) {
  while (go && !std::filesystem::exists(std::filesystem::u8path(go)))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < count; ++i) {
    emulator::WriteTextJournal(folder, true, emulator::testing::BlockOfWriter(writer, i),
                               emulator::testing::BlocksDay(), emulator::testing::BlocksFormat());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool settle = argc == 5 && std::string(argv[2]) == "settle";
  const bool blocks = argc >= 5 && argc <= 6 && std::string(argv[2]) == "blocks";
  if ((argc < 4 || argc > 5) && !blocks) {
    std::fprintf(stderr,
                 "usage: journal_writer <device folder> <count> <output file> [<first amount>]\n"
                 "       journal_writer <device folder> settle <output file> <stop file>\n"
                 "       journal_writer <device folder> blocks <writer> <count> [<go file>]\n");
    return 2;
  }
  try {
    if (blocks)
      return WriteBlocks(host::FromUtf8(argv[1]), std::atoi(argv[3]), std::atoi(argv[4]), argc == 6 ? argv[5] : nullptr);
    emulator::TOperJournal journal(host::FromUtf8(argv[1]));
    return settle ? Settle(journal, argv[3], argv[4]) : Pay(journal, std::atoi(argv[2]), argv[3], argc == 5 ? std::atoi(argv[4]) : 100);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "journal_writer: %s\n", error.what());
    return 1;
  }
}
