#include "image/load.h"

// Stand-in until the load sequence lands.
void loadImage() {}
