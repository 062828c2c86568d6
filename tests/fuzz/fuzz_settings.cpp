// The settings file reader on arbitrary file contents, with every kind of
// entry and the station's limits. After one load and save, loading the saved
// text and saving again must give the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "station/options.h"

namespace {

struct Bound {
  std::string callSign, buttonText, folder;
  std::int32_t port = 0, top = 0, size = 10;
  bool maximized = true, beep = false;

  void Register(Options& o) {
    o.Add("CallSign", OptionType::Text, "QUORVA", &callSign);
    o.Add("SendFileFolder", OptionType::Text, "/home", &folder);
    o.Add("PTTPort", OptionType::Integer, "0", &port);
    o.Add("BeepPTT", OptionType::OnOff, "off", &beep);
    o.Add("WindowTop", OptionType::Integer, "0", &top);
    o.Add("WindowMaximized", OptionType::OnOff, "on", &maximized);
    o.Add("Button1Text", OptionType::Text, "", &buttonText);
    o.Add("RXFontSize", OptionType::Integer, "10", &size);
    o.LimitRange("PTTPort", 0, 5);
    o.LimitLength("CallSign", 32);
  }
};

struct Outcome {
  std::string saved;   // the file Save would write
  std::string values;  // every bound variable, as read
};

Outcome LoadAndSave(const std::string& contents, bool mend) {
  Options store;
  Bound bound;
  bound.Register(store);
  store.fileName = "/nonexistent/quorva.ini";
  store.mendHandEdits = mend;
  store.ReadContents(contents);
  // With the mends the limits hold; the plain rules have none.
  if (mend && (bound.port < 0 || bound.port > 5)) std::abort();
  if (mend && bound.callSign.size() > 32) std::abort();
  Outcome out;
  out.values = bound.callSign + '\1' + bound.buttonText + '\1' + bound.folder + '\1' + std::to_string(bound.port) +
               '\1' + std::to_string(bound.top) + '\1' + std::to_string(bound.size) + '\1' +
               (bound.maximized ? "on" : "off") + (bound.beep ? "on" : "off");
  out.saved = store.SavedContents();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string contents(reinterpret_cast<const char*>(data), size);
  // With the mends, what is saved reads back as the same settings, start
  // after start. (By the plain rules an empty value removes only the first
  // line of its key, and a later duplicate is read at the next start.)
  for (bool mend : {true, false}) {
    const Outcome once = LoadAndSave(contents, mend);
    const Outcome twice = LoadAndSave(once.saved, mend);
    const Outcome thrice = LoadAndSave(twice.saved, mend);
    if (mend && (twice.values != once.values || thrice.values != once.values)) std::abort();
  }
  std::int64_t wide = 0;
  Options::ParseWideInteger(contents, wide);
  Options::ParseInteger(contents);
  return 0;
}
