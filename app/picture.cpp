#include "app/picture.h"

#include <memory>

#include "app/inputs.h"
#include "app/texts.h"
#include "kernel/input.h"
#include "kernel/window.h"
#include "platform/bitmap.h"
#include "platform/jpeg.h"

bool PictureNameIsJpeg(const std::string& pictureName) {
  std::string upper = pictureName;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper.find(".JPG") != std::string::npos || upper.find(".JPEG") != std::string::npos;
}

void DecidePictureKind() { MeasurementInputs.PictureIsJpeg = PictureNameIsJpeg(MeasurementInputs.PictureName); }

void LoadPicture(const std::string& name, int& width, int& height) {
  MeasurementInputsRecord& in = MeasurementInputs;
  // The name decides the format here, not the content: stored habits rely on it.
  imageio::Photograph photograph = imageio::Photograph::LoadAs(name, in.PictureIsJpeg ? "JPEG" : "BMP");
  if (in.PictureIsJpeg) {
    // A new object, so the size read is the full size whatever scale the
    // previous photograph used; it replaces the old one only once loaded.
    auto jpeg = std::make_unique<platform::TJPEGImage>();
    jpeg->Assign(photograph);
    in.JpegPicture = std::move(jpeg);
  } else {
    // A BMP is shown as it is: decoded now, so that damage shows at once.
    imageio::DisplayImage pixels = photograph.Display(1);
    if (!in.BitmapPicture) in.BitmapPicture = std::make_unique<platform::TBitmap>();
    in.BitmapPicture->Assign(std::move(pixels));
  }
  width = photograph.Width();
  height = photograph.Height();
  in.Photograph = std::move(photograph);
}

void ChooseReductionFactor() {
  MeasurementInputsRecord& m = MeasurementInputs;
  if (!m.PictureIsJpeg || (m.PictureWidth <= ScreenMaxX() && m.PictureHeight <= ScreenMaxY())) {
    m.ReductionFactor = 1;
  } else {
    // A factor that would decode past the size limit is refused like any
    // other wrong number; 8 always fits, as a JPEG side is at most 65,535.
    for (;;) {
      InputInteger(Texts(23), m.ReductionFactorText, m.ReductionFactor);
      const int f = m.ReductionFactor;
      if (f != 1 && f != 2 && f != 4 && f != 8) {
        RefuseAnswer(RefusalText(RefusalReason::Factor));
      } else if (m.JpegPicture && !m.JpegPicture->FitsAtFactor(f)) {
        RefuseAnswer(RefusalText(RefusalReason::FactorTooLarge));
      } else {
        break;
      }
    }
  }
  if (m.PictureIsJpeg && m.JpegPicture) m.JpegPicture->SetScale(platform::ScaleOfFactor(m.ReductionFactor));
}
