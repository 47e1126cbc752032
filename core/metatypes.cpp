/*
 * Registers under these exact names, which string-based connections look up.
 */
#include "core/metatypes.h"

#include <QMessageBox>
#include <QMetaType>

void RegisterMetaTypes()
{
    qRegisterMetaType<QMessageBox::Icon>("QMessageBox::Icon");
    qRegisterMetaType<QMessageBox::StandardButton>("QMessageBox::StandardButton");
}
