#pragma once
// The program's entry, with the window's making passed in so that tests can make it fail.
#include "platform/application.h"

#include <functional>
#include <memory>

class TForm1;

using FormFactory = std::function<std::unique_ptr<TForm1>()>;

// Initialises the application object, makes the main window (Form1), runs the loop until the
// window is closed and shows any exception that escapes; returns 0 on every path.
int WinMain(platform::TApplication& application, const FormFactory& createForm);
