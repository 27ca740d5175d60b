// Start-up and shutdown.

#include "Unit1.h"
#include "forms/Application.h"

int main(int argc, char* argv[]) {
  // What RunMainBlock returns becomes the exit code; the window is created before Run starts.
  return forms::RunMainBlock(argc, argv, [] {
    Application->Initialize();
    Application->SetTitle("Velmarotindeca");
    Application->CreateForm(Form1);
    Application->Run();
  });
}
