// The generated client proxy MyServiceClassSoapProxy with the service's records and messages.
#pragma once

#include "soapMyServiceClassSoapProxy.h"
