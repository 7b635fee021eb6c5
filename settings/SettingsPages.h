#pragma once
// The settings window as far as the main window uses it.
#include <QWidget>

class SetConfigDetail : public QWidget {
public:
    SetConfigDetail() = default;
};
