#pragma once
// Loading the photograph and choosing the reduction factor at which a JPEG
// (or PNG, TIFF, FITS photograph) larger than the window is decoded.
#include <string>

#include "app/application.h"

// A name containing ".JPG" or ".JPEG" in any letter case is read as JPEG,
// any other as BMP.
bool PictureNameIsJpeg(const std::string& pictureName);
// True when the name ends in ".bmp", ".jpg" or ".jpeg" in any letter case:
// the rule above decides its format. Any other name is read by content.
bool PictureNameGivesFormat(const std::string& pictureName);
// Sets MeasurementInputs.PictureByContent, and PictureIsJpeg where the name
// decides, from MeasurementInputs.PictureName.
void DecidePictureKind(Application& app);

// Loads the file into the JPEG or BMP picture object, as PictureIsJpeg says
// (by content when PictureByContent: a BMP into the BMP object, any other
// format into the JPEG object), and returns its full size. A JPEG gets a new
// object at full scale. A PNG, TIFF or FITS photograph is decoded whole here,
// so that damage shows before anything is replaced. On an error (IoError,
// PictureError) the previous picture object stays as it was.
void LoadPicture(Application& app, const std::string& name, int& width, int& height);

// After LoadPicture: factor 1 for a BMP and for a JPEG that fits the client
// area; otherwise asks until the answer is 1, 2, 4 or 8 and the picture
// decoded at that factor stays within the size limits. Sets the JPEG's scale
// and decodes it there; damaged picture data raises PictureError.
void ChooseReductionFactor(Application& app);
