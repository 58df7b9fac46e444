// The kit's answer block (see answer_block.h).
#include "answer_block.h"

#include <sys/mman.h>

#include <cstdint>

namespace mpos {

AnswerBlock::~AnswerBlock() {
  if (units_ != nullptr) munmap(units_, kAnswerBlockBytes);
}

char16_t* AnswerBlock::Acquire() {
  if (units_ == nullptr) {
    void* map = mmap(nullptr, kAnswerBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map != MAP_FAILED) units_ = static_cast<char16_t*>(map);
  }
  return units_;
}

void AnswerBlock::Reset() {
  // Private anonymous pages read as zeros again after this; untouched pages
  // cost nothing. Should the kernel refuse, the block is given up whole.
  if (units_ != nullptr && madvise(units_, kAnswerBlockBytes, MADV_DONTNEED) != 0) {
    munmap(units_, kAnswerBlockBytes);
    units_ = nullptr;
  }
}

AnswerSpan LocateAnswer(const char16_t* block, const char16_t* pointer, long long length) {
  AnswerSpan span;
  if (pointer == nullptr || length <= 0) return span;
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
