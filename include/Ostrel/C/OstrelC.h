#pragma once
// The flat core interface in one include: raw images behind opaque handles,
// the processing and decode recipes, the plain image record, the XMP-derived
// values, the Bayer-data modifiers and the SDK-wide settings, all answering
// with error codes (0 = success) and the calling thread's latest error.
//
// The headers compile as C++17 and later; the namespace is Nv::OstrelC.
#include "Ostrel/C/BayerModifier.h"
#include "Ostrel/C/BitmapImageRep.h"
#include "Ostrel/C/ErrorCode.h"
#include "Ostrel/C/GeometricCorrection.h"
#include "Ostrel/C/GpsData.h"
#include "Ostrel/C/IceDecodeSetup.h"
#include "Ostrel/C/IceProcessSetup.h"
#include "Ostrel/C/ImuData.h"
#include "Ostrel/C/RawImage.h"
#include "Ostrel/C/Sdk.h"
#include "Ostrel/Logging.h" // the trace call nv_ostrel_trace
