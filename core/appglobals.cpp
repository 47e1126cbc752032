#include "core/appglobals.h"

AppGlobals::AppGlobals() : QObject(nullptr) {}

// Kept in this file so that code using only the statics and the globals
// does not pull in the slot's definition.
#include "moc_appglobals.cpp"
