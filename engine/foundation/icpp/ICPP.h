#pragma once
// The engine's image primitives (Nv::IC::ICPP) and block DCT (Nv::IC::DCT):
// stateless free functions over the inner regions of engine images that
// never allocate, start no threads and report nothing. Each header states
// the format, padding and tiling contract of its family.
#include "engine/foundation/icpp/ICPPAnscombe.h"
#include "engine/foundation/icpp/ICPPArithmetic.h"
#include "engine/foundation/icpp/ICPPColorTransform.h"
#include "engine/foundation/icpp/ICPPConvert.h"
#include "engine/foundation/icpp/ICPPDct.h"
#include "engine/foundation/icpp/ICPPFilterGauss.h"
#include "engine/foundation/icpp/ICPPFilterKernel.h"
#include "engine/foundation/icpp/ICPPLayout.h"
#include "engine/foundation/icpp/ICPPLogExp.h"
#include "engine/foundation/icpp/ICPPResample.h"
#include "engine/foundation/icpp/ICPPTypes.h"
