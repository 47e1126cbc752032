// The service's two namespace URIs, read from the declaration (myserviceclass.h) at build time.
#pragma once

namespace service {

// Namespace of every service element and type (prefix "tempuri"); SOAP actions are this + operation.
constexpr const char serviceNamespace[] = VELMOR_TEMPURI_NS;
// Namespace of the data types "guid" and "char" (prefix "ns1").
constexpr const char typesNamespace[] = VELMOR_NS1_NS;

} // namespace service
