// The words of the image library's refusals and notices: one table from
// each code (with its facts) to the text the screens show in their boxes and
// the commands print.  The image library returns the codes; every front end
// (the screens, the shell, tarvex6-modules, tarvex6-report) words them here,
// so a box and a command line say the same.  Where a command line words a
// refusal otherwise than a box, both forms are here.
#pragma once

#include <cstdint>
#include <string>

#include "image/contents/content_refusal.h"
#include "image/load.h"
#include "image/modules.h"
#include "image/save.h"
#include "image/setup_edits.h"
#include "image/settings.h"
#include "image/setup_model.h"

// A load refusal as its box (or its line on standard error) says it.
std::string loadRefusalText(const LoadReason& reason);
// The same for a command line that names the image file: an image of no
// image size is named there with the sizes it may have.
std::string loadRefusalLine(const LoadReason& reason, const std::string& imageName);

// The "MESSAGE" box of a setup structure that does not fit ("" for Fits).
const char* setupFitText(SetupFit fit);

// A save refused before anything was written.
const char* saveRefusalText(SaveRefusal refusal);
// The rebuilt image does not fit; with the bytes missing when known (not 0).
std::string overflowText(uint64_t missingBytes);

std::string moduleRefusalText(const ModuleReason& reason);
std::string contentRefusalText(const ContentReason& reason);

// The box of a refused setup edit: its title ("MESSAGE" or "Error") and text.
const char* setupRefusalTitle(SetupRefusal refusal);
const char* setupRefusalText(SetupRefusal refusal);

// Why a setting or a job of an edit script was not taken.
std::string settingProblemText(const SettingOutcome& outcome);
