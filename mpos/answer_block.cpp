// The kit's answer block (see answer_block.h).
#include "answer_block.h"

#include <sys/mman.h>
#include <unistd.h>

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
    resident_.assign((kAnswerBlockBytes + PageBytes() - 1) / PageBytes(), 0);
  }
  return units_;
}

void AnswerBlock::Reset() {
  if (units_ == nullptr) return;
  // Pages never touched are not resident and read as zeros; those the kit
  // (or reading its answer) touched are zeroed in place. This costs the
  // touched pages only, and no mapping change (whose flush of every CPU's
  // address cache costs more than the payment). Should the kernel not say
  // which pages are resident, the block is given up whole.
  unsigned char* bytes = reinterpret_cast<unsigned char*>(units_);
  if (mincore(units_, kAnswerBlockBytes, resident_.data()) != 0) {
    munmap(units_, kAnswerBlockBytes);
    units_ = nullptr;
    return;
  }
  for (size_t page = 0; page < resident_.size(); ++page)
    if (resident_[page] & 1) std::memset(bytes + page * PageBytes(), 0, PageBytes());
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
