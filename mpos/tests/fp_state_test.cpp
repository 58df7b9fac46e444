// The host's floating-point settings at the driver's boundary, through the
// host stand-in: whatever the host set (exceptions unmasked, rounding down
// or toward zero, 24-bit x87 precision, pending flags), an amount reaches
// the kit the same, a NaN, an infinity or a huge amount is refused before
// it, nothing traps, and the host gets its own settings back exactly. A kit
// that loads floating-point control of its own keeps it to itself. On Linux
// an unmasked exception traps (SIGFPE): without the mend these tests crash.
#include <dlfcn.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "host_fp_expect.h"
#include "host_fp_state.h"
#include "host_variant.h"

namespace mpos_test {
namespace {

using hostcli::kHostFpStates;
using hostcli::NativeComponent;
using hostcli::UnderHostFpState;

// Amount records as a host makes them, bit for bit: a 32-bit signalling NaN
// reaches the driver as it is (a conversion on the host's side would quiet
// it, or trap under the host's own unmasked settings).
HostVariant Record() {
  HostVariant r;
  std::memset(&r, 0, sizeof r);
  return r;
}
HostVariant F64(double value) {
  HostVariant r = Record();
  host::SetFloat64(&r, value);
  return r;
}
HostVariant F64Bits(uint64_t bits) {
  HostVariant r = Record();
  r.vt = VariantFloat64;
  std::memcpy(&r.float64Value, &bits, sizeof bits);
  return r;
}
HostVariant F32Bits(uint32_t bits) {
  HostVariant r = Record();
  r.vt = VariantFloat32;
  std::memcpy(&r.float32Value, &bits, sizeof bits);
  return r;
}
HostVariant F32(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return F32Bits(bits);
}
HostVariant I32(int32_t value) {
  HostVariant r = Record();
  host::SetInt32(&r, value);
  return r;
}
HostVariant Text(const char16_t* text) {
  HostVariant r = Record();
  r.vt = VariantWideText;
  r.wideText.text = const_cast<HostChar*>(text);
  r.wideText.length = static_cast<uint32_t>(std::char_traits<char16_t>::length(text));
  return r;
}
HostVariant Boolean(bool value) {
  HostVariant r = Record();
  host::SetBool(&r, value);
  return r;
}

struct AmountRow {
  const char* name;
  HostVariant amount;
  const char* sent;  // the kit's log line of the payment; null: refused (1002)
};

const AmountRow kAmounts[] = {
    {"f64 quiet NaN", F64(std::numeric_limits<double>::quiet_NaN()), nullptr},
    {"f64 signalling NaN", F64Bits(0x7FF4000000000000ull), nullptr},
    {"f32 quiet NaN", F32Bits(0x7FC00000u), nullptr},
    {"f32 signalling NaN", F32Bits(0x7FA00000u), nullptr},
    {"f64 infinity", F64(std::numeric_limits<double>::infinity()), nullptr},
    {"f64 minus infinity", F64(-std::numeric_limits<double>::infinity()), nullptr},
    {"f32 infinity", F32(std::numeric_limits<float>::infinity()), nullptr},
    {"1e308", F64(1e308), nullptr},
    {"DBL_MAX", F64(DBL_MAX), nullptr},
    {"-DBL_MAX", F64(-DBL_MAX), nullptr},
    {"1e17: kopecks past 64 bits", F64(1e17), nullptr},
    {"1e15", F64(1e15), "StartPayment amount=1e+15 extra=0"},
    {"negative", F64(-5.25), "StartPayment amount=-5.25 extra=0"},
    {"sub-kopeck", F64(0.004), "StartPayment amount=0.004 extra=0"},
    {"1.115", F64(1.115), "StartPayment amount=1.115 extra=0"},
    {"0.57", F64(0.57), "StartPayment amount=0.57 extra=0"},
    {"f32 0.57", F32(0.57f), "StartPayment amount=0.57 extra=0"},
    {"int32 150", I32(150), "StartPayment amount=150 extra=0"},
    {"text 0.57", Text(u"0.57"), "StartPayment amount=0.57 extra=0"},
    {"text 1.115", Text(u"1.115"), "StartPayment amount=1.115 extra=0"},
    {"text that is no number", Text(u"12,5 руб"), nullptr},
    {"text nan", Text(u"nan"), nullptr},
    {"text inf", Text(u"inf"), nullptr},
    {"text 1e308", Text(u"1e308"), nullptr},
    {"empty text", Text(u""), nullptr},
    // A boolean converts to a number as Qt converts it: true is 1.
    {"boolean true", Boolean(true), "StartPayment amount=1 extra=0"},
    {"empty", Record(), nullptr},
};

// The amount-taking operations, what an accepted amount gives and the kit
// call it makes (none for the refused pre-authorisation).
struct Operation {
  const char* method;
  bool accepted;        // the result for an amount that converts
  const char* kitCall;  // the export it calls, or null
};
const Operation kOperations[] = {
    {"PayByPaymentCard", true, "StartPayment"},
    {"ReturnPaymentByPaymentCard", true, "ReversePaymentReturn"},
    {"CancelPaymentByPaymentCard", true, "ReversePaymentCancel"},
    {"AuthorisationByPaymentCard", false, nullptr},
};

class FpStateTest : public DriverTest {
 public:
  struct Outcome {
    bool called = false;
    Value result;
    host::FpControl after;
  };

  // One card operation as the host calls it under `state`: the seven
  // records with the amount exactly as given; texts the driver wrote back
  // are taken back afterwards, under the test's own settings.
  Outcome CallUnder(NativeComponent& c, const host::FpControl& state, const char* method,
                    const std::string& device, const HostVariant& amount) {
    const long index = c.FindMethod(hostcli::FromUtf8(method));
    std::u16string texts[7] = {hostcli::FromUtf8(device), u"", u"", u"", u"RRN1", u"", u""};
    HostVariant records[7];
    for (int i = 0; i < 7; ++i) records[i] = Text(texts[i].c_str());
    records[2] = amount;
    HostVariant result = Record();
    Outcome out;
    out.after = UnderHostFpState(
        state, [&] { out.called = c.raw()->CallAsFunc(index, &result, records, 7); });
    out.result = Value::FromHost(result);
    for (int i = 0; i < 7; ++i) {
      if (records[i].vt != VariantWideText || records[i].wideText.text == texts[i].c_str()) continue;
      void* block = records[i].wideText.text;
      c.memory().FreeBlock(&block);
    }
    return out;
  }
};

TEST_F(FpStateTest, AmountsUnderEveryHostStateAreTakenOrRefusedAlikeAndTheStateComesBack) {
  auto c = Open();
  const std::string device = OpenDevice(*c);
  TakeLog();
  for (const hostcli::HostFpState& state : kHostFpStates) {
    for (const AmountRow& row : kAmounts) {
      for (const Operation& op : kOperations) {
        SCOPED_TRACE(std::string(state.name) + ", " + row.name + ", " + op.method);
        c->connection().reports.clear();
        const Outcome out = CallUnder(*c, state.control, op.method, device, row.amount);
        ExpectHostStateBack(state.control, out.after);
        EXPECT_TRUE(out.called);
        const std::vector<std::string> log = TakeLog();
        if (row.sent == nullptr) {
          // Refused before anything runs: a type mismatch at parameter 3.
          EXPECT_FALSE(out.result.boolean);
          ASSERT_EQ(c->connection().reports.size(), 1u);
          EXPECT_EQ(c->connection().reports[0].code, 1002);
          EXPECT_EQ(U8(c->connection().reports[0].description),
                    std::string("Type mismatch. Method \"") + op.method + "\" parameter 3");
          EXPECT_TRUE(log.empty()) << log.front();
          continue;
        }
        EXPECT_TRUE(c->connection().reports.empty());
        EXPECT_EQ(out.result.boolean, op.accepted) << LastError(*c).second;
        if (op.kitCall == nullptr) {
          EXPECT_EQ(LastError(*c).first, 800);
          EXPECT_TRUE(log.empty());
          continue;
        }
        const std::vector<std::string> calls = CallsOf(log, op.kitCall);
        ASSERT_EQ(calls.size(), 1u);
        if (std::string(op.kitCall) == "StartPayment") {
          EXPECT_EQ(calls[0], row.sent);
        }
      }
    }
  }
  EXPECT_EQ(c->memory().LiveBlocks(), 0u);
}

// What a kit built with another run time loads at start-up, in its calls
// and at unload: x87 exceptions unmasked, MXCSR 0x1900 (invalid,
// zero-divide and overflow trap).
constexpr char kKitFpScenario[] = "FpControl=1372 1900\n";
constexpr host::FpControl kKitControl = {0x1372, 0, 0x1900};

TEST_F(FpStateTest, TheKitStandInLoadsItsOwnControlAtLoadInItsCallsAndAtUnload) {
  // The stand-in on its own, loaded straight by this program: it does what
  // the next test shields the host from.
  WriteScenario(kKitFpScenario);
  const host::FpControl known = {host::kKnownX87Control, 0, host::kKnownMxcsr};
  void* kit = nullptr;
  host::FpControl after = UnderHostFpState(known, [&] { kit = dlopen(MPOS_KIT_LIBRARY, RTLD_NOW | RTLD_LOCAL); });
  ASSERT_NE(kit, nullptr) << dlerror();
  EXPECT_EQ(after.x87Control, kKitControl.x87Control) << "start code";
  EXPECT_EQ(after.mxcsr, kKitControl.mxcsr) << "start code";
  auto deviceTest = reinterpret_cast<bool (*)()>(dlsym(kit, "DeviceTest"));
  ASSERT_NE(deviceTest, nullptr);
  after = UnderHostFpState(known, [&] { deviceTest(); });
  EXPECT_EQ(after.x87Control, kKitControl.x87Control) << "a call";
  EXPECT_EQ(after.mxcsr, kKitControl.mxcsr) << "a call";
  after = UnderHostFpState(known, [&] { dlclose(kit); });
  EXPECT_EQ(after.x87Control, kKitControl.x87Control) << "unload";
  EXPECT_EQ(after.mxcsr, kKitControl.mxcsr) << "unload";
}

TEST_F(FpStateTest, AKitThatLoadsItsOwnControlLeavesTheHostsStateAsItWas) {
  for (const hostcli::HostFpState& state : kHostFpStates) {
    SCOPED_TRACE(state.name);
    WriteScenario(kKitFpScenario);
    TakeLog();
    std::unique_ptr<NativeComponent> c;
    auto under = [&](const char* step, const std::function<void()>& call) {
      SCOPED_TRACE(step);
      ExpectHostStateBack(state.control, UnderHostFpState(state.control, call));
    };
    std::string error;
    under("GetClassObject", [&] { c = NativeComponent::Open(MPOS_LIBRARY, u"mPosQuvo", &error); });
    ASSERT_NE(c, nullptr) << error;
    bool ok = false;
    under("Init", [&] { ok = c->Init(); });
    EXPECT_TRUE(ok);
    Configure(*c);
    hostcli::CallOutcome out;
    under("DeviceTest", [&] { out = c->Call(u"DeviceTest", {T(""), T("")}); });
    EXPECT_TRUE(out.result.boolean) << LastError(*c).second;
    under("Open", [&] { out = c->Call(u"Open", {T("")}); });
    ASSERT_TRUE(out.result.boolean) << LastError(*c).second;
    const std::string device = U8(out.params[0].text);
    // The kit's control reaches neither the driver's conversion of the
    // amount nor the kit's next call: 0.57 goes as 0.57.
    under("payment", [&] { out = c->Call(u"PayByPaymentCard", CardArgs(device, 0.57)); });
    EXPECT_TRUE(out.result.boolean) << LastError(*c).second;
    under("a NaN payment", [&] {
      out = c->Call(u"PayByPaymentCard", CardArgs(device, std::numeric_limits<double>::quiet_NaN()));
    });
    EXPECT_FALSE(out.result.boolean);
    under("Settlement", [&] { out = c->Call(u"Settlement", {T(device), T("")}); });
    EXPECT_TRUE(out.result.boolean) << LastError(*c).second;
    under("Close", [&] { out = c->Call(u"Close", {T(device)}); });
    EXPECT_TRUE(out.result.boolean) << LastError(*c).second;
    under("Done", [&] { c->Done(); });
    under("DestroyObject", [&] { c.reset(); });
    const std::vector<std::string> log = TakeLog();
    EXPECT_EQ(CallsOf(log, "StartPayment"), std::vector<std::string>{"StartPayment amount=0.57 extra=0"});
    EXPECT_EQ(CallsOf(log, "Settlement").size(), 1u);
  }
}

}  // namespace
}  // namespace mpos_test
