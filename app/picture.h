#pragma once
// Loading the photograph and choosing the reduction factor at which a JPEG
// larger than the window is decoded.
#include <string>

// A name containing ".JPG" or ".JPEG" in any letter case is read as JPEG,
// any other as BMP.
bool PictureNameIsJpeg(const std::string& pictureName);
// Sets MeasurementInputs.PictureIsJpeg from MeasurementInputs.PictureName.
void DecidePictureKind();

// Loads the file into the JPEG or BMP picture object, as PictureIsJpeg says,
// and returns its full size. A JPEG gets a new object at full scale. On an
// error (IoError, PictureError) the previous picture object stays as it was.
void LoadPicture(const std::string& name, int& width, int& height);

// After LoadPicture: factor 1 for a BMP and for a JPEG that fits the client
// area; otherwise asks until the answer is 1, 2, 4 or 8 and the picture
// decoded at that factor stays within the size limits. Sets the JPEG's scale.
void ChooseReductionFactor();
