#include "app/inputs.h"

#include "platform/bitmap.h"
#include "platform/jpeg.h"

MeasurementInputsRecord::MeasurementInputsRecord() = default;
MeasurementInputsRecord::~MeasurementInputsRecord() = default;
MeasurementInputsRecord::MeasurementInputsRecord(MeasurementInputsRecord&&) = default;
MeasurementInputsRecord& MeasurementInputsRecord::operator=(MeasurementInputsRecord&&) = default;

void StoreDefaultInputs(Application& app) {
  MeasurementInputsRecord& m = app.MeasurementInputs;
  m.PictureName = "Ostel0800.jpg";
  m.ExposureTimeText = "8:00:00";
  m.DeclinationText = "22.7";
  m.SunImageCountText = "2";
  m.TimeDifferenceText = "150";
  m.RotationAngleText = "0.0";
  m.PictureLeftText = "0";
  m.PictureTopText = "0";
  m.InitialRadiusText = "400";
  m.ReductionFactorText = "2";
  app.ResultsFiles.PositionFileName = "venus.txt";
}
