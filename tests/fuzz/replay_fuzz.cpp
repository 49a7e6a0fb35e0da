// The replay reader on arbitrary text: lines or a ReplayError naming a line.
// Text conversion round trip: code page 1252 -> UTF-8 -> code page 1252.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const auto lines = platform::ParseReplay(text, "fuzz.replay");
    int last = 0;
    for (const auto& line : lines) {
      if (line.Number <= last) std::abort();
      last = line.Number;
      if ((line.What == platform::ReplayLine::Key || line.What == platform::ReplayLine::Type) == line.Keys.empty())
        std::abort();
      // A key line holds its stroke once, however often it is pressed.
      if (line.What == platform::ReplayLine::Key && (line.Keys.size() != 1 || line.Repeat < 1 || line.Repeat > 1000000))
        std::abort();
      if (line.Source.size() > platform::MaxReplayLineBytes) std::abort();
    }
  } catch (const platform::ReplayError& e) {
    if (e.Message.rfind("fuzz.replay line ", 0) != 0) std::abort();
  }
  // A UTF-8 text of code page 1252 characters converts back unchanged.
  if (platform::Utf8ToCp1252(platform::Cp1252ToUtf8(text)) != text) std::abort();
  return 0;
}
