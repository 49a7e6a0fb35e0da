#include "app/picture.h"

#include <memory>

#include "app/inputs.h"
#include "app/texts.h"
#include "kernel/input.h"
#include "kernel/window.h"
#include "pictures/bitmap.h"
#include "pictures/jpeg.h"

bool PictureNameIsJpeg(const std::string& pictureName) {
  std::string upper = pictureName;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper.find(".JPG") != std::string::npos || upper.find(".JPEG") != std::string::npos;
}

bool PictureNameGivesFormat(const std::string& pictureName) {
  std::string upper = pictureName;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  auto endsWith = [&](const char* tail) {
    const std::string t = tail;
    return upper.size() >= t.size() && upper.compare(upper.size() - t.size(), t.size(), t) == 0;
  };
  return endsWith(".BMP") || endsWith(".JPG") || endsWith(".JPEG");
}

void DecidePictureKind(Application& app) {
  MeasurementInputsRecord& in = app.MeasurementInputs;
  in.PictureByContent = !PictureNameGivesFormat(in.PictureName);
  // Read by content, the kind is known once the file is loaded; until then
  // the picture shown so far stays the one in use.
  if (!in.PictureByContent) in.PictureIsJpeg = PictureNameIsJpeg(in.PictureName);
}

void LoadPicture(Application& app, const std::string& name, int& width, int& height) {
  MeasurementInputsRecord& in = app.MeasurementInputs;
  // A BMP or JPEG name decides the format, not the content: stored habits
  // rely on it. Other names are read by what the file holds.
  imageio::Photograph photograph = in.PictureByContent
                                       ? imageio::Photograph::Load(name)
                                       : imageio::Photograph::LoadAs(name, in.PictureIsJpeg ? "JPEG" : "BMP");
  const std::string& format = photograph.Info().Format;
  const bool scaled = in.PictureByContent ? format != "BMP" : in.PictureIsJpeg;
  // PNG, TIFF and FITS are decoded whole now, so that a damaged file is
  // refused before it replaces anything; the channel is kept for later use.
  if (format != "BMP" && format != "JPEG") photograph.Luminance();
  if (scaled) {
    // A new object, so the size read is the full size whatever scale the
    // previous photograph used; it replaces the old one only once loaded.
    auto jpeg = std::make_unique<pictures::TJPEGImage>();
    jpeg->Assign(photograph);
    in.JpegPicture = std::move(jpeg);
  } else {
    // A BMP is shown as it is: decoded now, so that damage shows at once.
    imageio::DisplayImage pixels = photograph.Display(1);
    if (!in.BitmapPicture) in.BitmapPicture = std::make_unique<pictures::TBitmap>();
    in.BitmapPicture->Assign(std::move(pixels));
  }
  in.PictureIsJpeg = scaled;
  width = photograph.Width();
  height = photograph.Height();
  in.Photograph = std::move(photograph);
}

void ChooseReductionFactor(Application& app) {
  MeasurementInputsRecord& m = app.MeasurementInputs;
  if (!m.PictureIsJpeg || (m.PictureWidth <= ScreenMaxX() && m.PictureHeight <= ScreenMaxY())) {
    m.ReductionFactor = 1;
  } else {
    // A factor that would decode past the size limit is refused like any
    // other wrong number; 8 always fits, as a JPEG side is at most 65,535.
    for (;;) {
      InputInteger(Texts(app, 23), m.ReductionFactorText, m.ReductionFactor);
      const int f = m.ReductionFactor;
      if (f != 1 && f != 2 && f != 4 && f != 8) {
        RefuseAnswer(RefusalText(app, RefusalReason::Factor));
      } else if (m.JpegPicture && !m.JpegPicture->FitsAtFactor(f)) {
        RefuseAnswer(RefusalText(app, RefusalReason::FactorTooLarge));
      } else {
        break;
      }
    }
  }
  if (m.PictureIsJpeg && m.JpegPicture) {
    m.JpegPicture->SetScale(pictures::ScaleOfFactor(m.ReductionFactor));
    // Decoded now rather than at the first drawing: a damaged file brings
    // the open dialog back before any further question is asked.
    m.JpegPicture->Decode();
  }
}
