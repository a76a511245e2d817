#pragma once

#include <QFont>

// The application's font. The window's panel is laid out in pixels for an
// 8-point Arial-class interface font; Liberation Sans and Arimo are Debian's
// Arial-metric families, so every caption fits with either of them, and
// Arimo stands in when Liberation Sans is missing.
QFont applicationFont();
