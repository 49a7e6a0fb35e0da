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
  if (MeasurementInputs.PictureIsJpeg) {
    // A new object, so the size read is the full size whatever scale the
    // previous photograph used; it replaces the old one only once loaded.
    auto jpeg = std::make_unique<platform::TJPEGImage>();
    jpeg->LoadFromFile(name);
    MeasurementInputs.JpegPicture = std::move(jpeg);
    width = MeasurementInputs.JpegPicture->Width();
    height = MeasurementInputs.JpegPicture->Height();
  } else {
    if (!MeasurementInputs.BitmapPicture) MeasurementInputs.BitmapPicture = std::make_unique<platform::TBitmap>();
    MeasurementInputs.BitmapPicture->LoadFromFile(name);
    width = MeasurementInputs.BitmapPicture->Width();
    height = MeasurementInputs.BitmapPicture->Height();
  }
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
