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
//   journal_writer <device folder> hold <whole|append> <ready file> <release file>
//     holds today's text journal locked, as another program may: the whole
//     file, or only the byte every appender locks (on POSIX both are the
//     file's one lock), taking it as soon as no appender holds it (a minute
//     at most); creates <ready file> once it holds the lock and lets
//     go once <release file> exists, or after a minute at most.
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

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

bool Exists(const char* file) { return std::filesystem::exists(std::filesystem::u8path(file)); }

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
  } while (!Exists(stop.c_str()));
  return 0;
}

int WriteBlocks(const std::u16string& folder, int writer, int count, const char* go) {
  while (go && !Exists(go))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < count; ++i) {
    emulator::WriteTextJournal(folder, true, emulator::testing::BlockOfWriter(writer, i),
                               emulator::testing::BlocksDay(), emulator::testing::BlocksFormat());
  }
  return 0;
}

int Hold(const std::u16string& folder, const std::string& what, const char* ready, const char* release) {
  const std::u16string path = emulator::TextJournalFileName(folder, emulator::LocalNow());
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
#if defined(_WIN32)
  const HANDLE file = CreateFileW(emulator::platform::AsWide(path), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  // Every byte there can be, or the one byte 0x7FFFFFFF00000000; taken as
  // soon as no appender holds it (cashiers may be paying), within a minute.
  auto lock = [&] {
    return what == "whole" ? LockFile(file, 0, 0, MAXDWORD, MAXDWORD) : LockFile(file, 0, 0x7FFFFFFF, 1, 0);
  };
  const auto lockBy = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  bool locked = lock();
  while (!locked && GetLastError() == ERROR_LOCK_VIOLATION && std::chrono::steady_clock::now() < lockBy) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    locked = lock();
  }
#else
  const int file = ::open(host::ToUtf8(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (file < 0) return 1;
  static_cast<void>(what);  // a POSIX file has the one lock
  const bool locked = ::flock(file, LOCK_EX) == 0;
#endif
  if (locked) {
    std::ofstream(std::filesystem::u8path(ready)) << "held\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!Exists(release) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Closing the file lets the lock go.
#if defined(_WIN32)
  CloseHandle(file);
#else
  ::close(file);
#endif
  return locked ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool settle = argc == 5 && std::string(argv[2]) == "settle";
  const bool blocks = argc >= 5 && argc <= 6 && std::string(argv[2]) == "blocks";
  const bool hold = argc == 6 && std::string(argv[2]) == "hold";
  if ((argc < 4 || argc > 5) && !blocks && !hold) {
    std::fprintf(stderr,
                 "usage: journal_writer <device folder> <count> <output file> [<first amount>]\n"
                 "       journal_writer <device folder> settle <output file> <stop file>\n"
                 "       journal_writer <device folder> blocks <writer> <count> [<go file>]\n"
                 "       journal_writer <device folder> hold <whole|append> <ready file> <release file>\n");
    return 2;
  }
  try {
    if (hold) return Hold(host::FromUtf8(argv[1]), argv[3], argv[4], argv[5]);
    if (blocks)
      return WriteBlocks(host::FromUtf8(argv[1]), std::atoi(argv[3]), std::atoi(argv[4]), argc == 6 ? argv[5] : nullptr);
    emulator::TOperJournal journal(host::FromUtf8(argv[1]));
    return settle ? Settle(journal, argv[3], argv[4]) : Pay(journal, std::atoi(argv[2]), argv[3], argc == 5 ? std::atoi(argv[4]) : 100);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "journal_writer: %s\n", error.what());
    return 1;
  }
}
