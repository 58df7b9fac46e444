// The identifiers of an operation the kit has done, kept from the head of its
// answer (its first kMinAnswerFields fields: receipt number, authorisation
// code, RRN, card number among them) the moment the kit has answered. The
// room for them is reserved before the kit is called and is never given
// back, so keeping them allocates nothing: an operation the kit approved is
// kept, and can be reversed, however short memory is afterwards. Plain C++:
// tested on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "slip_format.h"

namespace mpos {

class KeptOperation {
 public:
  // Room for the head of any answer the answer block can hold; false when
  // memory is short. Reserved at the first call, kept from then on.
  bool Reserve() noexcept;
  // Forgets the operation; the room stays.
  void Clear() noexcept { kept_ = false; }
  // Keeps the head of an answer of at least kMinAnswerFields fields; false,
  // and nothing kept, for a shorter one (not an answer) or, without the room
  // reserved, when memory is short.
  bool Keep(std::u16string_view answer) noexcept;
  bool empty() const noexcept { return !kept_; }
  // One of the head's fields (index below kMinAnswerFields); empty when
  // nothing is kept.
  std::u16string_view Field(size_t index) const noexcept;

 private:
  std::u16string head_;
  size_t starts_[kMinAnswerFields + 1] = {};  // where each field starts; the last: past the head
  bool kept_ = false;
};

}  // namespace mpos
