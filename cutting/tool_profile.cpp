// Names of the tool profile bands for messages and logs; the band functions
// themselves are inline in tool_profile.h so that the per-point loops of the
// stamp, the queries and the sweeps compile them in place.
#include "cutting/tool_profile.h"

const char* tool_band_name(int band) {
  switch (band) {
    case kBandTip: return "tip";
    case kBandCorner: return "corner";
    case kBandFlank: return "flank";
    case kBandShank: return "shank";
    case kBandHolder: return "holder";
    case kBandAttachment: return "attachment";
    case kBandBeyond: return "beyond";
  }
  return "unknown";
}
