// Helper program of the journal tests: stores <count> payments in the
// journal of <device folder> and writes the numbers it got, one a line, to
// <output file>. Several of these run at once against one journal file.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "oper_journal.h"
#include "platform.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: journal_writer <device folder> <count> <output file>\n");
    return 2;
  }
  try {
    emulator::TOperJournal journal(emulator::FromUtf8(argv[1]));
    std::ofstream out(argv[3]);
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
      std::int32_t id = 0;
      journal.AddOperation(100 + i, emulator::kOperPayment, L"4111111111111111", id);
      out << id << "\n";
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "journal_writer: %s\n", error.what());
    return 1;
  }
}
