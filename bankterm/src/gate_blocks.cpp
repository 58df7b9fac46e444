// Building and reading the card blocks of the terminal library (gate_blocks.h).
#include "gate_blocks.h"

#include <cstring>

#include "acquiring_contract.h"

namespace bankterm {

std::optional<uint32_t> KopecksOf(double amount) {
  const std::optional<long long> kopecks = host::AmountToKopecks(amount, 0, kMaxKopecks);
  // An amount below 0 is outside the range even where it rounds to 0 kopecks
  // (-0.005): no payment of 0 goes out for it. (A finite amount, once it has
  // kopecks, so the comparison cannot trap.)
  if (!kopecks || amount < 0) return std::nullopt;
  return static_cast<uint32_t>(*kopecks);
}

bool SendsSelect(uint32_t code) {
  return code == kCodeRefund || code == kCodeCancel || code == kCodePreauthFinish;
}

void PutUint32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetUint32(const unsigned char* at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

namespace {

// The one way a text goes into a fixed field: it must leave room for the
// terminating zero, which the zero-filled block supplies.
bool PutText(unsigned char* field, size_t fieldSize, const std::string& text) {
  if (text.size() >= fieldSize) return false;
  std::memcpy(field, text.data(), text.size());
  return true;
}

}  // namespace

FieldTooLong BuildCardBlocks(uint32_t code, const CardRequestFields& fields, BlockA* a, BlockB* b) {
  struct TextField {
    const char* name;
    const std::string& text;
    size_t offset;
    size_t size;
  };
  const TextField texts[] = {
      {"RRN", fields.rrn, kBlockBRrn, kBlockBRrnSize},
      {"номер карты", fields.cardNumber, kBlockBCard, kBlockBCardSize},
      {"код авторизации", fields.authCode, kBlockBAuth, kBlockBAuthSize},
  };
  a->fill(0);
  b->fill(0);
  for (const TextField& t : texts) {
    if (t.text.size() >= t.size) {
      return FieldTooLong{t.name, t.size - 1};
    }
  }
  PutUint32(a->data() + kBlockAAmount, fields.kopecks);
  if (SendsSelect(code)) PutText(a->data() + kBlockAText, kBlockATextSize, kSelectText);

  PutUint32(b->data() + kBlockBOwnSize, static_cast<uint32_t>(kBlockBSize));
  for (const TextField& t : texts) PutText(b->data() + t.offset, t.size, t.text);
  PutUint32(b->data() + kBlockBDepartment, static_cast<uint32_t>(fields.department));
  return FieldTooLong{};
}

std::string FieldText(const unsigned char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

std::string CutToField(const std::string& text, size_t fieldSize) {
  if (fieldSize == 0) return {};
  return text.size() < fieldSize ? text : text.substr(0, fieldSize - 1);
}

CardAnswerFields ParseCardAnswer(const CardAnswerBlock& answer) {
  CardAnswerFields f;
  f.authCode = FieldText(answer.data() + kAnswerAuth, kAnswerAuthSize);
  f.rrn = FieldText(answer.data() + kAnswerRrn, kAnswerRrnSize);
  f.receiptNumber = GetUint32(answer.data() + kAnswerReceipt);
  f.cardNumber = FieldText(answer.data() + kAnswerCard, kAnswerCardSize);
  return f;
}

std::string MaskCardNumber(const std::string& cardNumber) {
  if (cardNumber.size() < 10) return cardNumber;
  return cardNumber.substr(0, 6) + "***" + cardNumber.substr(cardNumber.size() - 4);
}

}  // namespace bankterm
