#pragma once

#include <QMainWindow>

class TQuorvaneFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TQuorvaneFormMain(QWidget* Parent = nullptr);
};
