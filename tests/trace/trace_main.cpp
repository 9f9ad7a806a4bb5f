// nc-trace table.ctl table.mtl table.ttl program.nc: prints the motion trace.
#include <cstdio>

#include "trace.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: nc-trace table.ctl table.mtl table.ttl program.nc\n");
    return 2;
  }
  std::fputs(trace_program({argv[1], argv[2], argv[3], argv[4]}).c_str(), stdout);
  return 0;
}
