// The main window: instructions, the text box of every consultation, the two buttons and the
// File menu.
#pragma once

#include "app/WindowServices.h"
#include "report/QuorvaneState.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;

namespace quorvane::layout {
struct TLabel;
} // namespace quorvane::layout

class TQuorvaneFormMain : public QMainWindow {
    Q_OBJECT

public:
    TQuorvaneFormMain(quorvane::TQuorvaneState& State, quorvane::TWindowServices Services,
                      QWidget* Parent = nullptr);

    // The window's components; the window owns them all for its lifetime.
    QPushButton* TossCoinsButton;
    QLabel* TitleLabel;
    QLabel* SubtitleLabel1;
    QLabel* SubtitleLabel2;
    QLabel* SubtitleLabel3;
    QLabel* InstructionsLabel0;
    QLabel* InstructionsLabel1;
    QLabel* InstructionsLabel2;
    QLabel* InstructionsLabel3;
    QLabel* InstructionsLabel4;
    QLabel* InstructionsLabel5;
    QLabel* InstructionsLabel6;
    QLabel* InstructionsLabel7;
    QLabel* InstructionsLabel8;
    QPlainTextEdit* ResultsMemo;
    QMenuBar* QuorvaneMenu;
    QMenu* File1;
    QAction* Open1;
    QAction* N2;
    QAction* Exit1;
    QPushButton* ResetButton;
    QLabel* Label1;

    // The handlers; each may throw, and is run through the window's error box when an event
    // calls it.
    void FormCreate(QObject* Sender);
    void TossCoinsButtonClick(QObject* Sender);
    void Open1Click(QObject* Sender);
    void Exit1Click(QObject* Sender);
    void ResetButtonClick(QObject* Sender);

private:
    using THandler = void (TQuorvaneFormMain::*)(QObject*);
    // Runs a handler for an event; a failure is shown in the error box, and the program ends
    // if the user says so.
    void Run(THandler Handler, QObject* Sender);
    QLabel* AddLabel(const quorvane::layout::TLabel& Design);
    // Disables Pressed and enables Next, which takes the focus.
    static void HandOver(QPushButton& Pressed, QPushButton& Next);

    quorvane::TQuorvaneState& State;
    quorvane::TWindowServices Services;
};
