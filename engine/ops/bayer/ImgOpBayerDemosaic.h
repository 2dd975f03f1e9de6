#pragma once
// The two passes of the edge-directed demosaicing, which the decode chain
// runs one after the other: the green pass, then the red/blue pass.
#include "engine/ops/bayer/ImgOpBayerDemosaicGreen.h"
#include "engine/ops/bayer/ImgOpBayerDemosaicRedBlue.h"
