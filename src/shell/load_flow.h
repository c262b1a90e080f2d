// The load as the user meets it: the file choice, the LOADING box and its
// spinner around the image layer's load, and the boxes, printed lines and
// exit statuses of its refusals.
#pragma once

#include "base/spinner.h"

#include <string>

// Chooses an image, opens it into the session (openImageInto), writes its
// work files and shows the main screen.
void loadImage();
// Row 2 of the main screen: the name of the file the next F2 writes (its
// first 12 characters shown and a mark when it is longer, so it never runs
// into "SIZE =") and the image's size.
void showImageNameRow();

// The spinner of the static LOADING box; flushLoadingSpinner hands on the
// steps still counted.
SpinnerHook loadingSpinner();
void flushLoadingSpinner();
