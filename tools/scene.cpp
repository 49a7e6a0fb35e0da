#include "tools/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <stdexcept>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace scene {
namespace {

// The outline of a spot: its radius in a direction, against the mean.
struct Outline {
  double A[4], Phase[4];
  explicit Outline(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    static constexpr double Amplitude[4] = {0.12, 0.08, 0.05, 0.03};  // harmonics 2, 3, 5, 7
    for (int k = 0; k < 4; ++k) {
      A[k] = Amplitude[k] * (0.5 + u(rng));
      Phase[k] = 2 * std::numbers::pi * u(rng);
    }
  }
  double Factor(double angle) const {
    static constexpr int Harmonic[4] = {2, 3, 5, 7};
    double f = 1;
    for (int k = 0; k < 4; ++k) f += A[k] * std::cos(Harmonic[k] * angle + Phase[k]);
    return f;
  }
};

struct SpotShape {
  Spot S;
  Outline O;
  double Reach;  // largest radius of the outline
};

// Where a point stands against a Sun's outline: the square of its
// elliptical radius (1 on the limb), what the limb law takes, and how far
// outside the limb it is in pixels, no nearer than the true distance
// (negative inside). A round disc keeps the circle's own arithmetic, so its
// pictures stay what they were.
struct Place {
  double RR, Beyond;
};
Place Against(const Disc& d, double dx, double dy) {
  if (d.Minor <= 0) {
    const double dd = dx * dx + dy * dy;
    return {dd / (d.R * d.R), std::sqrt(dd) - d.R};
  }
  const double a = d.MinorAngle * std::numbers::pi / 180;
  // Along the short axis (y up on the picture) and across it.
  const double u = dx * std::cos(a) - dy * std::sin(a), v = dx * std::sin(a) + dy * std::cos(a);
  const double rr = (u * u) / (d.Minor * d.Minor) + (v * v) / (d.R * d.R);
  // The point lies on the outline scaled by sqrt(rr), which keeps at least
  // |sqrt(rr) - 1| Minor from the limb everywhere.
  return {rr, (std::sqrt(rr) - 1) * d.Minor};
}

struct Renderer {
  const Scene& S;
  std::vector<SpotShape> Spots;

  explicit Renderer(const Scene& s) : S(s) {
    for (const Spot& sp : s.Spots) {
      Outline o(sp.Shape);
      double a = 1;
      for (double k : o.A) a += k;
      Spots.push_back({sp, o, sp.R * a});
    }
  }

  double LimbDarkening(double rr) const {  // rr = (r / R)^2 < 1
    const double mu = std::sqrt(1 - rr);
    if (S.LimbPower > 0) return std::pow(mu, S.LimbPower);
    return 1 - S.LimbU * (1 - mu) - S.LimbV * (1 - mu * mu);
  }

  // The photosphere's light at a point of Sun image k (0 outside the disc).
  double Light(int k, double x, double y) const {
    const Disc& sun = S.Suns[k];
    const double dx = x - sun.X, dy = y - sun.Y;
    const double rr = Against(sun, dx, dy).RR;
    if (rr >= 1) return 0;
    if (k < static_cast<int>(S.Planets.size())) {
      const Disc& p = S.Planets[k];
      if (p.R > 0 && (x - p.X) * (x - p.X) + (y - p.Y) * (y - p.Y) < p.R * p.R) return 0;
    }
    double v = S.SunLevel * LimbDarkening(rr);
    for (const SpotShape& sp : Spots) {
      const double sx = dx - sp.S.DX, sy = dy - sp.S.DY;
      const double d2 = sx * sx + sy * sy;
      if (d2 >= sp.Reach * sp.Reach) continue;
      const double edge = sp.S.R * sp.O.Factor(std::atan2(sy, sx));
      const double d = std::sqrt(d2);
      if (d < edge * sp.S.UmbraFraction)
        v *= sp.S.UmbraLevel;
      else if (d < edge)
        v *= sp.S.PenumbraLevel;
    }
    return v;
  }

  // Subsamples per side that pixel (i, j) of Sun image k needs: many where
  // an edge crosses it, a few where the limb darkening bends fast.
  int Subsamples(int k, int i, int j) const {
    const Disc& sun = S.Suns[k];
    // A power law rises steeply just inside the limb.
    const int inner = S.LimbPower > 0 ? 8 : 4;
    int n = 1;
    if (sun.Minor > 0) {
      const double beyond = Against(sun, i - sun.X, j - sun.Y).Beyond;
      if (beyond > 1.5) return 0;
      if (std::abs(beyond) < 1.5)
        n = 16;
      else if (beyond > -10)
        n = inner;
    } else {
      const double d = std::hypot(i - sun.X, j - sun.Y);
      if (d > sun.R + 1.5) return 0;
      if (std::abs(d - sun.R) < 1.5)
        n = 16;
      else if (d > sun.R - 10)
        n = inner;
    }
    if (k < static_cast<int>(S.Planets.size()) && S.Planets[k].R > 0) {
      const Disc& p = S.Planets[k];
      if (std::abs(std::hypot(i - p.X, j - p.Y) - p.R) < 1.5) n = 16;
    }
    for (const SpotShape& sp : Spots)
      if (std::hypot(i - sun.X - sp.S.DX, j - sun.Y - sp.S.DY) < sp.Reach + 1.5) n = std::max(n, 6);
    return n;
  }

  // Mean light over pixel (i, j).
  double Pixel(int i, int j) const {
    double total = 0;
    for (int k = 0; k < static_cast<int>(S.Suns.size()); ++k) {
      const int n = Subsamples(k, i, j);
      if (n == 0) continue;
      if (n == 1) {
        total += Light(k, i, j);
        continue;
      }
      double sum = 0;
      for (int b = 0; b < n; ++b)
        for (int a = 0; a < n; ++a) sum += Light(k, i + (a + 0.5) / n - 0.5, j + (b + 0.5) / n - 0.5);
      total += sum / (n * n);
    }
    return total;
  }
};

std::vector<double> GaussianKernel(double sigma) {
  const int half = std::max(1, static_cast<int>(std::ceil(4 * sigma)));
  std::vector<double> k(2 * half + 1);
  double sum = 0;
  for (int i = -half; i <= half; ++i) sum += k[i + half] = std::exp(-0.5 * i * i / (sigma * sigma));
  for (double& v : k) v /= sum;
  return k;
}

// Blurs the rectangle [x0, x1) x [y0, y1) of `image` in place, reading up to
// the kernel's reach around it; the picture's border is continued.
void Blur(std::vector<float>& image, int width, int height, double sigma, int x0, int x1, int y0, int y1) {
  if (sigma <= 0) return;
  const std::vector<double> k = GaussianKernel(sigma);
  const int half = static_cast<int>(k.size() / 2);
  std::vector<double> line;
  // Rows first, over every row the column pass reads.
  const int ry0 = std::max(0, y0 - half), ry1 = std::min(height, y1 + half);
  std::vector<float> out(static_cast<std::size_t>(std::max(width, height)));
  for (int y = ry0; y < ry1; ++y) {
    float* row = &image[static_cast<std::size_t>(y) * width];
    for (int x = x0; x < x1; ++x) {
      double v = 0;
      for (int t = -half; t <= half; ++t) v += k[t + half] * row[std::clamp(x + t, 0, width - 1)];
      out[x] = static_cast<float>(v);
    }
    std::copy(out.begin() + x0, out.begin() + x1, row + x0);
  }
  std::vector<float> column(height);
  for (int x = x0; x < x1; ++x) {
    for (int y = 0; y < height; ++y) column[y] = image[static_cast<std::size_t>(y) * width + x];
    for (int y = y0; y < y1; ++y) {
      double v = 0;
      for (int t = -half; t <= half; ++t) v += k[t + half] * column[std::clamp(y + t, 0, height - 1)];
      image[static_cast<std::size_t>(y) * width + x] = static_cast<float>(v);
    }
  }
}

// One Gaussian of a PSF that is a sum of them.
struct Component {
  double Weight, Sigma;
};

// The PSF as Gaussians. A Moffat profile is a scale mixture of Gaussians:
// (1 + r^2/a^2)^-beta = mean over t ~ Gamma(beta - 1) of exp(-t r^2/a^2)
// with each term's area, taken on a grid in log t fine enough that the sum
// is smooth (a step of 0.5 leaves ~1e-4 of the profile); the widest
// Gaussians, holding 1e-4 of the light, are left out.
std::vector<Component> PsfComponents(const Scene& s) {
  if (s.MoffatFwhm > 0) {
    const double beta = s.MoffatBeta, k = beta - 1;
    const double a = s.MoffatFwhm / (2 * std::sqrt(std::pow(2.0, 1 / beta) - 1));
    const double tLow = std::pow(1e-4 * k * std::tgamma(k), 1 / k);
    const double tHigh = k + 10 * std::sqrt(k) + 15;
    std::vector<Component> c;
    double sum = 0;
    for (double u = std::log(tLow); u <= std::log(tHigh); u += 0.5) {
      const double t = std::exp(u);
      const double w = std::exp(k * u - t);
      c.push_back({w, a / std::sqrt(2 * t)});
      sum += w;
    }
    for (Component& x : c) x.Weight /= sum;
    return c;
  }
  if (s.PsfSigma2 > 0 && s.PsfWeight2 > 0)
    return {{1 - s.PsfWeight2, s.PsfSigma}, {s.PsfWeight2, s.PsfSigma2}};
  return {{1, s.PsfSigma}};
}

// A Gaussian blur of a whole picture, the border continued: by kernel up to
// sigma 8, beyond by the recursive filter of Young and van Vliet (forwards
// then backwards, so symmetric), whose cost does not grow with sigma and
// whose shape is within a few per cent of the Gaussian's; only the faint
// far wings of a PSF are that wide.
void GaussianBlur(std::vector<float>& image, int width, int height, double sigma) {
  if (sigma <= 0) return;
  const std::size_t w = width;
  if (sigma < 8) {
    const std::vector<double> k = GaussianKernel(sigma);
    const int half = static_cast<int>(k.size() / 2);
    std::vector<double> out(std::max(width, height));
    for (int y = 0; y < height; ++y) {
      float* row = &image[y * w];
      for (int x = 0; x < width; ++x) {
        double v = 0;
        for (int t = -half; t <= half; ++t) v += k[t + half] * row[std::clamp(x + t, 0, width - 1)];
        out[x] = v;
      }
      std::copy(out.begin(), out.begin() + width, row);
    }
    const std::vector<float> rows = image;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        double v = 0;
        for (int t = -half; t <= half; ++t) v += k[t + half] * rows[std::clamp(y + t, 0, height - 1) * w + x];
        image[y * w + x] = static_cast<float>(v);
      }
    return;
  }
  const double q = 0.98711 * sigma - 0.96330;
  const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q * q + 0.422205 * q * q * q;
  const double b1 = (2.44413 * q + 2.85619 * q * q + 1.26661 * q * q * q) / b0;
  const double b2 = -(1.4281 * q * q + 1.26661 * q * q * q) / b0;
  const double b3 = 0.422205 * q * q * q / b0;
  const double B = 1 - (b1 + b2 + b3);
  // Rows: each started as if the border value went on forever.
  std::vector<double> line(w);
  for (int y = 0; y < height; ++y) {
    float* row = &image[y * w];
    double p1 = row[0], p2 = p1, p3 = p1;
    for (int x = 0; x < width; ++x) {
      const double v = B * row[x] + b1 * p1 + b2 * p2 + b3 * p3;
      line[x] = v;
      p3 = p2, p2 = p1, p1 = v;
    }
    p1 = p2 = p3 = line[width - 1];
    for (int x = width - 1; x >= 0; --x) {
      const double v = B * line[x] + b1 * p1 + b2 * p2 + b3 * p3;
      row[x] = static_cast<float>(v);
      p3 = p2, p2 = p1, p1 = v;
    }
  }
  // Columns, a whole row at a time.
  std::vector<double> m1(w), m2(w), m3(w);
  for (int x = 0; x < width; ++x) m1[x] = m2[x] = m3[x] = image[x];
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      float& p = image[y * w + x];
      const double v = B * p + b1 * m1[x] + b2 * m2[x] + b3 * m3[x];
      p = static_cast<float>(v);
      m3[x] = m2[x], m2[x] = m1[x], m1[x] = v;
    }
  for (int x = 0; x < width; ++x) m1[x] = m2[x] = m3[x] = image[(height - 1) * w + x];
  for (int y = height - 1; y >= 0; --y)
    for (int x = 0; x < width; ++x) {
      float& p = image[y * w + x];
      const double v = B * p + b1 * m1[x] + b2 * m2[x] + b3 * m3[x];
      p = static_cast<float>(v);
      m3[x] = m2[x], m2[x] = m1[x], m1[x] = v;
    }
}

// The PSF over the rectangle [x0, x1) x [y0, y1) of `image`, which holds all
// the light the rectangle's blur reads: one Gaussian as before, a sum of
// them one by one on a copy.
void ApplyPsf(const Scene& s, std::vector<float>& image, int x0, int x1, int y0, int y1) {
  const std::vector<Component> parts = PsfComponents(s);
  if (parts.size() == 1) {
    Blur(image, s.Width, s.Height, parts[0].Sigma, x0, x1, y0, y1);
    return;
  }
  const int w = x1 - x0, h = y1 - y0;
  std::vector<float> source(static_cast<std::size_t>(w) * h), work, sum(source.size(), 0.0f);
  for (int y = 0; y < h; ++y)
    std::copy_n(&image[static_cast<std::size_t>(y + y0) * s.Width + x0], w, &source[static_cast<std::size_t>(y) * w]);
  for (const Component& c : parts) {
    work = source;
    GaussianBlur(work, w, h, c.Sigma);
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += static_cast<float>(c.Weight * work[i]);
  }
  for (int y = 0; y < h; ++y)
    std::copy_n(&sum[static_cast<std::size_t>(y) * w], w, &image[static_cast<std::size_t>(y + y0) * s.Width + x0]);
}

// How far the PSF reaches, px.
double PsfReach(const Scene& s) {
  double widest = 0;
  for (const Component& c : PsfComponents(s)) widest = std::max(widest, c.Sigma);
  return 4 * widest;
}

void Check(const Scene& s) {
  if (s.Width < 1 || s.Height < 1 || s.Width > imageio::MaxPictureSide || s.Height > imageio::MaxPictureSide ||
      static_cast<long long>(s.Width) * s.Height > imageio::MaxPicturePixels)
    throw std::invalid_argument("picture size out of range");
  if (s.Suns.empty() || s.Suns.size() > 2) throw std::invalid_argument("one or two Sun images");
  if (s.Planets.size() > s.Suns.size()) throw std::invalid_argument("at most one planet per Sun image");
  for (const Disc& d : s.Suns) {
    if (!(d.R > 0)) throw std::invalid_argument("a Sun needs a radius above 0");
    if (!(d.Minor >= 0 && d.Minor <= d.R) || !std::isfinite(d.MinorAngle))
      throw std::invalid_argument("a Sun's short semi-axis lies between 0 and its radius");
  }
  for (const Disc& d : s.Planets)
    if (d.Minor != 0) throw std::invalid_argument("a planet is drawn round");
  if (!(s.LimbPower >= 0 && s.LimbPower <= 10)) throw std::invalid_argument("the limb's power lies between 0 and 10");
  if (!(s.PsfSigma >= 0 && s.PsfSigma <= 50) || !(s.PsfSigma2 >= 0 && s.PsfSigma2 <= 50) ||
      !(s.PsfWeight2 >= 0 && s.PsfWeight2 <= 1))
    throw std::invalid_argument("a PSF's sigmas lie between 0 and 50 px, the second's weight between 0 and 1");
  if (!(s.MoffatFwhm >= 0 && s.MoffatFwhm <= 50) || (s.MoffatFwhm > 0 && !(s.MoffatBeta >= 2 && s.MoffatBeta <= 20)))
    throw std::invalid_argument("a Moffat PSF's width lies between 0 and 50 px and its beta between 2 and 20");
}

double SrgbEncode(double v) {
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

}  // namespace

std::vector<float> Irradiance(const Scene& s) {
  Check(s);
  Renderer r(s);
  const std::size_t w = s.Width;
  std::vector<float> image(w * s.Height, 0.0f);
  // Only the Suns' squares hold light; the blur reaches a little further.
  const int reach = static_cast<int>(std::ceil(PsfReach(s))) + 3;
  int bx0 = s.Width, bx1 = 0, by0 = s.Height, by1 = 0;
  for (const Disc& d : s.Suns) {
    const int x0 = std::max(0, static_cast<int>(std::floor(d.X - d.R)) - 2);
    const int x1 = std::min(s.Width, static_cast<int>(std::ceil(d.X + d.R)) + 3);
    const int y0 = std::max(0, static_cast<int>(std::floor(d.Y - d.R)) - 2);
    const int y1 = std::min(s.Height, static_cast<int>(std::ceil(d.Y + d.R)) + 3);
    for (int j = y0; j < y1; ++j) {
      // The disc's span on this row.
      const double h = d.R + 2;
      const double dy = j - d.Y;
      if (std::abs(dy) > h) continue;
      const double half = std::sqrt(h * h - dy * dy);
      const int i0 = std::max(x0, static_cast<int>(std::floor(d.X - half)));
      const int i1 = std::min(x1, static_cast<int>(std::ceil(d.X + half)) + 1);
      for (int i = i0; i < i1; ++i) {
        float& p = image[j * w + i];
        if (p == 0.0f) p = static_cast<float>(r.Pixel(i, j));
      }
    }
    bx0 = std::min(bx0, std::max(0, x0 - reach));
    bx1 = std::max(bx1, std::min(s.Width, x1 + reach));
    by0 = std::min(by0, std::max(0, y0 - reach));
    by1 = std::max(by1, std::min(s.Height, y1 + reach));
  }
  if (bx0 < bx1 && by0 < by1) ApplyPsf(s, image, bx0, bx1, by0, by1);

  const double cx = (s.Width - 1) * 0.5, cy = (s.Height - 1) * 0.5;
  const double corner2 = cx * cx + cy * cy;
  const double ga = s.GradientAngle * std::numbers::pi / 180;
  const double gx = std::cos(ga) * s.Gradient / s.Width, gy = std::sin(ga) * s.Gradient / s.Width;
  for (int j = 0; j < s.Height; ++j)
    for (int i = 0; i < s.Width; ++i) {
      const double dx = i - cx, dy = j - cy;
      double f = 1;
      if (s.Vignetting != 0) f *= 1 - s.Vignetting * (dx * dx + dy * dy) / std::max(1.0, corner2);
      if (s.Gradient != 0) f *= 1 + gx * dx + gy * dy;
      float& p = image[j * w + i];
      p = static_cast<float>((p + s.SkyLevel) * f);
    }
  return image;
}

namespace {

// Light plus noise of one colour, in electrons and read noise.
struct Noise {
  std::mt19937_64 Rng;
  std::normal_distribution<double> Normal{0.0, 1.0};
  double FullWell, Read;
  Noise(unsigned seed, double fullWell, double read) : Rng(seed), FullWell(fullWell), Read(read) {}
  double operator()(double v) {
    double out = v;
    if (FullWell > 0) out += std::sqrt(std::max(0.0, v) / FullWell) * Normal(Rng);
    if (Read > 0) out += Read * Normal(Rng);
    return out;
  }
};

}  // namespace

imageio::Channel Linear16(const Scene& s) {
  const std::vector<float> light = Irradiance(s);
  Noise noise(s.Seed, s.FullWell, s.ReadNoise);
  imageio::Channel c;
  c.Width = s.Width;
  c.Height = s.Height;
  c.Samples.resize(light.size());
  for (std::size_t i = 0; i < light.size(); ++i)
    c.Samples[i] = static_cast<std::uint16_t>(std::lround(std::clamp(noise(light[i]), 0.0, 1.0) * 65535));
  return c;
}

std::vector<std::uint8_t> Srgb8(const Scene& s) {
  const std::vector<float> light = Irradiance(s);
  Noise noise(s.Seed, s.FullWell, s.ReadNoise);
  // The sRGB curve by table: 16 bits of linear light are finer than any
  // 8-bit step.
  std::vector<std::uint8_t> encode(65536);
  for (int i = 0; i < 65536; ++i) encode[i] = static_cast<std::uint8_t>(std::lround(255 * SrgbEncode(i / 65535.0)));
  std::vector<std::uint8_t> rgb(light.size() * 3);
  for (std::size_t i = 0; i < light.size(); ++i)
    for (int ch = 0; ch < 3; ++ch) {
      const double v = std::clamp(noise(light[i] * s.Colour[ch]), 0.0, 1.0);
      rgb[i * 3 + ch] = encode[static_cast<std::size_t>(std::lround(v * 65535))];
    }
  return rgb;
}

std::vector<std::uint8_t> EncodeJpeg(const std::vector<std::uint8_t>& rgb, int width, int height, int quality) {
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  // 4:2:0, as cameras write.
  c.comp_info[0].h_samp_factor = 2;
  c.comp_info[0].v_samp_factor = 2;
  c.comp_info[1].h_samp_factor = c.comp_info[1].v_samp_factor = 1;
  c.comp_info[2].h_samp_factor = c.comp_info[2].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<std::size_t>(c.next_scanline) * width * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<std::uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

std::vector<std::uint8_t> Jpeg(const Scene& s, int quality) {
  return EncodeJpeg(Srgb8(s), s.Width, s.Height, quality);
}

Truth Positions(const Scene& s) {
  Check(s);
  Truth t;
  const bool two = s.Suns.size() == 2;
  double reference;
  if (two) {
    const double sx = s.Suns[1].X - s.Suns[0].X, sy = s.Suns[0].Y - s.Suns[1].Y;
    t.ShiftDistance = std::hypot(sx, sy);
    reference = std::atan2(sy, sx);
    t.ShiftAngle = reference * 180 / std::numbers::pi;
    t.AngularRadius = std::cos(s.DeclinationDeg * std::numbers::pi / 180) * 15 * s.TimeDifference / 60 /
                      t.ShiftDistance * 0.5 * (s.Suns[0].R + s.Suns[1].R);
  } else {
    reference = s.RotationDeg * std::numbers::pi / 180;
  }
  for (std::size_t k = 0; k < s.Planets.size(); ++k) {
    const Disc& sun = s.Suns[k];
    const Disc& p = s.Planets[k];
    const double dx = p.X - sun.X, dy = sun.Y - p.Y;
    Position pos;
    pos.Rho = std::hypot(dx, dy) / sun.R;
    double theta = std::atan2(dy, dx) - reference;
    if (!two) theta = std::atan2(std::sin(theta), std::cos(theta));
    pos.Theta = theta * 180 / std::numbers::pi;
    pos.X = pos.Rho * std::cos(theta);
    pos.Y = pos.Rho * std::sin(theta);
    t.Planets.push_back(pos);
  }
  return t;
}

}  // namespace scene
