/*
 * Names exceptions for error texts, using typeid's name for those not derived from Exception.
 */
#include "platform/loop/Exception.h"

#include <typeinfo>

std::string ExceptionClassName(const std::exception& E)
{
    if (auto* own = dynamic_cast<const Exception*>(&E))
        return own->ClassName();
    return typeid(E).name();
}
