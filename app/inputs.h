#pragma once
// Everything entered for the photograph being measured, with the loaded
// picture itself. Every numeric field has a text twin holding the answer as
// typed; the next input sequence offers that text again.
#include <memory>
#include <string>

#include "imageio/photograph.h"

namespace pictures {
class TJPEGImage;
class TBitmap;
}  // namespace pictures

struct MeasurementInputsRecord {
  MeasurementInputsRecord();
  ~MeasurementInputsRecord();
  MeasurementInputsRecord(const MeasurementInputsRecord&) = delete;
  MeasurementInputsRecord& operator=(const MeasurementInputsRecord&) = delete;
  MeasurementInputsRecord& operator=(MeasurementInputsRecord&&);

  // The photograph: file name without directory, and its directory with a
  // trailing "/".
  std::string PictureName;
  std::string PictureDirectory;

  // The loaded picture: exactly one of the two objects is in use, chosen by
  // PictureIsJpeg. A new JPEG object for every JPEG load; the bitmap object is
  // reused. PNG, TIFF and FITS photographs are shown by the JPEG object too,
  // which reduces any photograph.
  bool PictureIsJpeg = false;
  // The name gives no format (it ends in neither .bmp, .jpg nor .jpeg): the
  // file's content decides, and PictureIsJpeg is set once it is loaded.
  bool PictureByContent = false;
  std::unique_ptr<pictures::TJPEGImage> JpegPicture;
  std::unique_ptr<pictures::TBitmap> BitmapPicture;
  // The photograph being measured as data, at full resolution: the one the
  // picture object in use shows.
  imageio::Photograph Photograph;
  // Full-size dimensions as read when loading (they only decide the factor).
  int PictureWidth = 0;
  int PictureHeight = 0;
  // Screen pixels to photograph pixels: 1, 2, 4 or 8.
  int ReductionFactor = 0;
  std::string ReductionFactorText;

  // UT of the first exposure, hh:mm:ss, and in decimal hours.
  std::string ExposureTimeText;
  double ExposureTime = 0.0;
  // UT of the second exposure (first plus TimeDifference), hh:mm:ss.
  std::string SecondExposureTimeText;

  std::string DeclinationText;
  double Declination = 0.0;  // radians

  std::string SunImageCountText;
  int SunImageCount = 0;  // 2 double exposure, 1 single

  std::string TimeDifferenceText;
  int TimeDifference = 0;  // seconds between the two exposures

  std::string RotationAngleText;
  double RotationAngle = 0.0;  // radians, direction of the x' axis

  // Picture position as typed (full-size pixels) and on the screen (reduced).
  std::string PictureLeftText;
  std::string PictureTopText;
  int PictureLeft = 0;
  int PictureTop = 0;

  // Initial circle radius as typed (full-size pixels) and on the screen.
  std::string InitialRadiusText;
  int InitialRadius = 0;
};

extern MeasurementInputsRecord MeasurementInputs;

// Back to the state at program start: every number 0, every text empty, no
// picture objects.
void ResetMeasurementInputs();

// The texts the first input sequence of a run offers, and the default
// results file name ("venus.txt").
void StoreDefaultInputs();
