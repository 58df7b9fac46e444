// Saving and loading the floating-point environment (fp_environment.h). The
// x87 exception flags can only be loaded with a whole x87 environment
// (fldenv), so the current one is stored, its control word and flags
// replaced, and loaded back; its tags and stack top stay as they are.
#include "fp_environment.h"

namespace host {
namespace {

// The x87 environment as fnstenv stores it in 32-bit form (both widths).
struct X87Environment {
  uint16_t control;
  uint16_t pad0;
  uint16_t status;
  uint16_t pad1;
  uint16_t tags;
  uint16_t pad2;
  uint32_t rest[4];
};
static_assert(sizeof(X87Environment) == 28, "fnstenv stores 28 bytes");

// Exception flags, stack fault, error summary and busy: what is saved of the
// status word. The stack top (bits 11-13) and the condition codes belong to
// the computation in progress, not to the caller's settings.
constexpr uint16_t kSavedStatus = 0x00FF | 0x8000;

}  // namespace

FpControl ReadFpControl() {
  FpControl control;
  __asm__ volatile("fnstcw %0" : "=m"(control.x87Control));
  // Bit 6 is reserved and reads as 1 on every x87 unit; qemu-user keeps it
  // as it was written. Read as the hardware reads it, so that one state
  // compares equal on both.
  control.x87Control |= 0x0040;
  uint16_t status = 0;
  __asm__ volatile("fnstsw %0" : "=m"(status));
  control.x87Status = status & kSavedStatus;
  __asm__ volatile("stmxcsr %0" : "=m"(control.mxcsr));
  return control;
}

void LoadFpControl(const FpControl& control) {
  X87Environment env;
  // fnstenv also masks every x87 exception, so nothing traps before fldenv.
  __asm__ volatile("fnstenv %0" : "=m"(env));
  env.control = control.x87Control;
  env.status = static_cast<uint16_t>((env.status & ~kSavedStatus) | (control.x87Status & kSavedStatus));
  __asm__ volatile("fldenv %0" : : "m"(env) : "memory");
  uint32_t mxcsr = control.mxcsr;
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}

KnownFpEnvironment::KnownFpEnvironment() : caller_(ReadFpControl()) {
  const uint16_t x87 = kKnownX87Control;
  const uint32_t mxcsr = kKnownMxcsr;
  __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(x87) : "memory");
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}

KnownFpEnvironment::~KnownFpEnvironment() { LoadFpControl(caller_); }

KeptFpEnvironment::KeptFpEnvironment() : caller_(ReadFpControl()) {}

KeptFpEnvironment::~KeptFpEnvironment() {
  const uint16_t x87 = caller_.x87Control;
  const uint32_t mxcsr = caller_.mxcsr;
  __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(x87) : "memory");
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}

}  // namespace host
