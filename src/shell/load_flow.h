// The load as the user meets it: the file choice, the LOADING box and its
// spinner around the image layer's load, and the boxes, printed lines and
// exit statuses of its refusals.
#pragma once

#include "base/spinner.h"

// Chooses an image, loads it into the session and shows the main screen.
void loadImage();

// The spinner of the static LOADING box; flushLoadingSpinner hands on the
// steps still counted.
SpinnerHook loadingSpinner();
void flushLoadingSpinner();
