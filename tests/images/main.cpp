/*
 * Starts the framework and the SVG, PNG, JPEG and JNG units, runs the registered tests, stops the
 * framework and returns the tests' result.
 */
#include <gtest/gtest.h>

#include "core/qsf_base.h"
#include "images/qsf_jng.h"
#include "images/qsf_jpeg.h"
#include "images/qsf_png.h"
#include "images/qsf_svg.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  framework_start(argc, argv);
  qsf_svg_start();
  qsf_png_start();
  qsf_jpeg_start();
  qsf_jng_start();
  int result = RUN_ALL_TESTS();
  framework_stop();
  return result;
}
