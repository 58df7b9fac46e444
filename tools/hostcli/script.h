// The stand-in host's script language, one call a line:
//   load <library> <class>       bind a native component (no Init yet)
//   com <library> <progid>       create a COM add-in (Windows: registers the
//                                server, then creates from the identifier)
//   init                         Init, then GetInfo and RegisterExtensionAs
//   locale <name>                SetLocale
//   methods | props              list names (English, Russian) and counts
//   call <method> [args...]      CallAsFunc; prints result and every parameter
//   proc <method> [args...]      CallAsProc
//   get <prop> | set <prop> <value>
//   press <button> [caption]     press that button in the box or dialog that
//                                the next call shows
//   done                         Done and destroy the component
//   unregister <library>         DllUnregisterServer of a COM server
//   echo <text>
// Arguments: "quoted text" (\n \r \t \" \\ escapes), 12 (integer),
// 1.5 (float), true, false, empty, @N (parameter N of the previous call as
// it came back, such as the device ID that Open gave). A library path keeps
// its backslashes.
// '#' starts a comment line.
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
  // Runs every line; on the first bad line prints "line N: ..." to err and
  // answers false.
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
