/*
 * Runs the host's script language. Run reads lines, and RunLine echoes each one and dispatches on
 * its first word to drive the Component that load or com created. SplitWords keeps the quotes on
 * words so ParseArgument can tell texts from numbers and keywords, and CheckTexts validates every
 * escape before a line acts. DoCall carries state between lines: a press arms only the next call,
 * lastParams_ feeds the following call's @N arguments, and OnWaiting sets closedWindow_ when the
 * call's window times out, which fails the line once its transcript is out.
 */
#include "script.h"

#include <cstdlib>
#include <locale>
#include <sstream>

#include "button_presser.h"
#include "com_component.h"
#include "native_component.h"
#include "paths.h"

namespace hostcli {

bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    // A '#' that starts a word outside quotes begins a comment to the end
    // of the line (a whole comment line, or a note after a call).
    if (line[i] == '#') break;
    std::string word;
    // A word starting with a quote runs to the matching quote, spaces included. A backslash and
    // the character after it are both kept, so \" does not close the word; Unquote interprets the
    // pair later. For call Pay "a b" # note the words are call, Pay and "a b".
    if (line[i] == '"') {
      word += '"';
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '\\' && i < line.size()) {
          word += c;
          word += line[i++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          word += c;
        }
      }
      if (!closed) {
        *error = "unclosed quote";
        return false;
      }
      word += '"';
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
    }
    words->push_back(word);
  }
  return true;
}

namespace {

// The text inside a quoted word. Known escapes: \n, \r, \t, \" and \\; any
// other backslash is refused, so that a path written with single
// backslashes ("C:\gate") does not silently turn into other characters.
bool Unquote(const std::string& word, std::string* out, std::string* error) {
  out->clear();
  for (size_t i = 1; i + 1 < word.size(); ++i) {
    char c = word[i];
    if (c != '\\') {
      *out += c;
      continue;
    }
    // The bound stops the closing quote from being read as an escaped character. A backslash just
    // before it gets '\0' and is refused with an empty escape in the message, and in "C:\gate" the
    // \g is refused.
    const char e = i + 2 < word.size() ? word[++i] : '\0';
    switch (e) {
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case '"': *out += '"'; break;
      case '\\': *out += '\\'; break;
      default:
        *error = "text " + word + ": unknown escape '\\" + std::string(e ? 1 : 0, e) +
                 "' (escapes are \\n \\r \\t \\\" and \\\\; write a backslash as \\\\)";
        return false;
    }
  }
  return true;
}

bool IsQuoted(const std::string& w) { return w.size() >= 2 && w.front() == '"' && w.back() == '"'; }

// A bare word or a quoted one, as a plain text (names, captions). Every
// quoted word of a line is checked before the line runs (CheckTexts), so a
// bad escape cannot reach here.
std::string Plain(const std::string& w) {
  if (!IsQuoted(w)) return w;
  std::string text, unused;
  Unquote(w, &text, &unused);
  return text;
}

// Refuses the line when a quoted word from `first` on has a bad escape.
bool CheckTexts(const std::vector<std::string>& words, size_t first, std::string* error) {
  std::string unused;
  // For path verbs first is 2, so the path word's backslashes are never checked as escapes.
  for (size_t i = first; i < words.size(); ++i)
    if (IsQuoted(words[i]) && !Unquote(words[i], &unused, error)) return false;
  return true;
}

// The verbs whose first argument is a library path, which keeps its
// backslashes as written (Windows paths).
bool TakesPath(const std::string& verb) { return verb == "load" || verb == "com" || verb == "unregister"; }

// A path: quotes removed, backslashes kept as they are (Windows paths).
std::string PathWord(const std::string& w) { return IsQuoted(w) ? w.substr(1, w.size() - 2) : w; }

std::string Describe(const Value& v) { return std::string(v.KindName()) + " " + v.Show(); }

// Where a library named in a script may be: as given, and for a bare name
// also next to this program, with and without the platform's ending.
std::vector<std::string> LibraryCandidates(const std::string& path) {
  // For "gate" on Linux the candidates are gate, then <folder>gate, then <folder>gate.so. A name
  // with any slash or backslash is tried only as written.
  std::vector<std::string> candidates{path};
  if (path.find_first_of("/\\") == std::string::npos) {
    candidates.push_back(ExecutableFolder() + path);
    candidates.push_back(ExecutableFolder() + LibraryFileName(path));
  }
  return candidates;
}

// Tells a library that was not found from one that was found but failed, by the wording of its
// error.
bool IsNotFound(const std::string& error) { return error.find("cannot load library") != std::string::npos; }

}  // namespace

bool ParseArgument(const std::string& word, Value* value, std::string* error) {
  // Order matters: quotes decide first, so "true" is a text; then come the keywords, then numbers.
  if (IsQuoted(word)) {
    std::string text;
    if (!Unquote(word, &text, error)) return false;
    *value = Value::Text(FromUtf8(text));
    return true;
  }
  if (word == "true" || word == "false") {
    *value = Value::Bool(word == "true");
    return true;
  }
  if (word == "empty") {
    *value = Value::Empty();
    return true;
  }
  if (!word.empty()) {
    char* end = nullptr;
    // Any '.', 'e' or 'E' selects the float reading; otherwise the whole word must be a base-10
    // integer, so 12x or 1,5 fails. A word like name falls to the float reading and fails there.
    const bool looksFloat = word.find_first_of(".eE") != std::string::npos;
    if (!looksFloat) {
      long long i = std::strtoll(word.c_str(), &end, 10);
      if (end && *end == 0) {
        *value = Value::Int(i);
        return true;
      }
    } else {
      // Read with the "C" rules whatever locale a component set in the
      // process: a decimal point, never a comma.
      std::istringstream in(word);
      in.imbue(std::locale::classic());
      double d = 0;
      // The float must take the whole word: 1.5 passes, while 1.5x leaves x for peek and fails.
      if ((in >> d) && in.peek() == std::char_traits<char>::eof()) {
        *value = Value::Float(d);
        return true;
      }
    }
  }
  *error = "argument '" + word +
           "' is of no known kind: expected a \"quoted text\", an integer, a float, true, false or empty";
  return false;
}

ScriptRunner::~ScriptRunner() = default;

bool ScriptRunner::Run(std::istream& script, std::ostream& err) {
  std::string line;
  int number = 0;
  while (std::getline(script, line)) {
    // Blank and comment lines are counted too, so the reported number is the line of the file.
    ++number;
    std::string error;
    const bool ok = RunLine(line, &error);
    // Each line's transcript is out before the next line runs, so a fault
    // that ends the process leaves the record of everything before it.
    out_.flush();
    if (!ok) {
      err << "hostcli: line " << number << ": " << error << "\n";
      return false;
    }
  }
  return true;
}

bool ScriptRunner::Need(std::string* error) {
  if (component_) return true;
  *error = "no component: 'load <library> <class>' or 'com <library> <progid>' first";
  return false;
}

long ScriptRunner::FindMethodOrFail(const std::string& name, std::string* error) {
  long method = component_->FindMethod(FromUtf8(name));
  if (method < 0) *error = "unknown method '" + name + "' (see 'methods')";
  return method;
}

long ScriptRunner::FindPropOrFail(const std::string& name, std::string* error) {
  long prop = component_->FindProp(FromUtf8(name));
  if (prop < 0) *error = "unknown property '" + name + "' (see 'props')";
  return prop;
}

bool ScriptRunner::DoCall(const std::vector<std::string>& words, bool asFunction, std::string* error) {
  if (words.size() < 2) {
    *error = "'" + words[0] + "' expects a method name and its arguments";
    return false;
  }
  if (!Need(error)) return false;
  // Plain lets the method name be bare or quoted.
  const long method = FindMethodOrFail(Plain(words[1]), error);
  if (method < 0) return false;
  std::vector<Value> args;
  for (size_t i = 2; i < words.size(); ++i) {
    Value v;
    std::string why;
    // @N is an @ followed by one to six digits, which keeps stoul in range; a longer @word goes to
    // ParseArgument and is refused. @0 is the first parameter the previous call returned.
    if (words[i].size() > 1 && words[i].size() < 8 && words[i][0] == '@' &&
        words[i].find_first_not_of("0123456789", 1) == std::string::npos) {
      const size_t n = std::stoul(words[i].substr(1));
      if (n >= lastParams_.size()) {
        *error = "argument " + std::to_string(i - 1) + ": the previous call has no parameter " + words[i].substr(1);
        return false;
      }
      v = lastParams_[n];
    } else if (!ParseArgument(words[i], &v, &why)) {
      *error = "argument " + std::to_string(i - 1) + ": " + why;
      return false;
    }
    args.push_back(v);
  }
  // The count is checked against the component before any call, so a mismatch never reaches it.
  const long expected = component_->ParamCount(method);
  if (static_cast<long>(args.size()) != expected) {
    *error = "method '" + Plain(words[1]) + "' takes " + std::to_string(expected) +
             " parameter(s), " + std::to_string(args.size()) + " given";
    return false;
  }
  // Every call is watched: the window to press gets pressed, any other
  // window left open is reported while the call waits for it.
  std::unique_ptr<ButtonPresser> presser = MakeButtonPresser();
  // A pending press with no window system fails the line instead of being dropped.
  if (pressArmed_ && !presser) {
    *error = "'press' cannot work here: no window system in this process";
    return false;
  }
  closedWindow_.clear();
  if (presser) {
    // OnWaiting may run while the call is in progress. On a time-out it records the caption in
    // closedWindow_, cleared above so that only this call's closing counts.
    presser->WatchWaiting(windowTimeout_, [this](const WaitingWindow& w) { OnWaiting(w); });
    presser->Arm(pressArmed_ ? pressButton_ : std::string(), pressArmed_ ? pressCaption_ : std::string());
  }
  // Cleared before the call, so a press applies to the next call only, whatever that call does.
  pressArmed_ = false;
  CallOutcome outcome = asFunction ? component_->CallAsFunc(method, args) : component_->CallAsProc(method, args);
  // Replaced after every call, so @N refers to the call just made.
  lastParams_ = outcome.params;
  if (presser) {
    for (const PressedWindow& w : presser->Disarm()) {
      // Windows the presser answered are listed before the call's results.
      out_ << "  window \"" << w.caption << "\":";
      for (const std::string& t : w.texts) out_ << " \"" << t << "\"";
      out_ << " -> pressed " << w.button << "\n";
    }
  }
  out_ << "  called: " << (outcome.called ? "true" : "false") << "\n";
  if (asFunction) out_ << "  result: " << Describe(outcome.result) << "\n";
  for (size_t i = 0; i < outcome.params.size(); ++i)
    out_ << "  param " << i << ": " << Describe(outcome.params[i]) << "\n";
  // The error comes after the transcript, so the call's answer and parameters are printed even
  // when the line fails.
  if (!closedWindow_.empty()) {
    *error = "the call's window \"" + closedWindow_ + "\" had no answer within " +
             std::to_string(windowTimeout_.count()) + " s and was closed; answer it with 'press <button> \"" +
             closedWindow_ + "\"' on the line before the call";
    return false;
  }
  return true;
}

void ScriptRunner::PrintNow(const std::string& text) {
  // The lock keeps two PrintNow texts from interleaving, and the flush shows the text while the
  // call still runs.
  std::lock_guard<std::mutex> lock(printing_);
  out_ << text;
  out_.flush();
}

void ScriptRunner::OnWaiting(const WaitingWindow& w) {
  // The whole line is built before printing, so it goes out in one locked write.
  std::string line = "  window \"" + w.caption + "\"";
  switch (w.event) {
    case WaitingWindow::Event::Waiting: {
      line += " waits for an answer:";
      for (const std::string& t : w.texts) line += " \"" + t + "\"";
      line += "; buttons:";
      for (const std::string& b : w.buttons) line += " " + b;
      line += ". Answer it with 'press <button> \"" + w.caption + "\"' on the line before the call";
      line += windowTimeout_.count() > 0
                  ? "; closed in " + std::to_string(windowTimeout_.count()) + " s ('timeout <seconds>')\n"
                  : "; no time-out is set: it waits until it is answered\n";
      break;
    }
    case WaitingWindow::Event::Closed:
      closedWindow_ = w.caption;
      line += ": no answer within " + std::to_string(windowTimeout_.count()) + " s, closing it\n";
      break;
    case WaitingWindow::Event::Pressed:
      line += " does not close: pressed " + w.button + " to end the call\n";
      break;
  }
  PrintNow(line);
}

bool ScriptRunner::RunLine(const std::string& line, std::string* error) {
  // echo prints its line as it stands: quotes, backslashes and '#' included.
  const size_t start = line.find_first_not_of(" \t\r");
  if (start != std::string::npos && line.compare(start, 4, "echo") == 0 &&
      (line.size() == start + 4 || line[start + 4] == ' ' || line[start + 4] == '\t' || line[start + 4] == '\r')) {
    out_ << "> " << line << "\n";
    return true;
  }
  std::vector<std::string> words;
  if (!SplitWords(line, &words, error)) return false;
  // Blank and comment-only lines end here without being echoed.
  if (words.empty()) return true;
  const std::string& verb = words[0];
  // Out before the line runs: a line whose call ends the process is named.
  out_ << "> " << line << "\n" << std::flush;
  // Checked after the line is printed, so a refused text still appears in the transcript.
  if (!CheckTexts(words, TakesPath(verb) ? 2 : 1, error)) return false;
  if (verb == "load" || verb == "com") {
    if (words.size() != 3) {
      *error = "'" + verb + "' expects a library and a " + (verb == "load" ? "class name" : "programmatic identifier");
      return false;
    }
    // The old component is destroyed before the new library is tried, so a failed load leaves
    // none.
    component_.reset();
    std::string why;
    std::unique_ptr<Component> c;
    for (const std::string& candidate : LibraryCandidates(PathWord(words[1]))) {
      std::string attempt;
      c = verb == "load" ? std::unique_ptr<Component>(NativeComponent::Open(candidate, FromUtf8(Plain(words[2])), &attempt))
                         : OpenComComponent(candidate, FromUtf8(Plain(words[2])), &attempt);
      if (c) break;
      // The first answer names the problem best, unless a later candidate
      // was found and failed for another reason.
      if (why.empty() || (IsNotFound(why) && !IsNotFound(attempt))) why = attempt;
    }
    if (!c) {
      *error = why;
      return false;
    }
    component_ = std::move(c);
    // Errors reported through the connection are printed as they arrive, under PrintNow's lock.
    component_->ListenForErrors([this](const ReportedError& e) {
      PrintNow(std::string("  ") + e.via + ": code " + std::to_string(e.code) + ", source " +
               Value::Text(e.source).Show() + ", text " + Value::Text(e.description).Show() + "\n");
    });
    return true;
  }
  if (verb == "init") {
    if (!Need(error)) return false;
    const bool ok = component_->Init();
    // Each call's answer is out before the next call is made.
    out_ << "  Init: " << (ok ? "true" : "false") << "\n" << std::flush;
    out_ << "  GetInfo: " << component_->Info() << "\n" << std::flush;
    out_ << "  RegisterExtensionAs: \"" << ToUtf8(component_->ExtensionName()) << "\"\n";
    return true;
  }
  if (verb == "locale") {
    if (words.size() != 2) {
      *error = "'locale' expects one locale name";
      return false;
    }
    if (!Need(error)) return false;
    component_->SetLocale(FromUtf8(Plain(words[1])));
    return true;
  }
  if (verb == "methods") {
    if (!Need(error)) return false;
    // Each line shows the index, both names and the parameter count; properties show access
    // letters such as rw or r-.
    for (const MemberInfo& m : component_->Methods())
      out_ << "  " << m.index << " " << ToUtf8(m.englishName) << " / " << ToUtf8(m.russianName)
           << " (" << m.paramCount << (m.hasRetVal ? ", returns a value)" : ")") << "\n";
    return true;
  }
  if (verb == "props") {
    if (!Need(error)) return false;
    for (const MemberInfo& p : component_->Properties())
      out_ << "  " << p.index << " " << ToUtf8(p.englishName) << " / " << ToUtf8(p.russianName) << " ("
           << (p.readable ? "r" : "-") << (p.writable ? "w" : "-") << ")\n";
    return true;
  }
  if (verb == "call" || verb == "proc") return DoCall(words, verb == "call", error);
  if (verb == "get") {
    if (words.size() != 2) {
      *error = "'get' expects one property name";
      return false;
    }
    if (!Need(error)) return false;
    const long prop = FindPropOrFail(Plain(words[1]), error);
    if (prop < 0) return false;
    Value v;
    const bool ok = component_->GetPropVal(prop, &v);
    // A false GetPropVal is printed, not treated as an error, so the script continues with
    // whatever value came back.
    out_ << "  " << (ok ? "" : "(GetPropVal false) ") << Describe(v) << "\n";
    return true;
  }
  if (verb == "set") {
    if (words.size() != 3) {
      *error = "'set' expects a property name and a value";
      return false;
    }
    if (!Need(error)) return false;
    const long prop = FindPropOrFail(Plain(words[1]), error);
    if (prop < 0) return false;
    Value v;
    // The value uses the call argument syntax without @N, which ParseArgument refuses.
    if (!ParseArgument(words[2], &v, error)) return false;
    out_ << "  SetPropVal: " << (component_->SetPropVal(prop, v) ? "true" : "false") << "\n";
    return true;
  }
  if (verb == "press") {
    if (words.size() < 2 || words.size() > 3) {
      *error = "'press' expects a button text and, optionally, a window caption";
      return false;
    }
    pressButton_ = Plain(words[1]);
    pressCaption_ = words.size() == 3 ? Plain(words[2]) : std::string();
    pressArmed_ = true;
    return true;
  }
  if (verb == "timeout") {
    char* end = nullptr;
    // A missing or extra word yields -1, and strtol must take the whole word: 10s and -5 are
    // refused, and 0 means no time-out.
    const long seconds = words.size() == 2 ? std::strtol(words[1].c_str(), &end, 10) : -1;
    if (words.size() != 2 || end == nullptr || *end != 0 || seconds < 0) {
      *error = "'timeout' expects a whole number of seconds (0: wait as long as it takes)";
      return false;
    }
    windowTimeout_ = std::chrono::seconds(seconds);
    return true;
  }
  if (verb == "unregister") {
    if (words.size() != 2) {
      *error = "'unregister' expects the library of a COM server";
      return false;
    }
    std::string why;
    bool done = false;
    // Same candidate search and error choice as load; no component is needed.
    for (const std::string& candidate : LibraryCandidates(PathWord(words[1]))) {
      std::string attempt;
      if ((done = UnregisterComServer(candidate, &attempt))) break;
      if (why.empty() || (IsNotFound(why) && !IsNotFound(attempt))) why = attempt;
    }
    if (!done) {
      *error = why;
      return false;
    }
    out_ << "  DllUnregisterServer: done\n";
    return true;
  }
  if (verb == "done") {
    if (!Need(error)) return false;
    // Done comes before reset; for a native component, Done sets done_, so its destructor sends no
    // second Done.
    component_->Done();
    component_.reset();
    return true;
  }
  *error = "unknown command '" + verb +
           "': expected load, com, init, locale, methods, props, call, proc, get, set, press, timeout, done, unregister or "
           "echo";
  return false;
}

}  // namespace hostcli
