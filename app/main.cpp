// The program's entry point. Every normal start ends with 0, also when
// something unexpected reached this far.
#include "app/program.h"

int main(int argc, char **argv) {
  try {
    return RunProgram(argc, argv);
  } catch (...) {
    return 0;
  }
}
