#pragma once
// The copy done by the program itself: its window, its "&Buscar" and its "&Copiar".

#include <string>
#include <vector>

namespace bench {

struct ProgramResult {
  // The look-up: from the click of "&Buscar" until the window has shown the chart.
  double lookupSeconds = 0;
  // From the confirmation's Yes to the moment "Proceso ejecutado" is built: connecting, clearing,
  // every row and the commit.
  double copySeconds = 0;
  std::vector<std::string> boxes;  // the texts of the boxes the copy showed, in order
  long startKb = 0;                // resident memory once the window is shown
  long peakKb = 0;                 // the process's peak resident memory after the copy
};

// Builds the main window as start-up does (the settings file must be in place), shows it, looks
// up `originCode` and copies into `destinationCode`, answering Yes and OK; then destroys the
// window, so that every attachment is gone. Throws when a step shows something unexpected.
ProgramResult ProgramCopy(const std::string& originCode, const std::string& destinationCode);

}  // namespace bench
