// The load as the user meets it: the file choice, the LOADING box and its
// spinner around the image layer's load, and the boxes, printed lines and
// exit statuses of its refusals.
#pragma once

#include "base/spinner.h"

#include <string>

// Chooses an image, loads it into the session and shows the main screen.
// A batch run writes the load's work files only once its save has passed
// every check (writeBatchLoadWorkFiles), so a refused run writes nothing.
void loadImage();
// Row 2 of the main screen: the name of the file the next F2 writes (its
// first 12 characters shown and a mark when it is longer, so it never runs
// into "SIZE =") and the image's size.
void showImageNameRow();

// The load's work files a batch run has not written yet; empty when there
// are none left or they were written, else "File NAME can't be written (reason)".
std::string writeBatchLoadWorkFiles();

// The spinner of the static LOADING box; flushLoadingSpinner hands on the
// steps still counted.
SpinnerHook loadingSpinner();
void flushLoadingSpinner();
