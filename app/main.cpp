// The desktop clock.
#include "app/larkspur_clock.h"

int main(int argc, char** argv) {
  return larkspur_clock_run(argc, argv);
}
