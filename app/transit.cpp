/*
 * Gathers the inputs and confirmed circles into one value and hands it to measure::Evaluate.
 * Nothing is kept between calls, so each reads app as it stands.
 */
#include "app/transit.h"

#include "app/autofit.h"

measure::Measurement CurrentMeasurement(const Application& app) {
  const MeasurementInputsRecord& in = app.MeasurementInputs;
  measure::Measurement m;
  const int factor = in.ReductionFactor >= 1 ? in.ReductionFactor : 1;
  m.SunImageCount = in.SunImageCount;
  // The app numbers its circles from 1, the measurement from 0; all four are taken whatever
  // SunImageCount is.
  for (int k = 0; k < 4; ++k) m.Circles[k] = ConfirmedCircleF(app, 1 + k);
  m.ExposureTime = in.ExposureTime;
  m.ExposureTimeText = in.ExposureTimeText;
  m.SecondExposureTimeText = in.SecondExposureTimeText;
  m.TimeDifference = in.TimeDifference;
  m.TimeDifferenceText = in.TimeDifferenceText;
  m.Declination = in.Declination;
  m.RotationAngle = in.RotationAngle;
  m.ReductionFactor = factor;
  m.PictureDirectory = in.PictureDirectory;
  m.PictureName = in.PictureName;
  return m;
}

EvaluationResult ComputeTransitPosition(const Application& app) { return measure::Evaluate(CurrentMeasurement(app)); }
