// Coordinate transforms applied while a block is read.
#pragma once

// Scales a coordinate of internal axis `axis` about the scaling centre when
// that axis's SCALE EFFECT is on: by the common P factor when it was given,
// else by the axis's own scale.
void scale_axis_value(int axis, double& value);
