#pragma once
// The maintenance tools as far as the main window uses them.
#include <QString>
#include <QWidget>

#include "maintenance/BurnBoardInfo.h"
#include "maintenance/FirmUpgrade.h"
#include "maintenance/VxoUpdate.h"
#include "maintenance/RemoteDiagnose.h"

