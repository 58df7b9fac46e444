// The block a kit answer is written into, and the rule for reading an answer
// out of it. One block serves every call of its owner: an anonymous mapping
// that reads as zeros where the kit wrote nothing, whose touched pages are
// zeroed again after each call (so no answer is seen by a later call), and
// which costs only the pages a kit writes. Its pages are kept out of swap
// (locked as they are touched) where the system allows it; where it does
// not, a page once touched counts as touched until the block gives it back,
// so one that did go to swap is zeroed all the same. The pages an ordinary
// answer needs stay between calls; a call that touched more has every page
// given back once zeroed, so one large answer costs the calls after it
// nothing. Plain C++: tested on its own.
#pragma once

#include <cstddef>
#include <vector>

namespace mpos {

// Size of the block each answer is written into.
inline constexpr size_t kAnswerBlockBytes = 1024 * 1024;
inline constexpr size_t kAnswerBlockUnits = kAnswerBlockBytes / sizeof(char16_t);
// The head of the block an ordinary answer (a payment's, a day report) fits
// in: its pages stay between calls. A call that touched a page past it
// gives every page back.
inline constexpr size_t kAnswerKeptBytes = 8 * 1024;

class AnswerBlock {
 public:
  AnswerBlock() = default;
  ~AnswerBlock();
  AnswerBlock(const AnswerBlock&) = delete;
  AnswerBlock& operator=(const AnswerBlock&) = delete;

  // The block, all zeros, mapped on first use; null when no memory is left.
  char16_t* Acquire();
  // Zeroes every page counted as touched; the block reads as zeros. Should
  // one of them lie past the kept head, every page is given back.
  void Reset();
  // Whether the block's pages are locked in memory as they are touched.
  bool locked() const { return locked_; }

 private:
  bool GiveBack();
  void GiveUp();

  char16_t* units_ = nullptr;
  bool locked_ = false;
  std::vector<unsigned char> resident_;  // one entry per page of the block
  std::vector<unsigned char> touched_;   // pages found resident since the last give-back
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
