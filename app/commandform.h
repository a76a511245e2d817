#pragma once

#include "setup/commandbuilder.h"

class Ui_MainWindow;

// The settings tabs and I/O fields as plain values for the command builder.
CommandForm readCommandForm(const Ui_MainWindow &ui);
