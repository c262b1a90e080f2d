// The save as the user meets it: the SAVE box and its spinner around the
// image layer's save, and the boxes, printed lines and exit statuses of its
// outcomes.
#pragma once

#include <functional>
#include <string>

#include "image/save.h"

// The image layer's save on the session: target empty (or the current
// image's name in any letter case) saves in place.  On success
// selectedFileName names the written image.
SaveResult runSavePipeline(const std::string& target, const std::function<void()>& step = {});

// With the SAVE box and its spinner.  A failed save ends the program with
// the reason and exit status 1 after the image was left as it was; an
// overflow shows its message (in a batch run: prints it), sets exit status
// 1 and returns false.  True when the image was written.
bool saveImage(const std::string& target);
// Asks for the output name in a "Save as" box at (x, y) and saves; true when
// a save was done.
bool saveImageAs(int x, int y);
