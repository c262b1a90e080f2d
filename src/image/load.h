// The load sequence: choose an image, test it, extract the work files and
// fill the session state.
#pragma once

void loadImage();
