#pragma once
// The record lives in the installed flat interface; the library includes it
// from there so that there is one definition.
#include "Ostrel/C/IceProcessSetup.h"
