#pragma once

#include <QDialog>

// The three read-only information dialogs of the Help and About menus. Each is
// a top-level window built fresh on every opening: a scroll area around one
// word-wrapped rich-text label whose links open in the desktop's browser or
// mail program.

class InstructionsDialog : public QDialog
{
    Q_OBJECT
public:
    InstructionsDialog();
};

class CitationsDialog : public QDialog
{
    Q_OBJECT
public:
    CitationsDialog();
};

class NorvessaOnlineDialog : public QDialog
{
    Q_OBJECT
public:
    NorvessaOnlineDialog();
};
