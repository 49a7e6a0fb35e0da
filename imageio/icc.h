#pragma once
// The curves of an ICC profile embedded in a photograph, read with lcms2:
// for each channel, the light of every stored value, and the share of each
// channel in the luminance.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace imageio {

struct ProfileCurves {
  // Stored value (2^bits entries) -> linear light 0..65535, one table a
  // channel; a grey picture uses the first.
  std::array<std::vector<std::uint16_t>, 3> Tables;
  // Each channel's share of the luminance, in 16-bit fixed point summing
  // to 65536.
  std::array<std::uint32_t, 3> Weights{13933, 46871, 4732};
};

// The curves of the profile for a picture of `channels` (1 or 3) samples of
// `bits` (8 or 16) bits; nullopt when the profile cannot be read or is
// neither grey nor RGB (the picture is then read as if it stated nothing).
std::optional<ProfileCurves> ReadProfileCurves(const std::uint8_t* data, std::size_t size, int channels, int bits);

}  // namespace imageio
