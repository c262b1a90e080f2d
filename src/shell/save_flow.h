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
// overwriteChanged: write over an image another program changed since the
// load (the user said so).
SaveResult runSavePipeline(const std::string& target, const std::function<void()>& step = {},
                           bool overwriteChanged = false);

// With the SAVE box and its spinner.  True when the image was written.  A
// refusal, an overflow or a failure on the way (a full disk, a write error)
// shows its message (a failure: what failed and what became of the image)
// and returns false with the edits kept, so the user can save again.
// The file written is locked for the save; another tarvex6 holding it past
// a moment refuses the save.  An image another program changed since the
// load is written over only when the user answers Y.
bool saveImage(const std::string& target);
// Asks for the output name in a "Save as" box at (x, y) and saves; true when
// a save was done.
bool saveImageAs(int x, int y);
