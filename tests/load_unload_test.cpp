// A host that loads and unloads the drivers again and again, through the
// stand-in host's loaders, with and without calls, and with host threads
// of its own that call the driver and stay alive across the unload: what
// each load and unload keeps of the process. No thread-local slot and no
// handle; of the heap, only the thread library's record of each thread
// that ran a library's code (a few hundred bytes, see the top README).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com_component.h"
#include "dynamic_library.h"
#include "native_component.h"
#include "paths.h"
#include "tls_slots_kept.h"
#include "value.h"

namespace {

using hostcli::Component;
using hostcli::Value;

// Few cycles: each one loads a library (and registers a COM server), which
// the 32-bit route runs under qemu.
constexpr int kWarmUp = 2;
constexpr int kCycles = 6;
// The thread library's records measure up to 528 bytes for each thread that
// ran a library's code (x86_64); the run time's pool alone is 19 KB (i686)
// and 73 KB (x86_64) when it is not given back.
constexpr long long kHeapBytesPerCycle = 4096;

std::string Bin() { return hostcli::ExecutableFolder(); }

std::u16string BinWithoutSlash() {
  std::string folder = Bin();
  folder.pop_back();
  return hostcli::FromUtf8(folder);
}

// The vendor stand-ins' scenarios (empty: every call succeeds) and logs.
class StandInFiles {
 public:
  StandInFiles() {
    const std::string stem = Bin() + "load-unload-" + std::to_string(GetCurrentProcessId());
    for (const auto& [variable, suffix] : kFiles) {
      paths_.push_back(stem + suffix);
      SetEnvironmentVariableA(variable, paths_.back().c_str());
      std::ofstream(paths_.back(), std::ios::trunc);
    }
  }
  ~StandInFiles() {
    for (const std::string& path : paths_) DeleteFileA(path.c_str());
  }

 private:
  static constexpr std::pair<const char*, const char*> kFiles[] = {
      {"GATE_SIM_SCENARIO", ".gate-scenario"},
      {"GATE_SIM_LOG", ".gate-log"},
      {"HOLVEX_SIM_SCENARIO", ".holvex-scenario"},
      {"HOLVEX_SIM_LOG", ".holvex-log"},
  };
  std::vector<std::string> paths_;
};

// Threads of the host, made by the system's CreateThread as any host makes
// them; each runs a job when asked and stays alive between jobs.
class HostThreads {
 public:
  explicit HostThreads(int count) {
    for (int i = 0; i < count; ++i) {
      auto worker = std::make_unique<Worker>();
      worker->thread = CreateThread(nullptr, 0, &Worker::Run, worker.get(), 0, nullptr);
      workers_.push_back(std::move(worker));
    }
  }
  ~HostThreads() {
    for (auto& worker : workers_) {
      worker->job = nullptr;
      SetEvent(worker->go);
      WaitForSingleObject(worker->thread, INFINITE);
      CloseHandle(worker->thread);
      CloseHandle(worker->go);
      CloseHandle(worker->done);
    }
  }
  // Runs the job on each thread in turn.
  void RunOnEach(const std::function<void()>& job) {
    for (auto& worker : workers_) {
      worker->job = job;
      SetEvent(worker->go);
      WaitForSingleObject(worker->done, INFINITE);
    }
  }

 private:
  struct Worker {
    HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE thread = nullptr;
    std::function<void()> job;  // empty: the thread ends
    static DWORD WINAPI Run(void* self) {
      auto* worker = static_cast<Worker*>(self);
      for (;;) {
        WaitForSingleObject(worker->go, INFINITE);
        if (!worker->job) return 0;
        worker->job();
        SetEvent(worker->done);
      }
    }
  };
  std::vector<std::unique_ptr<Worker>> workers_;
};

// One deliverable as the host reaches it: how it is bound and released, and
// a few calls that run its code (and the vendor stand-in's) through.
struct Deliverable {
  const char* name;
  std::function<std::unique_ptr<Component>()> open;
  std::function<void(Component&)> calls;
  bool com;  // released through COM, which frees the unused server
};

std::unique_ptr<Component> Bound(std::unique_ptr<Component> component, const std::string& error) {
  EXPECT_NE(component, nullptr) << error;
  if (component) {
    EXPECT_TRUE(component->Init());
  }
  return component;
}

std::unique_ptr<Component> OpenNative(const char* library, const char16_t* className) {
  std::string error;
  return Bound(hostcli::NativeComponent::Open(Bin() + hostcli::LibraryFileName(library), className, &error),
               error);
}

const Deliverable kBankTerminal{
    "bank terminal",
    [] { return OpenNative("KordanAcquiringTerminalNative", u"KordanAcquiringTerminal"); },
    [](Component& c) {
      // Open loads gate.dll, Close unloads it.
      c.Call(u"SetParameter", {Value::Text(u"DistribPath"), Value::Text(BinWithoutSlash())});
      EXPECT_TRUE(c.Call(u"Open", {Value::Text(u"")}).result.boolean);
      EXPECT_TRUE(c.Call(u"Close", {Value::Text(u"")}).result.boolean);
    },
    false};

const Deliverable kGateway{
    "gateway",
    [] { return OpenNative("HolvexNativeAPIZemvo", u"CHolvexNative"); },
    [](Component& c) {
      // DeviceTest loads holvexssl.dll and unloads it again.
      c.Call(u"SetParameter", {Value::Text(u"DllFileName"), Value::Text(hostcli::FromUtf8(Bin() + "holvexssl.dll"))});
      c.Call(u"SetParameter", {Value::Text(u"CfgFileName"), Value::Text(hostcli::FromUtf8(Bin() + "holvex.cfg"))});
      EXPECT_TRUE(c.Call(u"DeviceTest", {Value::Text(u""), Value::Text(u"")}).called);
    },
    false};

const Deliverable kEmulator{
    "emulator",
    [] {
      std::string error;
      return Bound(hostcli::OpenComComponent(Bin() + "a_emulpos83.dll", u"AddIn.a_emulpos83", &error), error);
    },
    [](Component& c) {
      EXPECT_TRUE(c.Call(u"GetLastError", {Value::Text(u"")}).called);
      EXPECT_TRUE(c.Call(u"GetDescription", {Value::Text(u""), Value::Text(u"")}).called);
    },
    true};

// One load, the calls on the loading thread and then on each host thread,
// and the unload.
void LoadCallUnload(const Deliverable& d, bool calls, HostThreads& threads) {
  std::unique_ptr<Component> c = d.open();
  if (!c) return;
  if (calls) {
    d.calls(*c);
    threads.RunOnEach([&] { d.calls(*c); });
  }
  c->Done();
  c.reset();
  if (d.com) {
    // COM keeps a server it loaded until asked twice to free unused ones.
    CoFreeUnusedLibrariesEx(0, 0);
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_EQ(GetModuleHandleW(L"a_emulpos83.dll"), nullptr);
  }
}

void ExpectNothingKept(const char* name, const hostcli::ProcessKept& kept) {
  std::printf("  %-45s keeps per cycle: %ld slots, %ld handles, %lld heap bytes\n", name,
              kept.tlsSlots / kCycles, kept.handles / kCycles, kept.heapBytes / kCycles);
  EXPECT_EQ(kept.tlsSlots, 0);
  EXPECT_EQ(kept.handles, 0);
  EXPECT_LE(kept.heapBytes, kHeapBytesPerCycle * kCycles);
}

TEST(LoadUnload, EachDeliverableKeepsNoSlotNoHandleAndLittleHeap) {
  StandInFiles files;
  const struct {
    const char* name;
    const Deliverable& deliverable;
    bool calls;
    int hostThreads;
  } cases[] = {
      {"bank terminal, bound only", kBankTerminal, false, 0},
      {"bank terminal and gate.dll, 3 threads calling", kBankTerminal, true, 2},
      {"gateway, bound only", kGateway, false, 0},
      {"gateway and holvexssl.dll, 3 threads calling", kGateway, true, 2},
      {"emulator, created only", kEmulator, false, 0},
      {"emulator, 3 threads calling", kEmulator, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostThreads threads(c.hostThreads);
    ExpectNothingKept(c.name, hostcli::KeptBy(kWarmUp, kCycles, [&] {
                        LoadCallUnload(c.deliverable, c.calls, threads);
                      }));
  }
}

// The vendor stand-ins the drivers load, loaded and unloaded by themselves.
TEST(LoadUnload, TheVendorStandInsKeepNoSlotNoHandleAndLittleHeap) {
  StandInFiles files;
  for (const char* library : {"gate.dll", "holvexssl.dll"}) {
    SCOPED_TRACE(library);
    ExpectNothingKept(library, hostcli::KeptBy(kWarmUp, kCycles, [&] {
                        hostcli::DynamicLibrary loaded;
                        std::string error;
                        EXPECT_TRUE(loaded.Load(Bin() + library, &error)) << error;
                      }));
  }
}

// A handle the library's code closed itself may since be the host's: a
// host thread that ran the driver and ended while it was loaded had its
// record's handles closed then, and the handles the host opens next (which
// take those values) stay open after the unload.
TEST(LoadUnload, UnloadingLeavesTheHostsHandlesAlone) {
  StandInFiles files;
  for (const Deliverable* d : {&kBankTerminal, &kGateway, &kEmulator}) {
    SCOPED_TRACE(d->name);
    std::unique_ptr<Component> c = d->open();
    ASSERT_NE(c, nullptr);
    {
      HostThreads threads(2);
      threads.RunOnEach([&] { d->calls(*c); });
    }
    std::vector<HANDLE> mine;
    for (int i = 0; i < 16; ++i) mine.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    c->Done();
    c.reset();
    if (d->com) {
      CoFreeUnusedLibrariesEx(0, 0);
      CoFreeUnusedLibrariesEx(0, 0);
    }
    for (HANDLE h : mine) {
      EXPECT_TRUE(SetEvent(h));
      EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
      EXPECT_TRUE(CloseHandle(h));
    }
  }
}

}  // namespace
