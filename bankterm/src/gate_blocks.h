// The fixed request and answer blocks of the bank's terminal library: the
// call's two structures, the operation codes, the card blocks A and B and the
// 159-byte card answer. Plain C++: building and reading the blocks needs no
// Windows, so it is unit-tested on Linux as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace bankterm {

// Operation codes of the library's single entry point.
enum GateCode : uint32_t {
  kCodeInitialise = 0,
  kCodeClose = 1,
  kCodeSupportedCount = 2,
  kCodeSupportedList = 3,
  kCodeSlipLength = 4,
  kCodeSlipText = 5,
  kCodeAnswerText = 14,
  kCodePayment = 4000,
  kCodeRefund = 4002,
  kCodeCancel = 4003,
  kCodePreauthorise = 4009,
  kCodePreauthFinish = 4010,
  kCodeDeviceTest = 5002,
  kCodeSettlement = 6000,
  kCodeDeviceTestNew = 7003,
};

// The request structure: the extended block (card block B) and the request
// block. Two addresses: 8 bytes in the 32-bit library, 16 in the 64-bit one.
struct GateRequest {
  void* extendedBlock;  // card operations only
  void* requestBlock;   // null when the operation has none
};

// The answer structure: the terminal's answer code and the answer block.
struct GateAnswer {
  int32_t answerCode;  // 0: success
  uint32_t unused4;
  uint32_t unused8;
  void* answerBlock;   // null when the operation has none
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(GateRequest) == 8, "request structure is 8 bytes");
static_assert(offsetof(GateRequest, requestBlock) == 4, "request block at +4");
static_assert(sizeof(GateAnswer) == 16, "answer structure is 16 bytes");
static_assert(offsetof(GateAnswer, answerBlock) == 12, "answer block at +12");
#endif
static_assert(sizeof(GateRequest) == 2 * sizeof(void*), "two addresses");

// Request block of the initialisation (code 0) and what its answer means.
inline constexpr uint32_t kInitialiseRequest = 0x30101;
inline constexpr size_t kInitialiseBlockSize = 8;
inline int ProtocolVersionOf(uint32_t initialiseAnswer) { return (initialiseAnswer >> 16) & 0xFF; }
// 7003 is supported from this protocol version on, listed or not.
inline constexpr int kProtocolWithNewDeviceTest = 23;

// One entry of the supported-operation list (code 3); its first uint32 is
// the code, the rest is not read.
inline constexpr size_t kSupportedEntrySize = 72;

inline constexpr size_t kAnswerTextSize = 256;        // code 14's answer block
inline constexpr size_t kDeviceTestRequestSize = 42;  // 5002
inline constexpr size_t kDeviceTestAnswerSize = 111;
inline constexpr size_t kDeviceTestNewRequestSize = 64;  // 7003
inline constexpr size_t kDeviceTestNewAnswerSize = 20;
inline constexpr int32_t kSettlementRequest = 810;    // 6000's request cell
inline constexpr size_t kSettlementAnswerSize = 69;

// Block A: the amount and the "QSELECT" text of the operations that act on
// an earlier transaction.
inline constexpr size_t kBlockASize = 46;
inline constexpr size_t kBlockAAmount = 0;       // uint32 kopecks
inline constexpr size_t kBlockAText = 4;         // zero-terminated
inline constexpr size_t kBlockATextSize = 41;
inline constexpr char kSelectText[] = "QSELECT";

// Block B: the card data of the operation, headed by its own size.
inline constexpr size_t kBlockBSize = 1476;
inline constexpr size_t kBlockBOwnSize = 0;      // uint32 1476
inline constexpr size_t kBlockBRrn = 8;
inline constexpr size_t kBlockBRrnSize = 13;     // 12 bytes of text and a zero
inline constexpr size_t kBlockBCard = 29;
inline constexpr size_t kBlockBCardSize = 20;    // 19 bytes and a zero
inline constexpr size_t kBlockBAuth = 408;
inline constexpr size_t kBlockBAuthSize = 7;     // 6 bytes and a zero
inline constexpr size_t kBlockBDepartment = 420; // int32

// The card answer: 159 bytes, fields not listed are not read.
inline constexpr size_t kCardAnswerSize = 159;
inline constexpr size_t kAnswerAuth = 93;
inline constexpr size_t kAnswerAuthSize = 7;
inline constexpr size_t kAnswerRrn = 100;
inline constexpr size_t kAnswerRrnSize = 13;
inline constexpr size_t kAnswerReceipt = 113;    // uint32, unaligned
inline constexpr size_t kAnswerCard = 117;
inline constexpr size_t kAnswerCardSize = 42;
static_assert(kAnswerCard + kAnswerCardSize == kCardAnswerSize, "card number ends the answer");
static_assert(kBlockBDepartment + 4 <= kBlockBSize, "department inside block B");

using BlockA = std::array<unsigned char, kBlockASize>;
using BlockB = std::array<unsigned char, kBlockBSize>;
using CardAnswerBlock = std::array<unsigned char, kCardAnswerSize>;

// Block A's amount is an unsigned 32-bit count of kopecks: 42 949 672.95 at
// the most.
inline constexpr long long kMaxKopecks = 0xFFFFFFFFLL;

// Whole kopecks of an amount in roubles, floor(amount * 100 + 0.5) in 64-bit
// floating point, when block A's field holds them; nothing for NaN, the
// infinities, negative amounts and amounts of 42 949 672.96 and above.
std::optional<uint32_t> KopecksOf(double amount);

// Whether the operation sends "QSELECT" in block A (it acts on an earlier
// transaction: refund, cancellation, completion of a pre-authorisation).
bool SendsSelect(uint32_t code);

// A text field of block B that does not fit: which one, and its limit.
struct FieldTooLong {
  const char* field = nullptr;  // null: every field fits
  size_t limit = 0;             // bytes of text the field holds
};

struct CardRequestFields {
  uint32_t kopecks = 0;
  std::string cardNumber;
  std::string rrn;
  std::string authCode;
  int32_t department = 0;
};

// Builds both card blocks (every byte not set is zero). A text longer than
// its field is refused: nothing is built and the field is named.
FieldTooLong BuildCardBlocks(uint32_t code, const CardRequestFields& fields, BlockA* a, BlockB* b);

struct CardAnswerFields {
  std::string authCode;
  std::string rrn;
  uint32_t receiptNumber = 0;
  std::string cardNumber;
};

// The text as far as a block-B field of `fieldSize` bytes holds it: its
// first fieldSize - 1 bytes, leaving room for the terminating zero. The
// terminal may answer an RRN or authorisation code that fills the answer's
// field, one byte more than block B holds; the emergency reversal sends such
// a text cut rather than refusing it.
std::string CutToField(const std::string& text, size_t fieldSize);

// Reads the card answer; no text is read past the end of its field.
CardAnswerFields ParseCardAnswer(const CardAnswerBlock& answer);

// A card number of 10 characters or more becomes its first 6, "***" and its
// last 4; a shorter one is returned as it is.
std::string MaskCardNumber(const std::string& cardNumber);

// A zero-terminated text inside a fixed field: up to the first zero byte or
// the end of the field, whichever comes first.
std::string FieldText(const unsigned char* field, size_t size);

// Little-endian numbers at any offset.
void PutUint32(unsigned char* at, uint32_t value);
uint32_t GetUint32(const unsigned char* at);

}  // namespace bankterm
