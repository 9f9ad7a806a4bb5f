// Small value types shared by every subsystem.
#pragma once

// A point or vector in mm.
struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};
