// The kept identifiers of an operation (see kept_operation.h).
#include "kept_operation.h"

#include <new>

#include "answer_block.h"

namespace mpos {

bool KeptOperation::Reserve() noexcept {
  // An answer is never longer than the block (a longer one is refused
  // unread), and the head is part of it.
  try {
    head_.reserve(kAnswerBlockUnits);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool KeptOperation::Keep(std::u16string_view answer) noexcept {
  kept_ = false;
  const std::u16string_view head = AnswerHead(answer);
  size_t field = 0;
  starts_[0] = 0;
  for (size_t at = 0; at < head.size(); ++at)
    if (head[at] == u';' && field + 1 < kMinAnswerFields) starts_[++field] = at + 1;
  if (field + 1 < kMinAnswerFields) return false;
  starts_[kMinAnswerFields] = head.size() + 1;
  try {
    // Within the reserved room: no allocation.
    head_.assign(head);
  } catch (const std::bad_alloc&) {
    return false;
  }
  kept_ = true;
  return true;
}

std::u16string_view KeptOperation::Field(size_t index) const noexcept {
  if (!kept_ || index >= kMinAnswerFields) return {};
  return std::u16string_view(head_).substr(starts_[index], starts_[index + 1] - 1 - starts_[index]);
}

}  // namespace mpos
