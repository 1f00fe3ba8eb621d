// The main of every test program that has none of its own.
#include <gtest/gtest.h>

#include "support/TestMain.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return zzz::test::RunAllTestsForCTest();
}
