#pragma once

#include <functional>

class QWidget;

// Runs `work` once, right after `window` has been painted for the first
// time, so that the window is seen before work it does not need. A window
// that is not shown when the event loop first turns gets the work then, and
// one that is never painted (minimised, say) after a few seconds.
void afterFirstPaint(QWidget *window, std::function<void()> work);
