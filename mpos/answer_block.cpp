// The kit's answer block (see answer_block.h).
#include "answer_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace mpos {

AnswerBlock::~AnswerBlock() {
  if (units_ != nullptr) munmap(units_, kAnswerBlockBytes);
}

namespace {

size_t PageBytes() {
  static const size_t bytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return bytes;
}

}  // namespace

char16_t* AnswerBlock::Acquire() {
  if (units_ == nullptr) {
    void* map = mmap(nullptr, kAnswerBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    units_ = static_cast<char16_t*>(map);
    const size_t pages = (kAnswerBlockBytes + PageBytes() - 1) / PageBytes();
    resident_.assign(pages, 0);
    touched_.assign(pages, 0);
    // Pages locked as they are touched never go to swap: the kernel's
    // answer on which pages are resident stays the whole truth, and an
    // answer never lies in swap. Locking only what is touched costs the
    // pages a kit writes, not the whole block. A system that refuses the
    // lock (its limit on locked memory) leaves the block unlocked; Reset
    // then relies on the pages it counts as touched.
    locked_ = mlock2(units_, kAnswerBlockBytes, MLOCK_ONFAULT) == 0;
  }
  return units_;
}

void AnswerBlock::Reset() {
  if (units_ == nullptr) return;
  // Pages never touched are not resident and read as zeros; those the kit
  // (or reading its answer) touched are zeroed in place. This costs the
  // touched pages only and, after an ordinary answer, no mapping change
  // (whose flush of every CPU's address cache costs more than the
  // payment). A page once found resident
  // counts as touched until the block gives it back: should it have gone
  // to swap (an unlocked block) and left the swap cache, the kernel reports
  // it absent, yet it holds an earlier answer. Zeroing it brings it back.
  // Should the kernel not say which pages are resident, the block is given
  // up whole.
  unsigned char* bytes = reinterpret_cast<unsigned char*>(units_);
  if (mincore(units_, kAnswerBlockBytes, resident_.data()) != 0) {
    GiveUp();
    return;
  }
  const size_t kept = (kAnswerKeptBytes + PageBytes() - 1) / PageBytes();
  bool pastKept = false;
  for (size_t page = 0; page < resident_.size(); ++page) {
    touched_[page] |= resident_[page] & 1;
    if (!touched_[page]) continue;
    std::memset(bytes + page * PageBytes(), 0, PageBytes());
    pastKept |= page >= kept;
  }
  // A large answer: its pages, zeroed, go back to the system, so that the
  // calls after it zero only what they touch themselves.
  if (pastKept && !GiveBack()) GiveUp();
}

bool AnswerBlock::GiveBack() {
  // A locked page cannot be given back: the block is unlocked (its pages
  // hold zeros by now, so nothing of an answer can reach swap), given back
  // and locked again as it is touched.
  if (locked_ && munlock(units_, kAnswerBlockBytes) != 0) return false;
  if (madvise(units_, kAnswerBlockBytes, MADV_DONTNEED) != 0) return false;
  std::fill(touched_.begin(), touched_.end(), 0);
  if (locked_) locked_ = mlock2(units_, kAnswerBlockBytes, MLOCK_ONFAULT) == 0;
  return true;
}

void AnswerBlock::GiveUp() {
  munmap(units_, kAnswerBlockBytes);
  units_ = nullptr;
  locked_ = false;
}

AnswerSpan LocateAnswer(const char16_t* block, const char16_t* pointer, long long length) {
  AnswerSpan span;
  if (pointer == nullptr || length <= 0) return span;
  if (static_cast<unsigned long long>(length) > kAnswerBlockUnits) {
    span.malformed = true;
    return span;
  }
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t at = reinterpret_cast<uintptr_t>(pointer);
  if (block != nullptr && at >= start && at <= start + kAnswerBlockBytes) {
    const size_t room = (start + kAnswerBlockBytes - at) / sizeof(char16_t);
    if (static_cast<unsigned long long>(length) > room) {
      span.malformed = true;
      return span;
    }
  }
  span.text = pointer;
  span.length = static_cast<size_t>(length);
  return span;
}

}  // namespace mpos
