// The kit's answer block on its own: where an answer may lie, that the
// block reads as zeros again after each call, that its pages stay out of
// swap or count as touched when the kernel no longer reports them, as the
// machine's limit on locked memory allows, and that a large answer's pages
// are given back; and the operation kept from the head of an answer.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "answer_block.h"
#include "kept_operation.h"
#include "slip_format.h"

namespace mpos {
namespace {

TEST(AnswerBlock, WhereAnAnswerMayLie) {
  alignas(8) static char16_t block[kAnswerBlockUnits];
  static char16_t elsewhere[4];
  const char16_t* end = block + kAnswerBlockUnits;
  struct Row {
    const char* name;
    const char16_t* pointer;
    long long length;
    bool malformed;
    size_t read;
  } rows[] = {
      {"at the start", block, 20, false, 20},
      {"fills the block", block, static_cast<long long>(kAnswerBlockUnits), false, kAnswerBlockUnits},
      {"one past the block", block, static_cast<long long>(kAnswerBlockUnits) + 1, true, 0},
      {"600000 units", block, 600000, true, 0},
      {"moved inside, ends inside", end - 100, 100, false, 100},
      {"moved inside, runs past", end - 100, 101, true, 0},
      {"at the very end", end, 1, true, 0},
      {"no length", block, 0, false, 0},
      {"negative length", block, -4, false, 0},
      {"no pointer", nullptr, 10, false, 0},
      {"the kit's own memory", elsewhere, 3, false, 3},
      // No answer is longer than the block, wherever it lies: such a
      // length is refused before anything is read or allocated.
      {"the kit's own memory, as long as a block", elsewhere, static_cast<long long>(kAnswerBlockUnits), false,
       kAnswerBlockUnits},
      {"the kit's own memory, longer than a block", elsewhere, static_cast<long long>(kAnswerBlockUnits) + 1,
       true, 0},
      {"the kit's own memory, 2000000000 units", elsewhere, 2000000000, true, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const AnswerSpan span = LocateAnswer(block, r.pointer, r.length);
    EXPECT_EQ(span.malformed, r.malformed);
    EXPECT_EQ(span.length, r.read);
    if (r.read != 0) {
      EXPECT_EQ(span.text, r.pointer);
    }
  }
}

TEST(AnswerBlock, ReadsAsZerosAgainAfterEachCall) {
  AnswerBlock answers;
  char16_t* units = answers.Acquire();
  ASSERT_NE(units, nullptr);
  static const char16_t zeros[kAnswerBlockUnits] = {};
  EXPECT_EQ(std::memcmp(units, zeros, kAnswerBlockBytes), 0);
  std::memset(units, 0x41, kAnswerBlockBytes);  // an answer filling every page
  answers.Reset();
  EXPECT_EQ(answers.Acquire(), units) << "the one block serves every call";
  EXPECT_EQ(std::memcmp(units, zeros, kAnswerBlockBytes), 0) << "nothing of the last answer is left";
}

// A line the kernel shows for the mapping that holds address, from
// /proc/self/smaps, after its key ("VmFlags:" gives " lo" for locked, " lf"
// for locked as pages are touched; "Locked:" the kB of it locked in memory).
std::string MappingLine(const void* address, const std::string& key) {
  std::ifstream smaps("/proc/self/smaps");
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2) inside = start <= at && at < end;
    if (inside && line.rfind(key, 0) == 0) return line.substr(key.size()) + " ";
  }
  return "";
}

bool Resident(const void* page) {
  unsigned char state = 0;
  return mincore(const_cast<void*>(page), 1, &state) == 0 && (state & 1) != 0;
}

// How many pages of the block the kernel reports resident.
size_t ResidentPages(const void* block) {
  std::vector<unsigned char> states(kAnswerBlockBytes / static_cast<size_t>(sysconf(_SC_PAGESIZE)));
  if (mincore(const_cast<void*>(block), kAnswerBlockBytes, states.data()) != 0) return SIZE_MAX;
  size_t count = 0;
  for (unsigned char state : states) count += state & 1;
  return count;
}

// Takes the right to lock memory from this process and allows it no locked
// memory at all: a system that refuses to lock the block.
void RefuseLocking() {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) == 0) {
    data[0].effective &= ~(1u << CAP_IPC_LOCK);
    syscall(SYS_capset, &header, data);
  }
  const struct rlimit none = {0, 0};
  setrlimit(RLIMIT_MEMLOCK, &none);
}

// Whether this process may lock a block's worth of memory as it is touched,
// as its limit on locked memory (`ulimit -l`) and its rights stand: the
// kernel's own answer for a mapping of that size, given back at once.
bool LockGranted() {
  void* probe = mmap(nullptr, kAnswerBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  const bool granted = mlock2(probe, kAnswerBlockBytes, MLOCK_ONFAULT) == 0;
  munmap(probe, kAnswerBlockBytes);
  return granted;
}

// The two ways a system may take the block: as this machine's limit on
// locked memory allows (locked where it grants the lock; refused under
// `ulimit -l` 0 or 64 for an ordinary user), and with the lock refused
// outright. Each case runs in a process of its own: locking is the
// process's business.
struct LockCase {
  const char* name;
  bool refuse;
};
const LockCase kLockCases[] = {{"as this machine's limit allows", false}, {"locking refused", true}};

// Acquires a block as the case has it and checks that it is locked exactly
// when the system grants the lock (exit 3), with the kernel's flags to match
// (exit 4), and that untouched pages stay out of memory (exit 5).
char16_t* AcquireAsGranted(const LockCase& c, AnswerBlock& answers, bool* granted) {
  if (c.refuse) RefuseLocking();
  *granted = LockGranted();
  if (c.refuse && *granted) std::exit(11);
  char16_t* units = answers.Acquire();
  if (units == nullptr) std::exit(2);
  if (answers.locked() != *granted) std::exit(3);
  const std::string flags = MappingLine(units, "VmFlags:");
  const bool lockedFlags = flags.find(" lo ") != std::string::npos && flags.find(" lf ") != std::string::npos;
  if (lockedFlags != *granted) std::exit(4);
  if (ResidentPages(units) != 0) std::exit(5);
  return units;
}

TEST(AnswerBlock, PagesStayOutOfSwapOrCountAsTouched) {
  // Locked, a page the kit touched cannot go to swap. Refused the lock, a
  // page once touched is zeroed by every Reset even when the kernel no
  // longer reports it resident (as after it went to swap and left the swap
  // cache; given up here, which the kernel allows on an unlocked page).
  const size_t pageBytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t page = pageBytes / sizeof(char16_t);
  const size_t lastKept = (kAnswerKeptBytes + pageBytes - 1) / pageBytes - 1;
  for (const LockCase& c : kLockCases) {
    SCOPED_TRACE(c.name);
    if (!c.refuse) std::printf("[   NOTE   ] this machine %s the lock\n", LockGranted() ? "grants" : "refuses");
    EXPECT_EXIT(
        {
          AnswerBlock answers;
          bool granted = false;
          char16_t* units = AcquireAsGranted(c, answers, &granted);
          // An ordinary answer: its page stays, zeroed (and locked, where
          // the lock is granted); the pages still untouched stay out.
          units[lastKept * page] = u'A';
          answers.Reset();
          if (!Resident(units + lastKept * page) || units[lastKept * page] != 0) std::exit(6);
          if (ResidentPages(units) != 1) std::exit(7);
          if (granted && std::atoi(MappingLine(units, "Locked:").c_str()) * 1024 != static_cast<int>(pageBytes))
            std::exit(12);
          if (!granted) {
            // The kernel now reports the page absent; Reset zeroes it all
            // the same, which brings it back.
            if (madvise(units + lastKept * page, pageBytes, MADV_DONTNEED) != 0) std::exit(8);
            if (Resident(units + lastKept * page)) std::exit(9);
            answers.Reset();
            if (!Resident(units + lastKept * page)) std::exit(10);
          }
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST(AnswerBlock, ALargeAnswerIsGivenBack) {
  // After an answer filling the block, its pages are zeroed and given back:
  // the next calls zero (and keep locked) only the pages they touch, and
  // the block is still locked as it is touched where the lock is granted.
  const size_t pageBytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t page = pageBytes / sizeof(char16_t);
  const size_t kept = (kAnswerKeptBytes + pageBytes - 1) / pageBytes;
  for (const LockCase& c : kLockCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          AnswerBlock answers;
          bool granted = false;
          char16_t* units = AcquireAsGranted(c, answers, &granted);
          // Ordinary answers, one filling the kept head: its pages stay.
          std::fill(units, units + kept * page, u'A');
          answers.Reset();
          if (ResidentPages(units) != kept) std::exit(6);
          // One large answer, then the block holds nothing, locks nothing.
          std::fill(units, units + kAnswerBlockUnits, u'B');
          answers.Reset();
          if (ResidentPages(units) != 0) std::exit(7);
          if (std::atoi(MappingLine(units, "Locked:").c_str()) != 0) std::exit(8);
          // Nothing is counted as touched any more: a call that writes
          // nothing brings no page back.
          answers.Reset();
          if (ResidentPages(units) != 0) std::exit(9);
          // An ordinary answer after it costs its own page only, locked
          // again where the lock is granted.
          if (answers.Acquire() != units || answers.locked() != granted) std::exit(10);
          units[5] = u'C';
          answers.Reset();
          if (ResidentPages(units) != 1 || !Resident(units)) std::exit(11);
          const int lockedBytes = std::atoi(MappingLine(units, "Locked:").c_str()) * 1024;
          if (lockedBytes != (granted ? static_cast<int>(pageBytes) : 0)) std::exit(12);
          // And the block reads as zeros throughout.
          for (size_t i = 0; i < kAnswerBlockUnits; ++i)
            if (units[i] != 0) std::exit(13);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST(KeptOperation, KeepsTheHeadOfAnAnswer) {
  const std::u16string longRrn(100000, u'7');
  struct Case {
    const char* name;
    std::u16string answer;
    bool kept;
    std::u16string receipt, code, rrn, card;
  } cases[] = {
      {"a whole answer", u"d;t;000017;A1B2C3;202612130017;**** 4242;VISA;o;s;f;;0;H1;H2", true, u"000017",
       u"A1B2C3", u"202612130017", u"**** 4242"},
      {"eleven fields, the last empty", u"d;t;r;a;n;c;l;o;s;f;", true, u"r", u"a", u"n", u"c"},
      {"empty fields", u";;;;;;;;;;", true, u"", u"", u"", u""},
      {"a long transaction number", u"d;t;r;a;" + longRrn + u";c;l;o;s;f;;0", true, u"r", u"a", longRrn, u"c"},
      {"ten fields: not an answer", u"d;t;r;a;n;c;l;o;s;f", false, u"", u"", u"", u""},
      {"empty", u"", false, u"", u"", u"", u""},
  };
  KeptOperation operation;
  ASSERT_TRUE(operation.Reserve());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(operation.Keep(u"0;1;2;3;4;5;6;7;8;9;10"));  // an earlier operation
    EXPECT_EQ(operation.Keep(c.answer), c.kept);
    EXPECT_EQ(operation.empty(), !c.kept);
    EXPECT_EQ(operation.Field(kFieldReceipt), c.receipt);
    EXPECT_EQ(operation.Field(kFieldAuthorizationCode), c.code);
    EXPECT_EQ(operation.Field(kFieldTransaction), c.rrn);
    EXPECT_EQ(operation.Field(kFieldCardNumber), c.card);
  }
  // The head only: a field past the first eleven is no field of it.
  ASSERT_TRUE(operation.Keep(u"0;1;2;3;4;5;6;7;8;9;10;11"));
  EXPECT_EQ(operation.Field(10), u"10");
  EXPECT_EQ(operation.Field(11), u"");
  operation.Clear();
  EXPECT_TRUE(operation.empty());
  EXPECT_EQ(operation.Field(kFieldTransaction), u"");
}

TEST(SlipBounds, HugeWidthsAndCountsStopAtTheBound) {
  const AnswerFields fields = SplitAnswer(u"d;t;r;a;n;c;l;o;s;f;;0;H1;H2;H3;H4;H5");
  struct Row {
    const char* name;
    int width;
    int copies;
    size_t lineWidth;
  } rows[] = {{"width 2000000000", 2000000000, 1, kMaxSlipWidth}, {"2000000000 copies", 40, 2000000000, 40},
              {"both", 2000000000, 2000000000, kMaxSlipWidth}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::u16string copy = FormatSlip(fields, r.width);
    EXPECT_EQ(copy.find(u"\r\n"), r.lineWidth);
    const std::u16string slip = CopiesText(copy, r.copies, u"cut");
    EXPECT_LE(slip.size(), kMaxSlipUnits);
    EXPECT_GT(slip.size() + copy.size() + 9, r.copies > 1 ? kMaxSlipUnits : copy.size());
    EXPECT_EQ(slip.compare(slip.size() - copy.size(), copy.size(), copy), 0) << "whole copies only";
    const std::u16string report = SettlementCopies(copy, r.copies, u"cut");
    EXPECT_LE(report.size(), kMaxSlipUnits);
  }
  // Extra lines past the bound are left out, whatever their number.
  std::u16string many = u"d;t;r;a;n;c;l;o;s;f;;0;H1;H2;H3;H4;H5";
  for (int i = 0; i < 4000; ++i) many += u";Label:value";
  const std::u16string copy = FormatSlip(SplitAnswer(many), kMaxSlipWidth);
  EXPECT_LE(copy.size(), kMaxSlipUnits);
  EXPECT_GT(copy.size(), kMaxSlipUnits - kMaxSlipWidth - 2);
}

}  // namespace
}  // namespace mpos
