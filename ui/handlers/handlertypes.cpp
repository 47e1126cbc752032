/*
 * Registers the result and handler types with Qt's meta-type system under their names.
 */
#include "ui/handlers/handlertypes.h"

#include "ui/handlers/backupcreatorguihandler.h"
#include "ui/handlers/baseguihandler.h"
#include "ui/handlers/drivelisterguihandler.h"
#include "ui/handlers/memoryupdateguihandler.h"
#include "ui/handlers/operationresult.h"
#include "ui/handlers/restorecreatorguihandler.h"
#include "ui/handlers/updatecheckguihandler.h"

#include <QMetaType>

void RegisterHandlerTypes()
{
    qRegisterMetaType<OperationResult>("OperationResult");
    // The name is the type's normalized spelling, with no space before the star, because Qt
    // compares that text when it looks a type up by name.
    qRegisterMetaType<OperationResult *>("OperationResult*");
    qRegisterMetaType<BaseGuiHandler *>("BaseGuiHandler*");
    // To Qt a derived handler's pointer is a type of its own, which the BaseGuiHandler entry does
    // not cover.
    qRegisterMetaType<DriveListerGuiHandler *>("DriveListerGuiHandler*");
    qRegisterMetaType<UpdateCheckGuiHandler *>("UpdateCheckGuiHandler*");
    qRegisterMetaType<MemoryUpdateGuiHandler *>("MemoryUpdateGuiHandler*");
    qRegisterMetaType<BackupCreatorGuiHandler *>("BackupCreatorGuiHandler*");
    qRegisterMetaType<RestoreCreatorGuiHandler *>("RestoreCreatorGuiHandler*");
}
