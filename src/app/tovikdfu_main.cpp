// The tool: everything it needs comes from the package appended to its own executable.

#include <QApplication>

#include "app/application.h"
#include "transport/hidapi_backend.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  tovikdfu::HidapiBackend backend;
  return tovikdfu::app::CCTovikDfuApp(backend).InitInstance();
}
