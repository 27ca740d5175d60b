// The forms tests share one application object; the main-block tests run this program again as a
// child with --child=NAME, each child with an application object of its own.

#include <gtest/gtest.h>

#include <QByteArray>
#include <cstring>

#include "forms/Application.h"

int RunChildScenario(int& argc, char** argv);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc > 1 && std::strncmp(argv[1], "--child=", 8) == 0) return RunChildScenario(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  TApplication application(argc, argv);
  application.SetTitle("Velmarotindeca");
  return RUN_ALL_TESTS();
}
