// The batch run ("tarvex6 IMAGE -m TEXT"): the image opened by openImage,
// the message applied to it, and the save in place, with no screen.  Its
// refusals and failures go to standard error, each as one line.
#pragma once

#include <string>

// Runs the batch edit of the image named on the command line
// (session.imageFileName) with the -m text (session.batchMessage) and
// returns the exit status: 0 when the image was saved (the saved text and
// the closing line on standard output), 1 for a refused image or a failed
// save (nothing on standard output).
int runBatch();
