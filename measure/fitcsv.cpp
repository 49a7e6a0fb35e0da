#include "measure/fitcsv.h"

#include <charconv>

#include "angles/escapes.h"

namespace measure {
namespace {

bool Fitted(const CircleF& c) { return c.Method == CircleMethod::Fit; }

// Fields joined by commas, the line ended by LF.
class Line {
 public:
  void Text(const std::string& s) {
    Separate();
    Out_ += CsvField(s);
  }
  void Number(double v) {
    Separate();
    Out_ += CsvNumber(v);
  }
  void Empty() { Separate(); }
  // A sigma, or an empty field when what it rests on has none.
  void Sigma(bool known, double v) {
    if (known)
      Number(v);
    else
      Empty();
  }
  std::string End() { return Out_ + "\n"; }

 private:
  void Separate() {
    if (!First_) Out_ += ',';
    First_ = false;
  }
  std::string Out_;
  bool First_ = true;
};

}  // namespace

std::string FitCsvFileName(const std::string& base) { return base + "Fit.csv"; }

const std::string& FitCsvHeader() {
  static const std::string header =
      "photo,ut,image,method,rho,rho_sigma,theta,theta_sigma,x,y,angular_radius,angular_radius_sigma,"
      "sun_x,sun_y,sun_r,sun_x_sigma,sun_y_sigma,sun_r_sigma,"
      "planet_x,planet_y,planet_r,planet_x_sigma,planet_y_sigma,planet_r_sigma\n";
  return header;
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string CsvNumber(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string FitCsvLines(const Measurement& m, const Evaluation& e, const std::string& photo,
                        const std::array<std::string, 2>& ut) {
  const bool twoSuns = m.SunImageCount == 2;
  const int images = twoSuns ? 2 : 1;
  const bool sunsFitted = Fitted(m.Circles[0]) && (!twoSuns || Fitted(m.Circles[1]));
  std::string out;
  for (int k = 0; k < images; ++k) {
    const CircleF& sun = m.Circles[k];
    const CircleF& planet = m.Circles[twoSuns ? 2 + k : 1];
    const PlanetPosition& p = e.Planet[k];
    const bool lineFitted = Fitted(sun) && Fitted(planet);
    // theta' of a double exposure is measured from the shift between both Suns.
    const bool thetaFitted = Fitted(planet) && sunsFitted;

    Line line;
    line.Text(photo);
    line.Text(ut[k]);
    line.Number(k + 1);
    // A planet fitted from its notch in the limb says so; other lines read
    // as they always have.
    const std::string method = lineFitted ? "fit" : !Fitted(sun) && !Fitted(planet) ? "hand" : "mixed";
    line.Text(Fitted(planet) && planet.Partial ? method + "-partial" : method);
    line.Number(p.Rho);
    line.Sigma(lineFitted, p.RhoSigma);
    line.Number(p.Theta);
    line.Sigma(thetaFitted, p.ThetaSigma);
    line.Number(p.X);
    line.Number(p.Y);
    if (twoSuns) {
      line.Number(e.SunAngularRadius);
      line.Sigma(sunsFitted, e.SunAngularRadiusSigma);
    } else {
      line.Empty();
      line.Empty();
    }
    for (const CircleF* c : {&sun, &planet}) {
      line.Number(c->X);
      line.Number(c->Y);
      line.Number(c->R);
      line.Sigma(Fitted(*c), c->XSigma);
      line.Sigma(Fitted(*c), c->YSigma);
      line.Sigma(Fitted(*c), c->RSigma);
    }
    out += line.End();
  }
  return out;
}

std::string FitCsvLines(const Measurement& m, const Evaluation& e) {
  // The one rule for names in CSV and JSON: lossless and always UTF-8.
  return FitCsvLines(m, e, PercentEscapedName(m.PictureDirectory + m.PictureName),
                     {m.ExposureTimeText, m.SecondExposureTimeText});
}

TextAppend FitCsvAppend(const std::string& path, const Measurement& m, const Evaluation& e) {
  return {path, FitCsvLines(m, e), true, FitCsvHeader()};
}

}  // namespace measure
