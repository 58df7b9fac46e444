// What one payment costs through the host contract: the mPOS driver with the
// kit stand-in answering, beside the test component's payment through the
// same contract as the floor, and their ratio. Not a test: run it with
// `make bench`.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "native_component.h"
#include "paths.h"
#include "value.h"

namespace {

using hostcli::NativeComponent;
using hostcli::Value;

Value Text(const char16_t* text) { return Value::Text(text); }

std::vector<Value> PaymentArgs(const std::u16string& device) {
  return {Value::Text(device), Text(u""), Value::Float(150.0), Text(u""), Text(u""), Text(u""), Text(u"")};
}

std::unique_ptr<NativeComponent> Load(const char* library, const char16_t* className) {
  std::string error;
  auto c = NativeComponent::Open(library, className, &error);
  if (c == nullptr || !c->Init()) {
    std::fprintf(stderr, "cannot use %s: %s\n", library, error.c_str());
    std::exit(1);
  }
  return c;
}

// Both pay 150.00 on an open device and check that the payment went through.
void Pay(benchmark::State& state, NativeComponent& c, const std::u16string& device) {
  const std::vector<Value> args = PaymentArgs(device);
  const long method = c.FindMethod(u"PayByPaymentCard");
  for (auto _ : state) {
    hostcli::CallOutcome out = c.CallAsFunc(method, args);
    if (!out.result.boolean) {
      state.SkipWithError("the payment failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
}

void TestComponentPayment(benchmark::State& state) {
  auto c = Load(TEST_COMPONENT_LIBRARY, u"HostTestComponent");
  const std::u16string device = c->Call(u"Open", {Text(u"")}).params.at(0).text;
  Pay(state, *c, device);
}

// The mPOS driver's payments; after one answer of the whole 1 MiB block
// first, when `largeAnswerFirst`: a component's later calls should not pay
// for the largest answer it ever had.
void MposPayments(benchmark::State& state, bool largeAnswerFirst) {
  // A machine with the .NET Framework (the registry stand-in) and the kit
  // stand-in answering its default payment, with no scenario file to read
  // and no log to write: what is measured is the driver, not the stand-in.
  char folder[] = "/tmp/mpos-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) std::exit(1);
  const std::string registry = std::string(folder) + "/registry.txt";
  std::ofstream(registry) << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full]\n"
                          << "Version=4.8.04084\nInstall=1\n";
  setenv("ZEMVO_REGISTRY", registry.c_str(), 1);
  setenv("PEXO_SCENARIO", "-", 1);
  setenv("PEXO_LOG", "-", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The kit of this build: without the marker the driver writes it anew.
  std::remove((hostcli::ExecutableFolder() + "ResVersion155.txt").c_str());
  {
    auto c = Load(MPOS_LIBRARY, u"mPosQuvo");
    for (auto [key, value] : std::map<std::u16string, std::u16string>{
             {u"Email", u"cashier@shop.example"}, {u"Password", u"bench"}, {u"ReaderType", u"R42"}})
      c->Call(u"SetParameter", {Value::Text(key), Value::Text(value)});
    const std::u16string device = c->Call(u"Open", {Text(u"")}).params.at(0).text;
    if (largeAnswerFirst) {
      // The kit writes its answer through the whole block (the stand-in
      // stops a longer answer at the block's end; its scenario is read for
      // this one payment); whether the driver takes it does not matter.
      const std::string scenario = std::string(folder) + "/large.txt";
      std::ofstream(scenario) << "AnswerFill=600000\n";
      setenv("PEXO_SCENARIO", scenario.c_str(), 1);
      c->CallAsFunc(c->FindMethod(u"PayByPaymentCard"), PaymentArgs(device));
      setenv("PEXO_SCENARIO", "-", 1);
    }
    Pay(state, *c, device);
  }
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

void MposPayment(benchmark::State& state) { MposPayments(state, false); }
void MposPaymentAfterLargeAnswer(benchmark::State& state) { MposPayments(state, true); }

// Prints as the console does and keeps each benchmark's median processor
// time per payment (the machine may be busy with other work meanwhile) and
// the spread of its repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal: a log keeps plain text.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred && run.aggregate_name == "median")
        nanoseconds[run.run_name.function_name] = run.GetAdjustedCPUTime();
      else if (!run.error_occurred && run.aggregate_name == "stddev")
        spread[run.run_name.function_name] = run.GetAdjustedCPUTime();
  }
  std::map<std::string, double> nanoseconds;
  std::map<std::string, double> spread;
};

}  // namespace

BENCHMARK(TestComponentPayment)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(MposPayment)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(MposPaymentAfterLargeAnswer)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  // The repetitions of the benchmarks take turns in a random order, so that
  // a spell of other work on the machine falls on each of them alike and
  // their medians compare; a flag given on the command line comes after
  // this one and wins.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  // Qt wants a private runtime folder; without one it warns on every start.
  char runtime[] = "/tmp/mpos-bench-runtime-XXXXXX";
  const bool ownRuntime = getenv("XDG_RUNTIME_DIR") == nullptr && mkdtemp(runtime) != nullptr;
  if (ownRuntime) setenv("XDG_RUNTIME_DIR", runtime, 1);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (ownRuntime) rmdir(runtime);
  const double floor = reporter.nanoseconds["TestComponentPayment"];
  const double mpos = reporter.nanoseconds["MposPayment"];
  const double afterLarge = reporter.nanoseconds["MposPaymentAfterLargeAnswer"];
  if (floor <= 0 || mpos <= 0 || afterLarge <= 0) return 1;
  // The figure as measured: the ratio of the two medians, with both beside it.
  std::printf("mPOS payment / test component's payment: %.1f times (median processor time per payment: "
              "%.2f us / %.2f us)\n",
              mpos / floor, mpos / 1000, floor / 1000);
  // Beside it, the same payment after one answer of 1 MiB, with the spread
  // (standard deviation of the repetitions) of both.
  std::printf("mPOS payment after one 1 MiB answer / mPOS payment: %.2f times (median processor time per "
              "payment: %.2f +- %.2f us / %.2f +- %.2f us)\n",
              afterLarge / mpos, afterLarge / 1000, reporter.spread["MposPaymentAfterLargeAnswer"] / 1000,
              mpos / 1000, reporter.spread["MposPayment"] / 1000);
  return 0;
}
