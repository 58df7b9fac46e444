// The block a kit answer is written into, and the rule for reading an answer
// out of it. One block serves every call of its owner: an anonymous mapping
// that reads as zeros where the kit wrote nothing, whose touched pages are
// zeroed again after each call (so no answer is seen by a later call), and
// which costs only the pages a kit writes. Its pages are kept out of swap
// (locked as they are touched) where the system allows it; every page ever
// touched counts as touched for good, so one that did go to swap is zeroed
// all the same. Plain C++: tested on its own.
#pragma once

#include <cstddef>
#include <vector>

namespace mpos {

// Size of the block each answer is written into.
inline constexpr size_t kAnswerBlockBytes = 1024 * 1024;
inline constexpr size_t kAnswerBlockUnits = kAnswerBlockBytes / sizeof(char16_t);

class AnswerBlock {
 public:
  AnswerBlock() = default;
  ~AnswerBlock();
  AnswerBlock(const AnswerBlock&) = delete;
  AnswerBlock& operator=(const AnswerBlock&) = delete;

  // The block, all zeros, mapped on first use; null when no memory is left.
  char16_t* Acquire();
  // Zeroes every page a call has ever touched; the block reads as zeros.
  void Reset();
  // Whether the block's pages are locked in memory as they are touched.
  bool locked() const { return locked_; }

 private:
  char16_t* units_ = nullptr;
  bool locked_ = false;
  std::vector<unsigned char> resident_;  // one entry per page of the block
  std::vector<unsigned char> touched_;   // pages ever found resident
};

// Where an answer's text lies after the call: the kit answered `length`
// units at `pointer`. An answer longer than the block holds is malformed
// wherever the pointer points, and so is one that runs past the end of the
// block (the pointer left on it or moved inside it): neither is ever read
// nor copied. A pointer elsewhere is the kit's own memory, taken as the kit
// gives it.
struct AnswerSpan {
  const char16_t* text = nullptr;
  size_t length = 0;
  bool malformed = false;
};
AnswerSpan LocateAnswer(const char16_t* block, const char16_t* pointer, long long length);

}  // namespace mpos
