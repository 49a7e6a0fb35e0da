#include "app/inputs.h"

#include "app/results.h"
#include "platform/bitmap.h"
#include "platform/jpeg.h"

MeasurementInputsRecord MeasurementInputs;

MeasurementInputsRecord::MeasurementInputsRecord() = default;
MeasurementInputsRecord::~MeasurementInputsRecord() = default;
MeasurementInputsRecord& MeasurementInputsRecord::operator=(MeasurementInputsRecord&&) = default;

void ResetMeasurementInputs() { MeasurementInputs = MeasurementInputsRecord{}; }

void StoreDefaultInputs() {
  MeasurementInputsRecord& m = MeasurementInputs;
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
  PositionFileName = "venus.txt";
}
