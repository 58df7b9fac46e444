// The stand-in host's script language, one line at a time. Every line run is
// printed after "> ", what the host sees under it; the line and each call's
// answer reach the output before the next call is made, so a fault that ends
// the process leaves the transcript up to the line that faulted.
//   load <library> <class>       bind a native component (no Init yet)
//   com <library> <progid>       create a COM add-in: registers the server,
//                                then creates it from the identifier or a
//                                "{CLSID}" (Linux: through the server's
//                                exports and the registry stand-in, the file
//                                named by ZEMVO_REGISTRY)
//   unregister <library>         DllUnregisterServer of a COM server
//   init                         Init, then GetInfo and RegisterExtensionAs
//   locale <name>                SetLocale
//   methods | props              list names (English, Russian) and counts
//   call <method> [args...]      CallAsFunc; prints result and every parameter
//   proc <method> [args...]      CallAsProc; prints every parameter
//   get <prop> | set <prop> <value>
//   press <button> [caption]     press that button in the box or dialog that
//                                the next call shows
//   timeout <seconds>            how long a window nobody answers stays open
//                                before it is closed and the script stops
//                                (60 at first; 0: as long as it takes)
//   done                         Done and destroy the component
//   echo <text>                  prints the line as it stands
// Arguments:
//   "quoted text"  escapes \n \r \t \" \\ and no other: "Z:\tmp\gate" is
//                  refused (\g) rather than turned into a tab and a 'g'; a
//                  Windows path in a text is written "Z:\\tmp\\gate". The
//                  library word of load, com and unregister is a path and keeps
//                  its backslashes as written.
//   12 (integer), 1.5 (float, always with a point), true, false, empty
//   @N             parameter N (from 0) of the immediately previous call or
//                  proc as it came back, such as the device ID that Open gave
//                  or a payment's RRN. Any call in between changes it.
// A '#' that starts a word outside quotes begins a comment, on a line of its
// own or after a call. Errors the component reports through the host's
// connection (ReportError, the COM error log's AddError) are printed as they
// come; so is a window that a call leaves waiting with no 'press' for it.
#pragma once

#include <chrono>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "button_presser.h"
#include "component.h"
#include "value.h"

namespace hostcli {

// Splits a line into words; quoted words keep their quotes so that the
// argument parser can tell texts from other words. False on an unclosed quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error);

// One argument word to a value; false (with a message) for a wrong kind.
bool ParseArgument(const std::string& word, Value* value, std::string* error);

class ScriptRunner {
 public:
  explicit ScriptRunner(std::ostream& out) : out_(out) {}
  ~ScriptRunner();
  // Runs every line, flushing the output after each; on the first bad line
  // prints "line N: ..." to err and answers false.
  bool Run(std::istream& script, std::ostream& err);
  // Runs one line (without numbering); false with *error on a bad line.
  bool RunLine(const std::string& line, std::string* error);

 private:
  bool Need(std::string* error);
  bool DoCall(const std::vector<std::string>& words, bool asFunction, std::string* error);
  long FindMethodOrFail(const std::string& name, std::string* error);
  long FindPropOrFail(const std::string& name, std::string* error);
  // Output that comes while a call runs (reported errors, waiting windows),
  // possibly from another thread: written whole and shown at once.
  void PrintNow(const std::string& text);
  void OnWaiting(const WaitingWindow& window);

  std::ostream& out_;
  std::mutex printing_;
  std::unique_ptr<Component> component_;
  std::string pressButton_;
  std::string pressCaption_;
  bool pressArmed_ = false;
  std::vector<Value> lastParams_;  // the parameters of the previous call, after it
  std::chrono::seconds windowTimeout_{60};  // 'timeout': a window nobody answers is closed
  std::string closedWindow_;  // the caption of the window this call's time-out closed
};

}  // namespace hostcli
