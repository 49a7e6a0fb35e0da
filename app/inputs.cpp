/*
 * Fills the input record with the texts offered as first answers; the numbers belonging to them
 * are set later, when InputSequence reads the answers.
 */
#include "app/inputs.h"

#include "measure/texts.h"
#include "pictures/bitmap.h"
#include "pictures/jpeg.h"

// Defaulted here rather than in the class, so that the code destroying and moving the members is
// generated where the bitmap and JPEG headers are included.
MeasurementInputsRecord::MeasurementInputsRecord() = default;
MeasurementInputsRecord::~MeasurementInputsRecord() = default;
MeasurementInputsRecord::MeasurementInputsRecord(MeasurementInputsRecord&&) = default;
MeasurementInputsRecord& MeasurementInputsRecord::operator=(MeasurementInputsRecord&&) = default;

void StoreDefaultInputs(Application& app) {
  const measure::DefaultInputTexts d;
  MeasurementInputsRecord& m = app.MeasurementInputs;
  m.PictureName = d.PictureName;
  m.ExposureTimeText = d.ExposureTime;
  m.DeclinationText = d.Declination;
  m.SunImageCountText = d.SunImageCount;
  m.TimeDifferenceText = d.TimeDifference;
  m.RotationAngleText = d.RotationAngle;
  m.PictureLeftText = d.PictureLeft;
  m.PictureTopText = d.PictureTop;
  m.InitialRadiusText = d.InitialRadius;
  m.ReductionFactorText = d.ReductionFactor;
  app.ResultsFiles.PositionFileName = d.ResultsFileName;
}
