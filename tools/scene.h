#pragma once
// A synthetic transit photograph with known geometry, drawn the way a camera
// sees it: a limb-darkened Sun (second-order or power law) with sunspots and
// a dark planet, blurred by a PSF (a Gaussian, two Gaussians, or a Moffat
// profile with its wings), integrated over each pixel, dimmed by vignetting,
// with shot and read noise, clipped where overexposed. The result is either
// the 16-bit linear channel of a raw camera or the 8-bit sRGB colour JPEG of
// an ordinary one.
//
// A planet may stand anywhere, across the limb too: it hides only the Sun's
// light, so at ingress and egress it is a notch in the limb.
//
// Positions are in pixels of the full picture: the centre of the top-left
// pixel is (0, 0), x to the right, y down. Every picture is fixed by its
// Scene, seed included.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imageio/photograph.h"

namespace scene {

// A round disc of radius R, or with Minor > 0 an ellipse: semi-axis R
// along one direction and Minor (<= R) along MinorAngle (degrees
// counter-clockwise from the picture's x axis, y counted up), as refraction
// flattens a low Sun. Only Sun images may be elliptical.
struct Disc {
  double X = 0, Y = 0, R = 0;
  double Minor = 0;
  double MinorAngle = 0;
};

// A sunspot, drawn on every Sun image at the same place against the Sun's
// centre: a dark umbra inside a grey penumbra, both with the same irregular
// outline.
struct Spot {
  double DX = 0, DY = 0;        // from the Sun's centre, px
  double R = 0;                 // mean radius of the penumbra, px
  double UmbraFraction = 0.45;  // umbra radius against the penumbra's
  double UmbraLevel = 0.25;     // brightness against the photosphere
  double PenumbraLevel = 0.75;
  unsigned Shape = 1;  // seed of the outline's irregularity
};

enum class PlanetName { Venus, Mercury };

struct Scene {
  int Width = 2000;
  int Height = 1500;
  std::vector<Disc> Suns;     // one (single exposure) or two (double)
  std::vector<Disc> Planets;  // on the Sun image of the same order; R 0: none
  PlanetName Planet = PlanetName::Venus;
  std::vector<Spot> Spots;

  // I(mu) / I(1) = 1 - u (1 - mu) - v (1 - mu^2); 550 nm.
  double LimbU = 0.914;
  double LimbV = -0.215;
  // Above 0: I(mu) / I(1) = mu^LimbPower instead (0.4-0.8 from the blue to
  // the near infrared).
  double LimbPower = 0;
  double SunLevel = 0.8;   // centre of the disc, 1 = full scale; above 1 clips
  double SkyLevel = 0.01;  // everywhere, planet included
  double PsfSigma = 1.5;   // px; 0: no blur
  // Above 0: a second, wider Gaussian of sigma PsfSigma2 px carries the
  // fraction PsfWeight2 of the light, PsfSigma the rest.
  double PsfSigma2 = 0;
  double PsfWeight2 = 0;
  // Above 0: a Moffat PSF (1 + r^2/a^2)^-beta of this full width at half
  // maximum (px) and beta (>= 2) instead of the Gaussians.
  double MoffatFwhm = 0;
  double MoffatBeta = 2.5;
  double FullWell = 20000;  // photo-electrons at full scale; 0: no shot noise
  double ReadNoise = 2e-4;  // fraction of full scale
  double Vignetting = 0;    // fraction of the light lost at the corners
  double Gradient = 0;      // brightness change across the width, fraction
  double GradientAngle = 0;  // degrees, direction of increase (y down)
  std::array<double, 3> Colour = {1.0, 0.92, 0.78};  // camera RGB of white 1
  unsigned Seed = 1;

  // For the derived positions only.
  double DeclinationDeg = 22.7;
  double TimeDifference = 150;  // s
  double RotationDeg = 0;       // direction of x' on a single exposure
};

// The light on the sensor before noise and clipping, 1 = full scale, row
// after row; the PSF and the pixel's area are in it.
std::vector<float> Irradiance(const Scene& s);

// What a raw camera gives: shot and read noise, clipped at full scale, as a
// 16-bit linear channel (65535 = full scale).
imageio::Channel Linear16(const Scene& s);

// What an ordinary camera gives: 8-bit sRGB colour (tinted by Colour, noise
// in each colour), clipped, as a JPEG file of the given quality with 4:2:0
// chroma.
std::vector<std::uint8_t> Jpeg(const Scene& s, int quality);
// The same picture uncompressed: rows of 8-bit R, G, B.
std::vector<std::uint8_t> Srgb8(const Scene& s);
// JPEG bytes of an 8-bit RGB picture at `quality`, 4:2:0 chroma.
std::vector<std::uint8_t> EncodeJpeg(const std::vector<std::uint8_t>& rgb, int width, int height, int quality);

// The position of each planet on its Sun, as the measurement defines it:
// y counted up, theta' counter-clockwise from the Sun's shift (double
// exposure) or from RotationDeg (single), in degrees.
struct Position {
  double Rho = 0, Theta = 0, X = 0, Y = 0;
};
struct Truth {
  std::vector<Position> Planets;
  double ShiftDistance = 0;  // double exposure
  double ShiftAngle = 0;     // degrees
  double AngularRadius = 0;  // minutes of arc, double exposure
};
Truth Positions(const Scene& s);

}  // namespace scene
